/*
 * A modal dialog that goes with one operation on a radio module. It shows a waiting picture, then
 * the connected module's address, then success or failure, and it reports the user's answer
 * through OperationAccepted or OperationCanceled. showEvent resets the state of each showing, and
 * exec resets the state of each run. Both buttons and dismiss mark the run as answered before they
 * close the dialog, so leftByUser is true only for a run left by Escape or the close control.
 */
#include "Dialog_DongleOperation.h"

#include "Logger.h"
#include "reverseAddressBytes.h"
#include "ui_Dialog_DongleOperation.h"

#include <QMovie>

Dialog_DongleOperation::Dialog_DongleOperation(QWidget *parent, Logger *logger)
    : QDialog(parent), logger(logger), ui(new Ui_Dialog_DongleOperation)
{
    ui->setupUi(this);
}

Dialog_DongleOperation::~Dialog_DongleOperation()
{
    delete ui;
}

QString Dialog_DongleOperation::getModuleId() const
{
    return reverseAddressBytes(moduleAddress);
}

int Dialog_DongleOperation::exec()
{
    // Counts the exec calls still on the stack, so isRunning stays true after the dialog closes
    // until this exec returns.
    ++runDepth;
    // Reset for every run, so leftByUser describes only this run and not an earlier one.
    answered = false;
    const int result = QDialog::exec();
    --runDepth;
    return result;
}

void Dialog_DongleOperation::ModuleConnected(QString address)
{
    // Kept as it arrived; getModuleId reverses its bytes only when asked.
    moduleAddress = address;
    ui->label_moduleActivation->setText("Connected with: " + reverseAddressBytes(address));
}

void Dialog_DongleOperation::EndOfConfigAccess(bool success)
{
    // After Cancel, a stopped run may still report a result; it is ignored so the label keeps
    // saying the access was cancelled.
    if (cancelled)
        return;
    ui->label_Wait->clear();
    if (success)
    {
        ui->label_moduleActivation->setText("succes");
        ui->pushButton_Ok->setEnabled(true);
        // Hidden after a success; the next showEvent shows it again.
        ui->pushButton_Cancel->hide();
    }
    else
        ui->label_moduleActivation->setText("failed ");
}

void Dialog_DongleOperation::dismiss()
{
    answered = true;
    close();
}

void Dialog_DongleOperation::on_pushButton_Ok_clicked()
{
    answered = true;
    emit OperationAccepted();
    close();
}

void Dialog_DongleOperation::on_pushButton_Cancel_clicked()
{
    cancelled = true;
    answered = true;
    ui->label_Wait->clear();
    ui->label_moduleActivation->setText("Access cancelled");
    ui->pushButton_Ok->setEnabled(false);
    emit OperationCanceled();
    close();
}

void Dialog_DongleOperation::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Cleared for each showing, so a Cancel from an earlier showing does not hide this showing's
    // result.
    cancelled = false;
    ui->label_moduleActivation->setText("Please activate the module");
    ui->label_Wait->clear();
    // Replacing the pointer frees the previous showing's movie. The path is resolved against the
    // working directory.
    movie = std::make_unique<QMovie>("./zelvir_anime_72.gif");
    ui->pushButton_Ok->setEnabled(false);
    if (movie->isValid())
    {
        movie->setScaledSize(QSize(75, 75));
        ui->label_Wait->setScaledContents(true);
        ui->label_Wait->setMovie(movie.get());
        movie->start();
        ui->pushButton_Cancel->show();
    }
    else
    {
        GUI_LOG(logger, "Dialog_DongleOperation", "gif not valide");
        // The picture's place says in words what the picture would show.
        ui->label_Wait->setText(" waiting");
        // Without the picture a success would otherwise leave the next operation with no way out.
        ui->pushButton_Cancel->show();
    }
}
