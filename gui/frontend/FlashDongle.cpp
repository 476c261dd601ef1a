/*
 * Runs an outside flashing tool on a chosen HEX file and shows its progress in the dialog. Start
 * checks that the tool exists, derives a progress total from the file's line count, builds the
 * command from the port preference and the file, then starts the process once no Tolvern run is
 * stopping. Output lines become write and verify progress or status texts: a verify count past
 * half the total marks success, and a line with KO kills the tool. EndOfCommand reports the
 * outcome, enables the buttons again and emits ToolRunning(false) once, while reject refuses to
 * close during a run.
 */
#include "FlashDongle.h"

#include "Logger.h"
#include "UserMessage.h"
#include "tolvern_process.h"
#include "ui_FlashDongle.h"
#include "xml_preferences.h"

#include "FileChooser.h"
#include <QDebug>
#include <QFile>
#include <QTextStream>
#include <QTimer>

FlashDongle::FlashDongle(QWidget *parent, xml_preferences *prefs, Logger *logger)
    : QDialog(parent), ui(new Ui_FlashDongle), logger(logger), prefs(prefs)
{
    ui->setupUi(this);
}

FlashDongle::~FlashDongle()
{
    // The tool is not ours to leave behind half-way: the process object ends it when it goes.
    process.reset();
    delete ui;
}

void FlashDongle::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Each showing starts from a clean state, with verify progress disabled until a run starts.
    success = false;
    running = false;
    ui->labelStatus->clear();
    ui->progressBarVerify->setValue(0);
    ui->progressBarVerify->setEnabled(false);
    ui->progressBarWrite->setValue(0);
    ui->progressBarWrite->setEnabled(true);
}

void FlashDongle::on_pushButtonOpen_clicked()
{
    hexPath =
        FileChooser::openFile(this, "Open firmware File", FileChooser::startDirectory(QString()), "bin Files (*.hex)");
    // An empty path, as from a cancelled chooser, or a missing file leaves the Start button's
    // state unchanged.
    if (!hexPath.isEmpty() && QFile::exists(hexPath))
    {
        ui->lineEdit->setText(hexPath);
        ui->pushButtonStart->setEnabled(true);
    }
    else
        qDebug() << "File not found";
}

int FlashDongle::countLines(const QString &path)
{
    QFile file(path);
    // An unreadable file counts 0 lines, so totalFor falls back to DefaultTotal.
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    QTextStream stream(&file);
    int count = 0;
    while (!stream.atEnd())
    {
        stream.readLine();
        ++count;
    }
    return count;
}

int FlashDongle::totalFor(const QString &path)
{
    // Integer division, for example 4000 lines / 17 gives 235; fewer than 17 lines gives 0,
    // replaced by DefaultTotal so the later divisions by total never divide by zero.
    const int quotient = countLines(path) / LinesPerCount;
    return quotient == 0 ? DefaultTotal : quotient;
}

QString FlashDongle::toolArguments(const QString &port, const QString &hexFile)
{
    // mid(3) keeps the port name from its fourth character, for example "COM5" becomes "5". The
    // leading blank matters because the result is appended directly to ToolPath.
    return " " + port.mid(3) + " \"" + hexFile + "\"";
}

int FlashDongle::progressCount(const QString &line, bool *present)
{
    // Splitting on single blanks means that repeated blanks yield empty fields, and those count
    // toward the four.
    const QStringList fields = line.split(' ');
    *present = fields.size() >= 4;
    if (!*present)
        return 0;
    bool ok = false;
    const int value = fields.at(3).toInt(&ok);
    return ok ? value : 0;
}

void FlashDongle::on_pushButtonStart_clicked()
{
    const QByteArray tool = QByteArray(ToolPath);
    if (!QFile::exists(ToolPath))
    {
        UserMessage::critical("Error", "flasher tool not found: " + QString(ToolPath));
        GUI_LOG(logger, "FlashDongle", "FLasher not found not found %s", tool.constData());
        return;
    }
    // The total comes from the line edit's text, the same text that is passed to the tool.
    total = totalFor(ui->lineEdit->text());
    GUI_LOG(logger, "FlashDongle", "Line Count: %d:", total);
    const QString arguments = toolArguments(prefs->wmbus.getPort(), ui->lineEdit->text());
    const QByteArray shown = arguments.toUtf8();
    GUI_LOG(logger, "FlashDongle", "command: %s%s", tool.constData(), shown.constData());

    // Replacing the pointer destroys any earlier process. The signals are connected before the
    // start so that none is missed.
    process = std::make_unique<QProcess>();
    connect(process.get(), &QProcess::readyReadStandardOutput, this, &FlashDongle::ReadOutPut);
    connect(process.get(), &QProcess::readyReadStandardError, this, &FlashDongle::ReadError);
    connect(process.get(), QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &FlashDongle::EndOfCommand);
    connect(process.get(), &QProcess::errorOccurred, this, &FlashDongle::StartFailed);

    ui->pushButtonStart->setEnabled(false);
    ui->pushButtonExit->setEnabled(false);
    ui->progressBarVerify->setEnabled(true);
    ui->progressBarWrite->setEnabled(true);
    ui->progressBarVerify->setValue(0);
    ui->progressBarWrite->setValue(0);
    ui->labelStatus->clear();
    success = false;
    running = true;
    toolActive = true;
    emit ToolRunning(true);

    // The quotes around the file keep a path with blanks as one argument after splitting.
    toolCommand = QProcess::splitCommand(QString(ToolPath) + arguments);
    startToolOncePortIsFree();
}

void FlashDongle::startToolOncePortIsFree()
{
    // A Tolvern run just stopped (the about box's query) may still hold the port for a moment.
    if (tolvern_process::anyRunStopping())
    {
        // The single shot is tied to this, so polling stops if the dialog is destroyed; it retries
        // every PortPollMs milliseconds.
        QTimer::singleShot(PortPollMs, this, &FlashDongle::startToolOncePortIsFree);
        return;
    }
    // Exit may have dropped the process while the port was being waited for.
    if (!process)
        return;
    QStringList command = toolCommand;
    const QString program = command.takeFirst();
    process->start(program, command, QIODevice::ReadOnly | QIODevice::Text | QIODevice::Unbuffered);
    process->setReadChannel(QProcess::StandardOutput);
}

// A tool that cannot be started never ends: without this the dialog would keep both buttons disabled.
void FlashDongle::StartFailed(QProcess::ProcessError error)
{
    // Only FailedToStart is handled here, because QProcess emits no finished signal after it.
    if (error != QProcess::FailedToStart || !process)
        return;
    errorText = process->errorString();
    EndOfCommand();
}

void FlashDongle::ReadOutPut()
{
    if (!process)
        return;
    const QByteArray bytes = process->readAllStandardOutput();
    QString text = QString::fromLocal8Bit(bytes.constData()); // up to the first zero byte
    text.replace("\r\n", "\n");
    for (const QString &line : text.split('\n'))
    {
        if (!line.isEmpty())
            handleLine(line);
    }
}

// The tests are case-sensitive and taken in order: lowercase progress lines are checked before the
// uppercase phase headers.
void FlashDongle::handleLine(const QString &line)
{
    bool present = false;
    if (line.contains("downloading"))
    {
        const int n = progressCount(line, &present);
        // For example, n = 118 with total 235 gives 50 percent.
        if (present)
            ui->progressBarWrite->setValue(n * 100 / total);
    }
    else if (line.contains("verifying"))
    {
        const int n = progressCount(line, &present);
        if (present)
        {
            ui->progressBarVerify->setValue(n * 100 / total);
            // With total 235, success needs a count above 117.
            if (n > total / 2)
                success = true;
        }
    }
    else if (line.contains("KO"))
    {
        GUI_LOG(logger, "FlashDongle", "KO");
        success = false;
        // This text is what EndOfCommand shows in the failure message.
        errorText = line.simplified().remove("[KO]");
        if (process)
            process->kill();
    }
    else if (line.contains("Reset"))
    {
        GUI_LOG(logger, "FlashDongle", "Reset");
        ui->labelStatus->setText("Reseting dongle ...");
    }
    else if (line.contains("ERASING"))
    {
        GUI_LOG(logger, "FlashDongle", "ERASING");
        ui->labelStatus->setText("Erasing ...");
    }
    else if (line.contains("DOWNLOADING"))
    {
        GUI_LOG(logger, "FlashDongle", "DOWNLOADING");
        ui->labelStatus->setText("Writing ...");
    }
    else if (line.contains("VERIFYING"))
    {
        GUI_LOG(logger, "FlashDongle", "VERIFYING");
        ui->labelStatus->setText("Verifying ...");
    }
    else
        qDebug().noquote() << line;
}

void FlashDongle::ReadError()
{
    if (!process)
        return;
    const QByteArray bytes = process->readAllStandardError().simplified();
    // Each chunk of standard error replaces the previous text, so only the latest one is reported.
    errorText = QString::fromUtf8(bytes.constData());
}

void FlashDongle::EndOfCommand()
{
    GUI_LOG(logger, "FlashDongle", "end of cmd");
    if (success)
        ui->labelStatus->setText("Dongle firmware updated: success");
    else
        ui->labelStatus->setText("Dongle firmware updated: failed (" + errorText + ")");
    ui->pushButtonStart->setEnabled(true);
    ui->pushButtonExit->setEnabled(true);
    // The guard keeps ToolRunning(false) to one emission per start.
    if (toolActive)
    {
        toolActive = false;
        emit ToolRunning(false);
    }
}

void FlashDongle::reject()
{
    if (toolActive)
        return;
    QDialog::reject();
}

void FlashDongle::on_pushButtonExit_clicked()
{
    if (running)
    {
        // running stays true after the tool ends, so Exit after any started run drops the process
        // object here.
        process.reset();
        running = false;
    }
    close();
}
