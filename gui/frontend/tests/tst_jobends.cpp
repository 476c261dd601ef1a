// How each job ends: a failed job's box read at leisure, a stopped capture's count, a radio test that could
// not go on air, and a stopped run given the time to withdraw what it queued.
#include "Dialog_DongleOperation.h"
#include "FakeTolvern.h"
#include "MainWindow.h"
#include "WindowFixture.h"
#include "ui_MainWindow.h"
#include "xml_capture.h"
#include "xml_preferences.h"

#include <QApplication>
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
    {
        const QString image = fixture.home() + "/image.bin";
        QFile file(image);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(QByteArray(300, '\x5a'));
        file.close();
        fixture.chosenFiles << image;
        window->on_toolButton_FirmwareFile_clicked();
        closeDialogOnceAnswered();
        window->on_pushButton_StartUpdate_clicked();
        break;
    }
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
// A write of one value, cancelled in its operation dialog once the module is connected.
void writeAndCancelOnceConnected(MainWindow *window)
{
    paramRow(window, "send_period")->setCheckState(9, Qt::Checked);
    paramRow(window, "send_period")->setText(2, "900");
    whenModalShown(
        [](QWidget *dialog)
        {
            (void)QTest::qWaitFor(
                [dialog]
                { return dialog->findChild<QLabel *>("label_moduleActivation")->text().startsWith("Connected"); },
                10000);
            dialog->findChild<QPushButton *>("pushButton_Cancel")->click();
        });
    window->on_pushButton_WriteParam_clicked();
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

QTEST_MAIN(JobEndsTest)
#include "tst_jobends.moc"
