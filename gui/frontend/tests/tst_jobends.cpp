// How each job ends: a failed job's box read at leisure, a stopped capture's count, a radio test that could
// not go on air, and a stopped run given the time to withdraw what it queued.
#include "Dialog_DongleOperation.h"
#include "FakeTolvern.h"
#include "MainWindow.h"
#include "WindowFixture.h"
#include "tolvern_process.h"
#include "ui_MainWindow.h"
#include "xml_capture.h"
#include "xml_preferences.h"

#include <QApplication>
#include <QSignalSpy>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

namespace
{
enum class Job
{
    Capture,
    Information,
    Read,
    Write,
    Update,
    RadioTest
};

const QByteArray InUse = "Request failed: open: /dev/ttyQ9 is in use by another program";
const QString InUseBox = " Error while executing tolvern command:\n error code = 1\n " + QString::fromUtf8(InUse);

void installFailing(WindowFixture &fixture)
{
    FakeTolvern(fixture.home()).out(InUse + "\n").exitCode(1).install();
}

// Starts the job as its page does; a job with the operation dialog gets the dialog closed once the user has
// read and answered the box its failure shows.
// A 300-byte firmware image, chosen on the firmware page.
void chooseFirmwareImage(MainWindow *window, WindowFixture &fixture)
{
    const QString image = fixture.home() + "/image.bin";
    QFile file(image);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QByteArray(300, '\x5a'));
    file.close();
    fixture.chosenFiles << image;
    window->on_toolButton_FirmwareFile_clicked();
}

void startJob(Job job, MainWindow *window, WindowFixture &fixture)
{
    const int answered = fixture.answeredBoxes;
    // Polled rather than caught as the next modal widget: the box itself is one. The poll ends with the start.
    QTimer poll;
    auto closeDialogOnceAnswered = [&poll, window, &fixture, answered]
    {
        QObject::connect(&poll, &QTimer::timeout,
                         [&poll, window, &fixture, answered]
                         {
                             if (fixture.answeredBoxes <= answered)
                                 return;
                             poll.stop();
                             if (window->operationDlg()->isVisible())
                                 window->operationDlg()->close();
                         });
        poll.start(10);
    };
    Ui_MainWindow *ui = window->form();
    switch (job)
    {
    case Job::Capture:
        window->on_pushButton_SniffStart_clicked();
        break;
    case Job::Information:
        closeDialogOnceAnswered();
        window->on_pushButton_basics_clicked();
        break;
    case Job::Read:
        paramRow(window, "firmware")->setCheckState(9, Qt::Checked);
        closeDialogOnceAnswered();
        window->on_pushButton_ReadParam_clicked();
        break;
    case Job::Write:
        paramRow(window, "send_period")->setCheckState(9, Qt::Checked);
        paramRow(window, "send_period")->setText(2, "900");
        closeDialogOnceAnswered();
        window->on_pushButton_WriteParam_clicked();
        break;
    case Job::Update:
        chooseFirmwareImage(window, fixture);
        closeDialogOnceAnswered();
        window->on_pushButton_StartUpdate_clicked();
        break;
    case Job::RadioTest:
        ui->lineEdit_LocationName->setText("Cellar");
        window->on_pushButton_InstallationStart_clicked();
        break;
    }
}

void addJobRows()
{
    QTest::addColumn<Job>("job");
    QTest::newRow("capture") << Job::Capture;
    QTest::newRow("module information") << Job::Information;
    QTest::newRow("parameter read") << Job::Read;
    QTest::newRow("parameter write") << Job::Write;
    QTest::newRow("firmware update") << Job::Update;
    QTest::newRow("radio test") << Job::RadioTest;
}

QByteArray frameDocument(int accessNumber)
{
    FrameDoc doc;
    doc.accessNumber = accessNumber;
    return doc.toXml();
}

int savedFrames(const QString &file)
{
    QFile saved(file);
    saved.open(QIODevice::ReadOnly);
    return saved.readAll().count("<mbus ");
}
} // namespace

Q_DECLARE_METATYPE(Job)

class JobEndsTest : public QObject
{
    Q_OBJECT
private slots:
    void failedJobsBoxReadAtLeisure_data() { addJobRows(); }
    void failedJobsBoxReadAtLeisure();
    void windowClosedWhileFailedJobsBoxIsOpen_data() { addJobRows(); }
    void windowClosedWhileFailedJobsBoxIsOpen();
    void stoppedCaptureCountsWhatItLists();
    void radioTestThatCouldNotRunSaysSo_data();
    void radioTestThatCouldNotRunSaysSo();
    void cancelledWriteGetsTimeToWithdraw();
    void captureStopDoesNotWaitForAWithdrawal();
    void killedWriteSaysTheModuleMayStillGetIt();
    void stoppedRunThatMayHaveLeftItsRequestSaysSo_data();
    void stoppedRunThatMayHaveLeftItsRequestSaysSo();
    void jobLetGoOfTellsItsOwnerNothing_data();
    void jobLetGoOfTellsItsOwnerNothing();
    void operationDialogLeftByTheUserEndsItsJob_data();
    void operationDialogLeftByTheUserEndsItsJob();
};

void JobEndsTest::failedJobsBoxReadAtLeisure()
{
    QFETCH(Job, job);
    WindowFixture fixture;
    fixture.boxOpenMs = 300;
    installFailing(fixture);
    MainWindow *window = fixture.makeWindow();
    // A second failure right after the first: the next job starts normally once the box is answered.
    for (int run = 1; run <= 2; ++run)
    {
        underEventLoop(
            [&]
            {
                startJob(job, window, fixture);
                (void)QTest::qWaitFor([&] { return fixture.answeredBoxes >= run; }, 30000);
            });
        QCOMPARE(fixture.answeredBoxes, run);
        QCOMPARE(fixture.messages.size(), run);
        QCOMPARE(fixture.messages.last().kind, UserMessage::Kind::Critical);
        QCOMPARE(fixture.messages.last().text, InUseBox);
        QTRY_VERIFY_WITH_TIMEOUT(!window->isBusy(), 10000);
    }
    if (job == Job::Capture)
        window->on_pushButton_SniffStop_clicked();
    // Nothing the runs still deliver after their ends (their last word, the jobs' retirement) shows a box.
    QTest::qWait(300);
    QCOMPARE(fixture.messages.size(), 2);
}

void JobEndsTest::windowClosedWhileFailedJobsBoxIsOpen()
{
    QFETCH(Job, job);
    WindowFixture fixture;
    fixture.boxOpenMs = 300;
    fixture.whileBoxOpen = [&fixture] { fixture.closeWindow(); };
    installFailing(fixture);
    MainWindow *window = fixture.makeWindow();
    window->show();
    underEventLoop(
        [&]
        {
            startJob(job, window, fixture);
            (void)QTest::qWaitFor([&] { return fixture.answeredBoxes >= 1; }, 30000);
        });
    QCOMPARE(fixture.answeredBoxes, 1);
    QVERIFY(!window->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!window->isBusy(), 10000);
    QTest::qWait(300); // nothing delivered after the box shows another
    QCOMPARE(fixture.messages.size(), 1);
}

void JobEndsTest::stoppedCaptureCountsWhatItLists()
{
    WindowFixture fixture;
    // Tolvern goes on printing the frames that come in until it has ended, a while after the stop.
    QByteArray late;
    for (int access = 10; access < 20; ++access)
        late += frameDocument(access);
    // The trap is set before anything is printed: the stop cannot come before it.
    FakeTolvern(fixture.home())
        .untilTerminated(late, 0, 300)
        .out(frameDocument(1) + frameDocument(2) + frameDocument(3))
        .install();
    MainWindow *window = fixture.makeWindow();
    Ui_MainWindow *ui = window->form();
    window->on_pushButton_SniffStart_clicked();
    QTRY_COMPARE_WITH_TIMEOUT(ui->treeWidget_FrameList->topLevelItemCount(), 3, 10000);
    window->on_pushButton_SniffStop_clicked();
    // The end comes after every piece of output the run delivered.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.logText().contains("end of exec of command: 0"), 10000);
    const int listed = ui->treeWidget_FrameList->topLevelItemCount();
    QCOMPARE(window->currentCaptureStore()->count(), listed);
    QVERIFY2(ui->label_statusCapture->text().endsWith(" frame count: " + QString::number(listed) + " "),
             qPrintable(ui->label_statusCapture->text()));
    const QString file = fixture.home() + "/saved.xml";
    fixture.chosenFiles << file;
    window->on_actionSave_Capture_triggered();
    QCOMPARE(savedFrames(file), listed);
}

void JobEndsTest::radioTestThatCouldNotRunSaysSo_data()
{
    QTest::addColumn<bool>("fromFile");
    QTest::newRow("empty table") << false;
    QTest::newRow("rows opened from a file") << true;
}

void JobEndsTest::radioTestThatCouldNotRunSaysSo()
{
    QFETCH(bool, fromFile);
    WindowFixture fixture;
    fixture.writePrefs([](xml_preferences &prefs) { prefs.gui.setRadioTestDuration(1); });
    installFailing(fixture);
    MainWindow *window = fixture.makeWindow();
    Ui_MainWindow *ui = window->form();
    QTableWidget *table = ui->tableWidget_installation;
    if (fromFile)
    {
        const QString file = fixture.home() + "/cellar.xml";
        QFile installation(file);
        installation.open(QIODevice::WriteOnly);
        installation.write("<installation name=\"Cellar\"><concentrator><id>00000A0A</id>"
                           "<uplink_RSSI>52%  |  -60dBm</uplink_RSSI><downlink_RSSI>-</downlink_RSSI>"
                           "<ratio>3/5</ratio></concentrator></installation>");
        installation.close();
        fixture.chosenFiles << file;
        window->on_actionOpen_installation_triggered();
        QCOMPARE(table->rowCount(), 1);
    }
    else
        ui->lineEdit_LocationName->setText("Cellar");
    ui->spinBoxRadioTestCount->setValue(2);
    window->on_pushButton_InstallationStart_clicked();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.messages.size(), 1, 20000);
    QCOMPARE(fixture.messages.first().kind, UserMessage::Kind::Critical);
    QCOMPARE(fixture.messages.first().title, QString("Error "));
    QCOMPARE(fixture.messages.first().text, InUseBox);
    QVERIFY(!window->isBusy());
    QVERIFY(ui->pushButton_InstallationClear->isEnabled());
    // Longer than the whole test would have taken: the test stopped at the failure.
    QTest::qWait(3500);
    QCOMPARE(fixture.countMessages("   Test done  "), 0);
    QCOMPARE(fixture.messages.size(), 1);
    QCOMPARE(window->startedRuns(), 0);
    QCOMPARE(table->rowCount(), fromFile ? 1 : 0);
    if (fromFile)
        QCOMPARE(table->item(0, 4)->text(), QString("3/5"));
}

namespace
{
QString operationStatus(QWidget *dialog)
{
    return dialog->findChild<QLabel *>("label_moduleActivation")->text();
}

void cancelOnceConnected(QWidget *dialog)
{
    (void)QTest::qWaitFor([dialog] { return operationStatus(dialog).startsWith("Connected"); }, 10000);
    dialog->findChild<QPushButton *>("pushButton_Cancel")->click();
}

// A read or a write of the Parameters page; onDialog runs on its operation dialog once shown.
void accessParameters(MainWindow *window, bool write, const std::function<void(QWidget *)> &onDialog)
{
    const QString code = write ? "send_period" : "firmware";
    paramRow(window, code)->setCheckState(9, Qt::Checked);
    if (write)
        paramRow(window, code)->setText(2, "900");
    whenModalShown(onDialog);
    if (write)
        window->on_pushButton_WriteParam_clicked();
    else
        window->on_pushButton_ReadParam_clicked();
}

// A write of one value, cancelled in its operation dialog once the module is connected.
void writeAndCancelOnceConnected(MainWindow *window)
{
    accessParameters(window, true, cancelOnceConnected);
}

// A firmware update of a 300-byte image; onDialog runs on its operation dialog once shown.
void updateFirmware(MainWindow *window, WindowFixture &fixture, const std::function<void(QWidget *)> &onDialog)
{
    chooseFirmwareImage(window, fixture);
    whenModalShown(onDialog);
    window->on_pushButton_StartUpdate_clicked();
}

// An update cancelled once its first blocks went out: in the dialog, or on the page when the dialog had gone.
void updateAndCancelMidWay(MainWindow *window, WindowFixture &fixture)
{
    Ui_MainWindow *ui = window->form();
    updateFirmware(window, fixture,
                   [ui](QWidget *dialog)
                   {
                       (void)QTest::qWaitFor(
                           [ui, dialog] { return ui->progressBar_FileTransfer->value() > 0 || !dialog->isVisible(); },
                           10000);
                       if (dialog->isVisible())
                           dialog->findChild<QPushButton *>("pushButton_Cancel")->click();
                   });
    if (ui->pushButton_cancel_update->isEnabled())
        ui->pushButton_cancel_update->click();
}

// Every run the window started is over and delivered, and every job it let go of is gone.
bool noRunLeft(MainWindow *window)
{
    return window->findChildren<tolvern_process *>().isEmpty();
}

const QByteArray Connected = "Got address a1b2c3d4e5f60107\n";

QByteArray readAnswer(int firmware)
{
    return "Received: <mbus date=\"2026-01-02T10:00:00\">\n    <header>\n        <Id>d4c3b2a1</Id>\n"
           "        <Type>RSP-UD</Type>\n    </header>\n    <records>\n"
           "        <record unit=\"Firmware version\">" +
           QByteArray::number(firmware) + "</record>\n    </records>\n</mbus>\n";
}

QByteArray moduleAnswer(const QByteArray &id)
{
    FrameDoc doc;
    doc.id = id;
    doc.type = "RSP-UD";
    return doc.toXml();
}
} // namespace

// A write cancelled after its request went out: Tolvern withdraws it, which takes a while on a quiet line.
void JobEndsTest::cancelledWriteGetsTimeToWithdraw()
{
    WindowFixture fixture;
    FakeTolvern(fixture.home())
        .untilTerminated("Pending message withdrawn\n", 2, 5000)
        .out("Got address a1b2c3d4e5f60107\n")
        .install();
    MainWindow *window = fixture.makeWindow();
    writeAndCancelOnceConnected(window);
    QVERIFY(!window->statusBar()->currentMessage().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(fixture.logText().contains("end of exec of command: 2"), 30000);
    QVERIFY(!fixture.logText().contains("Tolvern did not stop, killed"));
    QTRY_VERIFY(window->statusBar()->currentMessage().isEmpty());
    QVERIFY(fixture.messages.isEmpty());
}

// A capture has nothing to withdraw: a Tolvern that takes long to end is killed after the short wait.
void JobEndsTest::captureStopDoesNotWaitForAWithdrawal()
{
    WindowFixture fixture;
    FakeTolvern(fixture.home()).untilTerminated("", 2, 5000).out("listening\n").install();
    MainWindow *window = fixture.makeWindow();
    window->on_pushButton_SniffStart_clicked();
    QTRY_VERIFY_WITH_TIMEOUT(fixture.logText().contains("cli: listening"), 10000); // its trap is set
    window->on_pushButton_SniffStop_clicked();
    QTRY_VERIFY_WITH_TIMEOUT(fixture.logText().contains("Tolvern did not stop, killed"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(fixture.logText().contains("end of exec of command"), 10000);
    QVERIFY(!fixture.logText().contains("end of exec of command: 2"));
    QVERIFY(fixture.messages.isEmpty());
}

void JobEndsTest::killedWriteSaysTheModuleMayStillGetIt()
{
    WindowFixture fixture;
    FakeTolvern(fixture.home())
        .ignoringTerminate("Run stopped by signal\n")
        .out("Got address a1b2c3d4e5f60107\n")
        .install();
    MainWindow *window = fixture.makeWindow();
    writeAndCancelOnceConnected(window);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.messages.size(), 1, 60000);
    QVERIFY(fixture.logText().contains("Tolvern did not stop, killed"));
    QCOMPARE(fixture.messages.first().kind, UserMessage::Kind::Critical);
    QVERIFY2(fixture.messages.first().text.contains("the module may still receive"),
             qPrintable(fixture.messages.first().text));
    QTRY_VERIFY(window->statusBar()->currentMessage().isEmpty());
}

void JobEndsTest::stoppedRunThatMayHaveLeftItsRequestSaysSo_data()
{
    QTest::addColumn<Job>("job");
    QTest::addColumn<bool>("timedOut"); // stopped by the page's own time-out; else by Cancel
    QTest::addColumn<QByteArray>("lastWords");
    QTest::addColumn<QString>("told"); // empty: no box
    const QByteArray stopped = "Request failed: Run stopped by SIGTERM\n";
    const QByteArray taken =
        "Tolv_FailedRun.cpp:14 The request went out and no answer came: the module may have taken it\n";
    const QByteArray notWithdrawn = "Tolv_FailedRun.cpp:46 Pending messages not withdrawn: cmd timeout\n";
    const QByteArray withdrawn = "Withdrew 1 message from the modem's mailbox: the module never received it\n";
    const QString mayStillReceive = "Tolvern was stopped: the module may still receive the request.\n ";
    const QString takenLine = "The request went out and no answer came: the module may have taken it";
    const QString notWithdrawnLines = "Pending messages not withdrawn: cmd timeout\n " + takenLine;
    QTest::newRow("write, may have been taken") << Job::Write << false << taken + stopped << mayStillReceive + takenLine;
    QTest::newRow("write, not withdrawn")
        << Job::Write << false << notWithdrawn + taken + stopped << mayStillReceive + notWithdrawnLines;
    QTest::newRow("write, withdrawn") << Job::Write << false << withdrawn + stopped << QString();
    QTest::newRow("read, may have been taken") << Job::Read << false << taken + stopped << mayStillReceive + takenLine;
    QTest::newRow("read, withdrawn") << Job::Read << false << withdrawn + stopped << QString();
    QTest::newRow("update, may have been taken")
        << Job::Update << false << taken + stopped << mayStillReceive + takenLine;
    QTest::newRow("update, withdrawn") << Job::Update << false << withdrawn + stopped << QString();
    QTest::newRow("update timed out, may have been taken")
        << Job::Update << true << taken + stopped << mayStillReceive + takenLine;
    QTest::newRow("update timed out, not withdrawn")
        << Job::Update << true << notWithdrawn + taken + stopped << mayStillReceive + notWithdrawnLines;
    QTest::newRow("update timed out, withdrawn") << Job::Update << true << withdrawn + stopped << QString();
}

// A cancelled access or update, or an update the page stops when the module has gone silent, whose Tolvern says
// as it ends that its request may have reached the module: once the run is over the user is told. One that
// withdrew everything shows only its cancel, or its time-out.
void JobEndsTest::stoppedRunThatMayHaveLeftItsRequestSaysSo()
{
    QFETCH(Job, job);
    QFETCH(bool, timedOut);
    QFETCH(QByteArray, lastWords);
    QFETCH(QString, told);
    WindowFixture fixture;
    fixture.boxOpenMs = 200;
    FakeTolvern(fixture.home())
        .untilTerminated(lastWords, 1)
        .out(Connected + (job == Job::Update ? "Sent 100 bytes\n" : ""))
        .install();
    MainWindow *window = fixture.makeWindow();
    QStringList expected;
    if (timedOut)
    {
        // The 30 s of silence, shortened: the transfer report starts the wait, and nothing follows it.
        window->setUpdateTimeouts(300, 300);
        Ui_MainWindow *ui = window->form();
        updateFirmware(window, fixture,
                       [ui](QWidget *dialog)
                       {
                           (void)QTest::qWaitFor([ui] { return ui->progressBar_FileTransfer->value() > 0; }, 10000);
                           // Gone as the page sends it away once the transfer runs, when the user is looking.
                           if (dialog->isVisible())
                               qobject_cast<Dialog_DongleOperation *>(dialog)->dismiss();
                       });
        QTRY_COMPARE_WITH_TIMEOUT(fixture.countMessages("Communication time out"), 1, 10000);
        QVERIFY(!window->isBusy());
        expected << "Communication time out";
    }
    else if (job == Job::Update)
        updateAndCancelMidWay(window, fixture);
    else
    {
        accessParameters(window, job == Job::Write, cancelOnceConnected);
        QCOMPARE(operationStatus(window->operationDlg()), QString("Access cancelled"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(noRunLeft(window), 30000);
    QVERIFY(fixture.logText().contains("end of exec of command: 1"));
    QVERIFY(window->statusBar()->currentMessage().isEmpty());
    if (!told.isEmpty())
        expected << told;
    QStringList shown;
    for (const WindowFixture::Message &message : fixture.messages)
    {
        QCOMPARE(message.kind, UserMessage::Kind::Critical);
        shown << message.text;
    }
    QCOMPARE(shown, expected);
}

void JobEndsTest::jobLetGoOfTellsItsOwnerNothing_data()
{
    QTest::addColumn<Job>("job");
    QTest::newRow("module information") << Job::Information;
    QTest::newRow("parameter read") << Job::Read;
    QTest::newRow("parameter write") << Job::Write;
    QTest::newRow("firmware update") << Job::Update;
    QTest::newRow("radio test") << Job::RadioTest;
}

// A job let go of while its Tolvern is still printing an answer, which comes as the run stops: none of it
// reaches the page or its dialog, and the same job started right after gets only its own result.
void JobEndsTest::jobLetGoOfTellsItsOwnerNothing()
{
    QFETCH(Job, job);
    WindowFixture fixture;
    fixture.boxOpenMs = 100;
    fixture.writePrefs([](xml_preferences &prefs) { prefs.gui.setRadioTestDuration(1); });
    FakeTolvern fake(fixture.home());
    MainWindow *window = fixture.makeWindow();
    Ui_MainWindow *ui = window->form();
    Dialog_DongleOperation *dialog = window->operationDlg();
    switch (job)
    {
    case Job::Information:
    {
        fake.firstRunStopped("Listening\n", moduleAnswer("0000000A"), moduleAnswer("0000000B")).install();
        whenModalShown(
            [&fake](QWidget *shown)
            {
                (void)QTest::qWaitFor([&fake] { return QFile::exists(fake.firstRunAsking()); }, 10000);
                shown->findChild<QPushButton *>("pushButton_Cancel")->click();
            });
        window->on_pushButton_basics_clicked();
        QCOMPARE(ui->label_ModuleId->text(), QString("---"));
        // Its own answer closes the dialog.
        window->on_pushButton_basics_clicked();
        QCOMPARE(ui->label_ModuleId->text(), QString("0000000B"));
        break;
    }
    case Job::Read:
        fake.firstRunStopped(Connected, readAnswer(0x909), Connected + readAnswer(0x102)).install();
        accessParameters(window, false, cancelOnceConnected);
        accessParameters(window, false,
                         [](QWidget *shown)
                         {
                             auto *ok = shown->findChild<QPushButton *>("pushButton_Ok");
                             (void)QTest::qWaitFor([ok] { return ok->isEnabled(); }, 10000);
                             ok->click();
                         });
        QCOMPARE(paramRow(window, "firmware")->text(2), QString("1.2"));
        break;
    case Job::Write:
        fake.firstRunStopped(Connected, "Response ok\n", Connected + "Response error! resp: 00\n").install();
        accessParameters(window, true, cancelOnceConnected);
        accessParameters(window, true,
                         [](QWidget *shown)
                         {
                             (void)QTest::qWaitFor([shown] { return operationStatus(shown) == "failed "; }, 10000);
                             // Only its own failure: no success of the run let go of came before it.
                             if (!shown->findChild<QPushButton *>("pushButton_Ok")->isEnabled())
                                 shown->findChild<QPushButton *>("pushButton_Cancel")->click();
                         });
        QCOMPARE(operationStatus(dialog), QString("Access cancelled"));
        break;
    case Job::Update:
        fake.firstRunStopped(Connected + "Sent 100 bytes\n", "Update status: 0\n",
                             Connected + "Sent 300 bytes\nUpdate status: 3\n")
            .install();
        updateAndCancelMidWay(window, fixture);
        updateFirmware(window, fixture,
                       [&fixture](QWidget *shown)
                       {
                           (void)QTest::qWaitFor([&fixture] { return fixture.answeredBoxes > 0; }, 10000);
                           shown->close();
                       });
        QTRY_VERIFY_WITH_TIMEOUT(fixture.answeredBoxes > 0, 10000);
        QCOMPARE(fixture.messages.size(), 1);
        QVERIFY2(fixture.messages.first().text.endsWith("error (code: 3 )"), qPrintable(fixture.messages.first().text));
        break;
    case Job::RadioTest:
    {
        // Each run of the test is let go of when its time is up, and the next starts at once.
        fake.firstRunStopped("Sending\n", concentrator("00000A0A", "78", 122, "1"),
                             concentrator("00000B0B", "64", 100, "2"))
            .install();
        ui->lineEdit_LocationName->setText("Cellar");
        ui->spinBoxRadioTestCount->setValue(2);
        window->on_pushButton_InstallationStart_clicked();
        QTRY_VERIFY_WITH_TIMEOUT(fixture.countMessages("   Test done  ") == 1, 20000);
        QTableWidget *table = ui->tableWidget_installation;
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 0)->text(), QString("00000B0B"));
        break;
    }
    default:
        QFAIL("no such owner");
    }
    QTRY_VERIFY_WITH_TIMEOUT(noRunLeft(window), 30000);
    QVERIFY(!window->isBusy());
    QVERIFY(!dialog->isVisible());
    if (job != Job::Update && job != Job::RadioTest)
        QCOMPARE(fixture.messages.size(), 0);
}

void JobEndsTest::operationDialogLeftByTheUserEndsItsJob_data()
{
    QTest::addColumn<Job>("job");
    QTest::addColumn<QString>("how");
    const QPair<const char *, Job> jobs[] = {{"module information", Job::Information},
                                            {"parameter read", Job::Read},
                                            {"parameter write", Job::Write},
                                            {"firmware update", Job::Update}};
    for (const auto &job : jobs)
    {
        for (const char *how : {"Escape", "close control", "main window closing"})
            QTest::newRow(qPrintable(QString(job.first) + ", " + how)) << job.second << QString(how);
    }
}

// Escape, the window's close control or the main window closing while the job waits for its module: the dialog
// says nothing, and its page ends the job as the dialog's Cancel does. Tolvern is asked to stop at once, nothing is shown for a run
// that left nothing behind, and the next job gets the modem.
void JobEndsTest::operationDialogLeftByTheUserEndsItsJob()
{
    QFETCH(Job, job);
    QFETCH(QString, how);
    WindowFixture fixture;
    FakeTolvern fake(fixture.home());
    fake.recordingSignals().out(job == Job::Information ? QByteArray("Listening\n") : Connected).install();
    MainWindow *window = fixture.makeWindow();
    Dialog_DongleOperation *dialog = window->operationDlg();
    QSignalSpy accepted(dialog, &Dialog_DongleOperation::OperationAccepted);
    QSignalSpy canceled(dialog, &Dialog_DongleOperation::OperationCanceled);
    bool waiting = false;
    const auto leave = [&fake, &fixture, &waiting, how](QWidget *shown)
    {
        waiting = QTest::qWaitFor([&fake] { return QFile::exists(fake.signalsFile()); }, 10000);
        fixture.leaveDialog(shown, how);
    };
    switch (job)
    {
    case Job::Information:
        whenModalShown(leave);
        window->on_pushButton_basics_clicked();
        break;
    case Job::Read:
    case Job::Write:
        accessParameters(window, job == Job::Write, leave);
        break;
    case Job::Update:
        updateFirmware(window, fixture, leave);
        break;
    default:
        QFAIL("no such job");
    }
    QVERIFY(waiting);
    QVERIFY(!dialog->isVisible());
    QVERIFY(!window->isBusy());
    QCOMPARE(accepted.count() + canceled.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(fake.receivedSignals(), QStringList{"TERM"}, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(noRunLeft(window), 10000);
    QCOMPARE(fixture.messages.size(), 0);

    // The next job starts at once.
    whenModalShown([](QWidget *shown) { shown->findChild<QPushButton *>("pushButton_Cancel")->click(); });
    window->on_pushButton_basics_clicked();
    QVERIFY(fake.recordedArgs().contains("-l"));
    QVERIFY(!window->isBusy());
    QCOMPARE(fixture.messages.size(), 0);
}

QTEST_MAIN(JobEndsTest)
#include "tst_jobends.moc"
