// The Informations page: one module's identity, firmware, battery and last values from its RSP-UD answer.
#include "MainWindow.h"

#include "Dialog_DongleOperation.h"
#include "Logger.h"
#include "UserMessage.h"
#include "tolvern_capture.h"
#include "tolvern_process.h"
#include "ui_MainWindow.h"
#include "xml_capture.h"
#include "xml_preferences.h"

#include <QDebug>
#include <QDomDocument>
#include <QThread>
#include <QTimer>

namespace
{
// Reads one module's basic information. A capture job starts with a single-shot timeout and a
// modal operation dialog, and each new frame in the capture store is scanned for the first RSP-UD
// answer, whose id and XML records fill the page's labels. That answer and the dialog's OK, Cancel
// or own closing all end the read through on_BasicsEnd, while the timeout only frees busy and
// kills the run. basicsActive turns away frames arriving after the end, and releaseBasicsJob
// clears what an earlier read left before a new store replaces the old one.
constexpr int BasicsTimeoutMs = 30000;
// on_BasicsEnd blocks the GUI thread this long after the job is retired.
constexpr int BasicsEndPauseMs = 1000;
} // namespace

void MainWindow::on_pushButton_basics_clicked()
{
    // Another operation holding the dialog turns the read away before any of its state changes.
    if (operationDialogBusy())
    {
        refuseBusy();
        return;
    }
    busy = true;
    basicsHoldsBusy = true;
    basicsActive = true;
    // Must come before basicsStore is replaced: the earlier job, once stopped, writes nothing into
    // the store about to be freed.
    releaseBasicsJob();
    basicsStore = std::make_unique<xml_capture>(logger);
    basicsJob =
        new tolvern_capture(prefs->wmbus.data(), basicsStore.get(), this, logger, prefs->gui.getAutoKill(), true);
    connect(basicsJob.data(), &tolvern_capture::ReceiveNewFrame, this, &MainWindow::on_BasicsNewFrame);
    connect(basicsJob->process(), &tolvern_process::SendProcessEnd, this, &MainWindow::CaptureExecutionError);
    basicsJob->process()->start(QThread::InheritPriority);

    // The timer has no parent; basicsTimer owns it until on_BasicsEnd or releaseBasicsJob frees
    // it.
    basicsTimer = new QTimer;
    basicsTimer->setSingleShot(true);
    connect(basicsTimer, &QTimer::timeout, this, &MainWindow::BasicsTO);
    basicsTimer->start(BasicsTimeoutMs);

    // These connections last only while exec runs; they are undone right after it returns.
    connect(operationDialog, &Dialog_DongleOperation::OperationAccepted, this, &MainWindow::on_BasicsEnd);
    connect(operationDialog, &Dialog_DongleOperation::OperationCanceled, this, &MainWindow::on_BasicsEnd);

    // Reset first, so a read that finds no answer shows nothing left from the previous module.
    for (QLabel *label :
         {ui->label_ModuleId, ui->label_SoftawreVersion_2, ui->label_VBatt, ui->label_Index_1, ui->label_Index_2})
        label->setText("---");
    operationDialog->setModal(true);
    // Tells on_BasicsEnd whether the dialog still belongs to this read and may be dismissed.
    basicsInDialog = true;
    operationDialog->exec();
    basicsInDialog = false;
    // Left by Escape or the window's close button, the dialog said nothing: its OK and Cancel belong to the
    // next operation from now on, and the read ends as by its Cancel. Going on in the background, it would
    // hold the modem's port with no dialog left to end it.
    disconnect(operationDialog, &Dialog_DongleOperation::OperationAccepted, this, &MainWindow::on_BasicsEnd);
    disconnect(operationDialog, &Dialog_DongleOperation::OperationCanceled, this, &MainWindow::on_BasicsEnd);
    // Still active means neither an answer nor the dialog's OK or Cancel ended the read.
    if (basicsActive)
        on_BasicsEnd();
}

void MainWindow::on_BasicsNewFrame()
{
    // Frames signalled after the read ended, or before any store exists, are ignored.
    if (!basicsActive || !basicsStore)
        return;
    // The whole store is scanned each time; the first RSP-UD frame wins, and on_BasicsEnd then
    // clears basicsActive so later signals stop at the check above.
    const QList<CaptureFrame> frames = basicsStore->getFrames();
    for (const CaptureFrame &stored : frames)
    {
        const CaptureFrame_t frame = stored.getData();
        if (!frame.Type.contains("RSP-UD"))
            continue;
        showModuleInformation(frame);
        on_BasicsEnd();
        return;
    }
}

void MainWindow::showModuleInformation(const CaptureFrame_t &frame)
{
    // The id is shown before the XML is parsed, so it stays even when the records can't be read.
    ui->label_ModuleId->setText(frame.Id);
    const QByteArray id = frame.Id.toUtf8();
    GUI_LOG_AS(logger, "MainWindow", "on_BasicsNewFrame", "id: %s", id.constData());

    QDomDocument document;
    // Unparsable XML or a root other than mbus leaves the other labels at "---".
    if (!document.setContent(frame.xml))
        return;
    const QDomElement root = document.documentElement();
    if (root.isNull() || root.tagName() != "mbus")
        return;
    const QDomElement records = root.firstChildElement("records");
    // Only direct children named record are read; without a records element the loop does nothing.
    for (QDomElement record = records.firstChildElement(); !record.isNull(); record = record.nextSiblingElement())
    {
        if (record.tagName() == "record")
            showInformationRecord(record, frame.Medium);
    }
}

void MainWindow::showInformationRecord(const QDomElement &record, const QString &medium)
{
    const QString unit = record.attribute("unit");
    const QDomNode first = record.firstChild();
    // A record whose first child is not text gets an empty value, which toInt and toFloat read as
    // 0.
    const QString value = first.isText() ? first.toText().data() : QString();

    if (unit.contains("Firmware version"))
    {
        const int v = value.toInt();
        // High byte is the major number, low byte the minor: 258 gives "1.2".
        const QString text = QString::number(v >> 8) + "." + QString::number(v & 255);
        qDebug().noquote() << "Firmware version: " + text;
        ui->label_SoftawreVersion_2->setText(text);
    }
    else if (unit.contains("Vendor specific VIF extension"))
    {
        // Without a vife attribute the default fails the test. The value is in millivolts: 3600
        // gives "3.60 V".
        if (record.attribute("vife", "0x00").contains("0x46"))
        {
            const QString volts = QString::number(value.toFloat() / 1000.0f, 'f', 2);
            qDebug().noquote() << "VBATT: " + volts;
            ui->label_VBatt->setText(volts + " V");
        }
        else
            qDebug() << "unsupported vife";
    }
    else if (medium.contains("Temperature"))
    {
        // This branch is chosen by the medium before the index branch, so other units of a
        // temperature module change only the caption.
        ui->label_lastrecorded->setText("Last recorded values :");
        if (unit.contains("External temperature"))
        {
            qDebug().noquote() << "temp: " + value;
            // Tenths of a degree: 215 gives "21.5°C".
            ui->label_Index_1->setText(QString::number(value.toFloat() / 10.0f, 'f', 1) + QString::fromUtf8("°C"));
            ui->label_ch1->setText("Temperature :");
        }
        else if (unit.contains("Relative humidity"))
        {
            qDebug().noquote() << "humidity: " + value;
            ui->label_Index_2->setText(QString::number(value.toInt()) + "%");
            ui->label_ch2->setText("Relative humidity :");
        }
    }
    else
    {
        ui->label_lastrecorded->setText("Last recorded index :");
        // A missing subunit counts as "0"; since the test is contains, "10" also lands on channel
        // 1.
        const QString subunit = record.attribute("subunit", "0");
        if (subunit.contains("0"))
        {
            qDebug().noquote() << "Index 1: " + value;
            ui->label_Index_1->setText(value);
            ui->label_ch1->setText("Channel 1 :");
        }
        else if (subunit.contains("1"))
        {
            qDebug().noquote() << "Index 2: " + value;
            ui->label_Index_2->setText(value);
            ui->label_ch2->setText("Channel 2 :");
        }
        else
            qDebug() << "unknonwn index";
    }
}

void MainWindow::on_BasicsEnd()
{
    // busy is freed only while this read holds it; the timeout may already have released it to
    // another operation.
    if (basicsHoldsBusy)
        busy = false;
    basicsHoldsBusy = false;
    basicsActive = false;
    GUI_LOG(logger, "MainWindow", "basics read, end of operation");
    // A read going on in the background no longer owns the dialog.
    if (basicsInDialog)
    {
        // Every receiver of the dialog's signals is cut, not only on_BasicsEnd.
        disconnect(operationDialog, &Dialog_DongleOperation::OperationCanceled, nullptr, nullptr);
        disconnect(operationDialog, &Dialog_DongleOperation::OperationAccepted, nullptr, nullptr);
        operationDialog->dismiss();
    }
    if (basicsJob)
        basicsJob->stop();
    // Let go of at once: nothing its stopped run still prints reaches the page.
    tolvern_process::retireAndClear(basicsJob);
    QThread::msleep(BasicsEndPauseMs);
    if (basicsTimer)
    {
        // Stopped so BasicsTO cannot fire after the read has ended.
        basicsTimer->stop();
        basicsTimer->deleteLater();
        basicsTimer = nullptr;
    }
}

void MainWindow::BasicsTO()
{
    // The read stays active and its dialog open; only the run is killed, and clearing
    // basicsHoldsBusy keeps a later on_BasicsEnd from freeing busy again.
    if (basicsHoldsBusy)
        busy = false;
    basicsHoldsBusy = false;
    if (basicsJob && basicsJob->process())
        basicsJob->process()->Kill();
}

void MainWindow::releaseBasicsJob()
{
    // A job from an earlier read writes nothing more into the store once stopped: then it may be replaced.
    if (basicsJob)
        basicsJob->stop();
    tolvern_process::retireAndClear(basicsJob);
    // A read that never reached its end leaves its timer to whoever starts the next one.
    delete basicsTimer;
    basicsTimer = nullptr;
}
