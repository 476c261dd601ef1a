// The dialogs: module operation, preferences, modem detection, about and modem flashing.
#include "Dialog_DongleOperation.h"
#include "Dialog_about.h"
#include "Dialog_dongle_detection.h"
#include "FakeTolvern.h"
#include "FlashDongle.h"
#include "MainWindow.h"
#include "PreferencesWindow.h"
#include "WindowFixture.h"
#include "tolvern_info.h"
#include "tolvern_process.h"
#include "xml_preferences.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

// Lets QSignalSpy record, and QVariant::value read back, the xml_preferences pointer that
// UpateConf carries; the preferences tests also call qRegisterMetaType for it at run time.
Q_DECLARE_METATYPE(xml_preferences *)

namespace
{
// A complete answer: Tolvern version, address, firmware and hardware versions. The about tests
// expect each field in its own label, and detection takes this answer as a found modem.
const QByteArray ModemAnswer = "Tolvern version: 1.10\nAddress: 0102030405060708\nFirmware version: 1.4\n"
                               "Hardware version: 2.0\n";
// Only the answer's first line, so a run looks as if it is answering but never completes; tests
// use it to keep a query running until it is stopped.
const QByteArray FirstLine = "Tolvern version: 1.10\n";
// Another modem's answer, which must show nowhere.
const QByteArray OtherAnswer = "Firmware version: 9.9\nHardware version: 9.9\n";

// The information query the dialog runs now; waits until its Tolvern has printed its first line.
QPointer<tolvern_info> queryOnceAsking(QWidget *dialog)
{
    // Null while the dialog has no query yet, and null too when no output comes within 10 s;
    // callers turn either case into a failure with QVERIFY.
    auto *query = dialog->findChild<tolvern_info *>();
    if (!query)
        return nullptr;
    // The spy counts SendProcessOutput emissions of the query's own process, so the wait ends at
    // that run's first printed line.
    QSignalSpy output(query->process(), &tolvern_process::SendProcessOutput);
    if (!QTest::qWaitFor([&output] { return !output.isEmpty(); }, 10000))
        return nullptr;
    return query;
}

QPushButton *okOf(QWidget *dialog)
{
    // Every dialog passed here must hold a button box named buttonBox that has an Ok button.
    return dialog->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok);
}

QString labelText(QWidget *dialog, const char *name)
{
    // The dialog must hold a QLabel with this object name.
    return dialog->findChild<QLabel *>(name)->text();
}

// A stand-in for the outside flashing tool, in a working directory of its own.
class FlashTool
{
public:
    // Creates <home>/work/STFL and makes it the current directory, so the dialog's relative tool
    // path STFL/EraseFlashVerify.bat resolves inside it. The destructor restores the previous
    // directory, so the object must outlive every flash it serves.
    explicit FlashTool(const QString &home) : dir(home + "/work"), previous(QDir::currentPath())
    {
        QDir().mkpath(dir + "/STFL");
        QDir::setCurrent(dir);
    }
    ~FlashTool() { QDir::setCurrent(previous); }
    // Each call replaces the whole script. The script's first command records its arguments in
    // args.txt, then body runs. Only the owner may read, write and execute it.
    void script(const QByteArray &body)
    {
        QFile file(dir + "/STFL/EraseFlashVerify.bat");
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // echo "$@" joins the arguments with single spaces and drops their quotes, so a call with
        // " 12 \"path\"" records 12 path.
        file.write("#!/bin/sh\necho \"$@\" > " + (dir + "/args.txt").toUtf8() + "\n" + body + "\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Every line is the same record, so only the line count varies between images. flashTotals
    // shows 1700 lines giving 100 and 16 lines giving 235.
    QString hexFile(int lines)
    {
        const QString path = dir + "/image.hex";
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        for (int i = 0; i < lines; ++i)
            file.write(":10000000\n");
        return path;
    }
    // Trimmed, so echo's newline does not count. Empty when the script never ran.
    QString args() const
    {
        QFile file(dir + "/args.txt");
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll()).trimmed();
    }

private:
    // <home>/work, which holds STFL, the image and args.txt.
    QString dir;
    // The working directory before construction, restored by the destructor.
    QString previous;
};

// Runs the flashing dialog's Start with the given file and waits for the tool's end.
QString flash(FlashDongle &dialog, const QString &file)
{
    // Start is called directly instead of clicked. Exit is enabled again once the tool has ended,
    // and that is what the wait watches for.
    dialog.show();
    dialog.findChild<QLineEdit *>("lineEdit")->setText(file);
    dialog.on_pushButtonStart_clicked();
    auto *exit = dialog.findChild<QPushButton *>("pushButtonExit");
    if (!QTest::qWaitFor([exit] { return exit->isEnabled(); }, 5000))
        return "<no end>";
    return labelText(&dialog, "labelStatus");
}
} // namespace

// QtTest runs each private slot as one test function; a slot ending in _data supplies the rows for
// the test of the same name.
class DialogsTest : public QObject
{
    Q_OBJECT
private slots:
    void operationDialogStates();
    void operationDialogButtonsEmitOnce();
    void preferencesShowAndAccept();
    void preferencesCancelWritesNothing();
    void detectionFindsModem();
    void detectionEndsWithoutModem();
    void detectionCreditsOnlyTheAnsweringPort();
    void detectionGivenUpPortsAnswerInVain();
    void detectionLetsGoOfItsRunHoweverClosed_data();
    void detectionLetsGoOfItsRunHoweverClosed();
    void aboutShowsVersions();
    void aboutLetsGoOfItsQueryAtOnce();
    void aboutLetsGoOfItsQueryHoweverClosed_data();
    void aboutLetsGoOfItsQueryHoweverClosed();
    void flashWaitsForTheStoppedQuery();
    void aboutWithoutPortOrRecord();
    void flashTotals();
    void flashRuns();
    void flashToolMissingOrNotStarted();
    void flashHoldsTheModemUntilTheToolEnds();
};

void DialogsTest::operationDialogStates()
{
    WindowFixture fixture;
    // No parent, so the dialog lives on the stack and is destroyed at the end of the function.
    Dialog_DongleOperation dialog(nullptr, nullptr);
    QCOMPARE(dialog.getModuleId(), QString());
    dialog.show();
    QCOMPARE(labelText(&dialog, "label_moduleActivation"), QString("Please activate the module"));
    // No picture in the working directory of the tests: its place keeps the word.
    QCOMPARE(labelText(&dialog, "label_Wait"), QString(" waiting"));
    // The label shows the id's first four bytes in reverse order: a1 b2 c3 d4 become d4c3b2a1.
    // getModuleId then returns the same form, 04030201 for 0102030405060708.
    dialog.ModuleConnected("a1b2c3d4e5f60107");
    QCOMPARE(labelText(&dialog, "label_moduleActivation"), QString("Connected with: d4c3b2a1"));
    dialog.ModuleConnected("0102030405060708");
    QCOMPARE(dialog.getModuleId(), QString("04030201"));
    auto *ok = dialog.findChild<QPushButton *>("pushButton_Ok");
    auto *cancel = dialog.findChild<QPushButton *>("pushButton_Cancel");
    QVERIFY(!ok->isEnabled());
    // A failed access keeps OK disabled and Cancel visible. Success enables OK and hides Cancel.
    dialog.EndOfConfigAccess(false);
    QCOMPARE(labelText(&dialog, "label_moduleActivation"), QString("failed "));
    QVERIFY(!ok->isEnabled());
    QVERIFY(cancel->isVisible());
    dialog.EndOfConfigAccess(true);
    QCOMPARE(labelText(&dialog, "label_moduleActivation"), QString("succes"));
    QVERIFY(ok->isEnabled());
    QVERIFY(!cancel->isVisible());
    // The next showing gives the way out back, picture or not.
    dialog.hide();
    // Showing again resets the buttons and the wait label but keeps the module id of the last
    // connection.
    dialog.show();
    QVERIFY(cancel->isVisible());
    QVERIFY(!ok->isEnabled());
    QCOMPARE(labelText(&dialog, "label_Wait"), QString(" waiting"));
    QCOMPARE(dialog.getModuleId(), QString("04030201"));
}

void DialogsTest::operationDialogButtonsEmitOnce()
{
    WindowFixture fixture;
    Dialog_DongleOperation dialog(nullptr, nullptr);
    QSignalSpy accepted(&dialog, &Dialog_DongleOperation::OperationAccepted);
    QSignalSpy canceled(&dialog, &Dialog_DongleOperation::OperationCanceled);
    dialog.show();
    // OK stays disabled until an access has succeeded, so the click needs this first.
    dialog.EndOfConfigAccess(true);
    dialog.findChild<QPushButton *>("pushButton_Ok")->click();
    QCOMPARE(accepted.count(), 1);
    QVERIFY(!dialog.isVisible());
    dialog.show();
    dialog.findChild<QPushButton *>("pushButton_Cancel")->click();
    QCOMPARE(canceled.count(), 1);
    // A cancelled access stays cancelled, whatever its stopped run still reports.
    QCOMPARE(labelText(&dialog, "label_moduleActivation"), QString("Access cancelled"));
    // A late success after Cancel must neither change the label nor enable OK.
    dialog.EndOfConfigAccess(true);
    QCOMPARE(labelText(&dialog, "label_moduleActivation"), QString("Access cancelled"));
    QVERIFY(!dialog.findChild<QPushButton *>("pushButton_Ok")->isEnabled());
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
    // Escape closes the dialog without a third signal: the only signals counted are the OK click
    // and the Cancel click.
    QCOMPARE(accepted.count() + canceled.count(), 2);
}

void DialogsTest::preferencesShowAndAccept()
{
    WindowFixture fixture;
    // 34 hex digits. The line edit shows only the first 32, yet after OK the stored key still
    // holds all 34.
    const QString longKey = "00112233445566778899AABBCCDDEEFF99";
    fixture.writePrefs(
        [&](xml_preferences &prefs)
        {
            prefs.wmbus.setPort("ttyNONE9", true);
            prefs.wmbus.setMode("Ne");
            prefs.wmbus.setAes(longKey);
        });
    // Needed before the spy is created, so QSignalSpy can record the pointer argument.
    qRegisterMetaType<xml_preferences *>();
    PreferencesWindow dialog(nullptr, nullptr);
    QSignalSpy updated(&dialog, &PreferencesWindow::UpateConf);
    dialog.show();
    auto *ports = dialog.findChild<QComboBox *>("comboBox_ComPortChoice");
    // The stored port is not among the listed ones, so the box falls back to "----"; an unchanged
    // OK still keeps ttyNONE9 stored.
    QCOMPARE(ports->currentText(), QString("----")); // the stored port is not present
    QCOMPARE(dialog.findChild<QComboBox *>("comboBox_WMBUSModeChoice")->currentText(), QString("Ne"));
    QCOMPARE(dialog.findChild<QLineEdit *>("lineEdit_AESKeyInput")->text(), longKey.left(32));
    okOf(&dialog)->click();
    QCOMPARE(updated.count(), 1);
    xml_preferences saved;
    QCOMPARE(saved.wmbus.getPort(), QString("ttyNONE9"));
    QCOMPARE(saved.wmbus.getAes(), longKey);

    // Choosing "----" stores no port.
    dialog.show();
    // The index moves to the last entry first, then setCurrentText selects the "----" entry.
    ports->setCurrentIndex(ports->count() - 1);
    ports->setCurrentText("----");
    okOf(&dialog)->click();
    xml_preferences none;
    QCOMPARE(none.wmbus.getPort(), QString("----"));
    QVERIFY(!none.wmbus.isPortSet());
    QCOMPARE(updated.count(), 2);
    // The pointer sent with the second emission already reflects the cleared port.
    QCOMPARE(updated.last().at(0).value<xml_preferences *>()->wmbus.getPort(), QString("----"));
}

void DialogsTest::preferencesCancelWritesNothing()
{
    WindowFixture fixture;
    qRegisterMetaType<xml_preferences *>();
    PreferencesWindow dialog(nullptr, nullptr);
    QSignalSpy updated(&dialog, &PreferencesWindow::UpateConf);
    dialog.show();
    auto *key = dialog.findChild<QLineEdit *>("lineEdit_AESKeyInput");
    const QString stored = key->text();
    // Types into the key field; Cancel must discard the typing, both in the stored file and in the
    // field when the dialog is shown again.
    QTest::keyClicks(key, "ABC");
    dialog.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
    QCOMPARE(updated.count(), 0);
    QCOMPARE(xml_preferences().wmbus.getAes(), stored);
    dialog.show();
    QCOMPARE(key->text(), stored);
}

void DialogsTest::detectionFindsModem()
{
    WindowFixture fixture;
    FakeTolvern fake(fixture.home());
    // The run prints the whole answer but never exits on its own, so detection has to decide from
    // the output, not from an exit code.
    fake.out(ModemAnswer).runUntilKilled().install();
    fixture.writePrefs([](xml_preferences &prefs) { prefs.wmbus.setPort("----", false); });
    Dialog_dongle_detection dialog(nullptr, nullptr);
    dialog.show();
    QVERIFY(!okOf(&dialog)->isEnabled());
    // Right after show the dialog is already testing the first port, with OK disabled.
    QCOMPARE(labelText(&dialog, "label_status"), QString("Test port:----"));
    QTRY_COMPARE(labelText(&dialog, "label_status"), QString("found dongle on port: ----"));
    QVERIFY(okOf(&dialog)->isEnabled());
    const QStringList args = fake.recordedArgs();
    // The detection run passes -m to Tolvern.
    QVERIFY(args.contains("-m"));
    okOf(&dialog)->click();
    xml_preferences saved;
    QCOMPARE(saved.wmbus.getPort(), QString("----"));
}

void DialogsTest::detectionEndsWithoutModem()
{
    WindowFixture fixture;
    // A run that never answers, so only the timeouts below move detection forward.
    FakeTolvern(fixture.home()).runUntilKilled().install();
    fixture.writePrefs([](xml_preferences &prefs) { prefs.wmbus.setPort("ttyNONE9", true); });
    Dialog_dongle_detection dialog(nullptr, nullptr);
    dialog.show();
    const QStringList ports = xml_preferences().wmbus.getPortList();
    // Showing the dialog tests the list's first entry. Each DetectionTimeOut moves to the next
    // entry, so the loop starts at index 1, and one more timeout after the last entry ends the
    // search.
    for (int i = 1; i < ports.size(); ++i)
    {
        dialog.DetectionTimeOut();
        QCOMPARE(labelText(&dialog, "label_status"), "Test port:" + ports.at(i));
        QVERIFY(!okOf(&dialog)->isEnabled());
    }
    dialog.DetectionTimeOut();
    QCOMPARE(labelText(&dialog, "label_status"), QString("Dongle not found!!"));
    QVERIFY(okOf(&dialog)->isEnabled());
    // A failed search has already stored "----" before OK is pressed, and OK leaves it that way.
    QCOMPARE(xml_preferences().wmbus.getPort(), QString("----"));
    okOf(&dialog)->click();
    QCOMPARE(xml_preferences().wmbus.getPort(), QString("----"));
}

// The port given up answers just as its run is stopped: that answer is no one's, and the next port's own
// answer is still credited to it.
void DialogsTest::detectionCreditsOnlyTheAnsweringPort()
{
    WindowFixture fixture;
    const QStringList ports = xml_preferences().wmbus.getPortList();
    // At least two ports are needed, because the answer must come while the second one is being
    // tried.
    if (ports.size() < 2)
        QSKIP("no serial port on this machine to move on to");
    const QString gate = fixture.home() + "/answer-now";
    // The first run prints its first line and then answers as it is stopped. The next port's run
    // answers only after the gate file exists, so the state in between can be checked.
    FakeTolvern(fixture.home()).firstRunStopped(FirstLine, ModemAnswer, ModemAnswer, gate).install();
    fixture.writePrefs([](xml_preferences &prefs) { prefs.wmbus.setPort("----", false); });
    Dialog_dongle_detection dialog(nullptr, nullptr);
    dialog.show();
    // A QPointer turns null when the query object is deleted, which lets the test wait for the
    // stopped run to be gone.
    QPointer<tolvern_info> givenUp = queryOnceAsking(&dialog);
    QVERIFY(givenUp);
    dialog.DetectionTimeOut();
    QCOMPARE(labelText(&dialog, "label_status"), "Test port:" + ports.at(1));
    // Gone once its stopped run is over, with everything that run printed.
    QTRY_VERIFY_WITH_TIMEOUT(givenUp.isNull(), 10000);
    QCOMPARE(labelText(&dialog, "label_status"), "Test port:" + ports.at(1));
    QVERIFY(!okOf(&dialog)->isEnabled());
    // Creating the gate file lets the second port's run print its answer.
    QFile(gate).open(QIODevice::WriteOnly);
    QTRY_COMPARE_WITH_TIMEOUT(labelText(&dialog, "label_status"), "found dongle on port: " + ports.at(1), 10000);
    okOf(&dialog)->click();
    QCOMPARE(xml_preferences().wmbus.getPort(), ports.at(1));
}

// Every port given up answers as it is stopped, the last one too: none is found, none is saved.
void DialogsTest::detectionGivenUpPortsAnswerInVain()
{
    WindowFixture fixture;
    // Every run prints its first line and answers with the full modem answer only when terminated,
    // exiting 0.
    FakeTolvern(fixture.home()).untilTerminated(ModemAnswer, 0).out(FirstLine).install();
    fixture.writePrefs([](xml_preferences &prefs) { prefs.wmbus.setPort("ttyNONE9", true); });
    Dialog_dongle_detection dialog(nullptr, nullptr);
    dialog.show();
    const QStringList ports = xml_preferences().wmbus.getPortList();
    for (int i = 0; i < ports.size(); ++i)
    {
        // Each port gets a new query object, which this waits for before stopping it.
        QPointer<tolvern_info> givenUp = queryOnceAsking(&dialog);
        QVERIFY(givenUp);
        dialog.DetectionTimeOut();
        // Checking the label only after the stopped query is gone shows that its late answer
        // changed nothing.
        QTRY_VERIFY_WITH_TIMEOUT(givenUp.isNull(), 10000);
        QCOMPARE(labelText(&dialog, "label_status"),
                 i + 1 < ports.size() ? "Test port:" + ports.at(i + 1) : QString("Dongle not found!!"));
    }
    QVERIFY(okOf(&dialog)->isEnabled());
    okOf(&dialog)->click();
    QCOMPARE(xml_preferences().wmbus.getPort(), QString("----"));
}

void DialogsTest::detectionLetsGoOfItsRunHoweverClosed_data()
{
    QTest::addColumn<QString>("how");
    // Four rows, one for each way out of the dialog; fixture.leaveDialog handles the two that are
    // not buttons.
    for (const char *how : {"OK", "Cancel", "Escape", "close control"})
        QTest::newRow(how) << QString(how);
}

// However the detection is closed, the port it tries is given up at once and no other is tried.
void DialogsTest::detectionLetsGoOfItsRunHoweverClosed()
{
    QFETCH(QString, how);
    WindowFixture fixture;
    FakeTolvern fake(fixture.home());
    // Only the OK row needs the full answer, because OK is enabled only once a modem is found.
    fake.recordingSignals().out(how == "OK" ? ModemAnswer : FirstLine).install();
    fixture.writePrefs([](xml_preferences &prefs) { prefs.wmbus.setPort("----", false); });
    Dialog_dongle_detection dialog(nullptr, nullptr);
    dialog.show();
    // The signals file appearing shows that the run has started and is recording the signals it
    // receives.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(fake.signalsFile()), 10000);
    QPointer<tolvern_info> run = dialog.findChild<tolvern_info *>();
    QVERIFY(run);
    if (how == "OK")
    {
        QTRY_VERIFY_WITH_TIMEOUT(okOf(&dialog)->isEnabled(), 10000);
        okOf(&dialog)->click();
    }
    else if (how == "Cancel")
        dialog.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
    else
        fixture.leaveDialog(&dialog, how);
    QVERIFY(!dialog.isVisible());
    // Exactly one SIGTERM: the run is stopped by termination alone, whichever way the dialog
    // closed.
    QTRY_COMPARE_WITH_TIMEOUT(fake.receivedSignals(), QStringList{"TERM"}, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(run.isNull(), 10000);
    // No run is still being stopped, so a following job has nothing to wait for.
    QVERIFY(!tolvern_process::anyRunStopping());
    QCOMPARE(labelText(&dialog, "label_status"),
             how == "OK" ? QString("found dongle on port: ----") : QString("Test port:----"));
    QCOMPARE(fixture.messages.size(), 0);
}

void DialogsTest::aboutShowsVersions()
{
    // The expected strings put the high byte before the dot and the low byte after it: 258 is
    // 0x0102 giving 1.2, and 266 is 0x010A giving 1.10.
    QCOMPARE(Dialog_about::versionToString(258), QString("1.2"));
    QCOMPARE(Dialog_about::versionToString(266), QString("1.10"));
    QCOMPARE(Dialog_about::versionToString(0), QString("0.0"));
    WindowFixture fixture;
    fixture.writePrefs([](xml_preferences &prefs) { prefs.wmbus.setPort("ttyUSB7", true); });
    FakeTolvern fake(fixture.home());
    fake.out(ModemAnswer).runUntilKilled().install();
    Dialog_about dialog(nullptr, nullptr);
    dialog.show();
    // Shown at once, without a modem answer; the modem fields wait for the query.
    QCOMPARE(labelText(&dialog, "label_HLVTB_Version"), QString("1.2"));
    QTRY_COMPARE(labelText(&dialog, "label_DongleFirmwareVersion"), QString("1.4"));
    QCOMPARE(labelText(&dialog, "label_DongleHardwareVersion"), QString("2.0"));
    QCOMPARE(labelText(&dialog, "label_TOLVERN_Version"), QString("1.10"));
    QCOMPARE(labelText(&dialog, "label_DongleRadioId"), QString("0102030405060708"));
    // The stored port name reaches Tolvern with /dev/ in front.
    QVERIFY(fake.recordedArgs().contains("/dev/ttyUSB7"));
    // Showing again asks again, on the port now stored.
    dialog.hide();
    fixture.writePrefs([](xml_preferences &prefs) { prefs.wmbus.setPort("ttyUSB8", true); });
    dialog.show();
    // Showing again clears the fields back to "..." before the new answer arrives.
    QCOMPARE(labelText(&dialog, "label_DongleFirmwareVersion"), QString("..."));
    QTRY_VERIFY(fake.recordedArgs().contains("/dev/ttyUSB8"));
    dialog.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
}

void DialogsTest::aboutWithoutPortOrRecord()
{
    WindowFixture fixture;
    fixture.writePrefs([](xml_preferences &prefs) { prefs.wmbus.setPort("----", false); });
    FakeTolvern fake(fixture.home());
    // Installed without runUntilKilled, but with no port set no run should start at all.
    fake.out(ModemAnswer).install();
    Dialog_about dialog(nullptr, nullptr);
    dialog.show();
    // Gives a run time to start, so the missing args file shows that none did.
    QTest::qWait(300);
    QCOMPARE(labelText(&dialog, "label_TOLVERN_Version"), QString("..."));
    QVERIFY(!QFile::exists(fake.argsFile()));
    // A null result hides the dialog and raises exactly one failure message.
    dialog.UpdateAboutInfo(nullptr);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(fixture.countMessages("Tolvern command execution failed"), 1);
}

// OK with the query still asking: the dialog closes without waiting for the run's end, the answer printed as
// the run stops shows nowhere, and the next showing gets its own answer.
void DialogsTest::aboutLetsGoOfItsQueryAtOnce()
{
    WindowFixture fixture;
    fixture.writePrefs([](xml_preferences &prefs) { prefs.wmbus.setPort("ttyUSB7", true); });
    // The first run prints its first line and prints the other answer as it is stopped; later runs
    // print the full answer.
    FakeTolvern(fixture.home()).firstRunStopped(FirstLine, OtherAnswer, ModemAnswer).install();
    Dialog_about dialog(nullptr, nullptr);
    dialog.show();
    QPointer<tolvern_info> query = queryOnceAsking(&dialog);
    QVERIFY(query);
    okOf(&dialog)->click();
    QVERIFY(!dialog.isVisible());
    QVERIFY(query); // let go of, not waited for
    QTRY_VERIFY_WITH_TIMEOUT(query.isNull(), 10000);
    // The other answer's 9.9 values appear nowhere, and the labels keep their placeholder.
    QCOMPARE(labelText(&dialog, "label_DongleFirmwareVersion"), QString("..."));
    QCOMPARE(labelText(&dialog, "label_DongleHardwareVersion"), QString("..."));
    dialog.show();
    // Showing again starts a new run, whose own answer fills the labels.
    QTRY_COMPARE_WITH_TIMEOUT(labelText(&dialog, "label_DongleFirmwareVersion"), QString("1.4"), 10000);
    QCOMPARE(labelText(&dialog, "label_DongleHardwareVersion"), QString("2.0"));
    QCOMPARE(fixture.messages.size(), 0);
}

void DialogsTest::aboutLetsGoOfItsQueryHoweverClosed_data()
{
    QTest::addColumn<QString>("how");
    // Adds closing the main window to the ways tried on the detection dialog.
    for (const char *how : {"OK", "Cancel", "Escape", "close control", "main window closing"})
        QTest::newRow(how) << QString(how);
}

// However the box goes, its query is stopped at once, as by its buttons: the stand-in gets its SIGTERM, the run
// ends, and no run is left for the next job to wait for. A query let go of this way raises no box.
void DialogsTest::aboutLetsGoOfItsQueryHoweverClosed()
{
    QFETCH(QString, how);
    WindowFixture fixture;
    // A device given by its path stays chosen while it exists, so that the window asks no question.
    const QString port = fixture.home() + "/ttyMODEM";
    // An ordinary file stands at the stored device path, so the path exists for as long as the
    // test runs.
    QFile(port).open(QIODevice::WriteOnly);
    fixture.writePrefs([&port](xml_preferences &prefs) { prefs.wmbus.setPort(port, true); });
    FakeTolvern fake(fixture.home());
    fake.recordingSignals().out(FirstLine).install();
    // The About dialog is opened through the window, so the window's closing is one of the ways
    // out.
    MainWindow *window = fixture.makeWindow();
    QPointer<tolvern_info> query;
    bool closed = false;
    // The callback runs while the modal dialog is shown, inside on_actionAbout_triggered, which
    // returns only once the dialog is no longer shown.
    whenModalShown(
        [&](QWidget *dialog)
        {
            (void)QTest::qWaitFor([&fake] { return QFile::exists(fake.signalsFile()); }, 10000);
            query = dialog->findChild<tolvern_info *>();
            if (how == "OK" || how == "Cancel")
                dialog->findChild<QDialogButtonBox *>("buttonBox")
                    ->button(how == "OK" ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)
                    ->click();
            else
                fixture.leaveDialog(dialog, how);
            closed = !dialog->isVisible();
            if (!closed)
                dialog->hide(); // for the test's own end
        });
    window->on_actionAbout_triggered();
    QVERIFY(closed);
    QVERIFY(query);
    QTRY_COMPARE_WITH_TIMEOUT(fake.receivedSignals(), QStringList{"TERM"}, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(query.isNull(), 10000);
    QVERIFY(!tolvern_process::anyRunStopping());
    QCOMPARE(fixture.messages.size(), 0);
}

// The flashing button stops the query, which takes a while to end: the tool starts only once it has.
void DialogsTest::flashWaitsForTheStoppedQuery()
{
    WindowFixture fixture;
    fixture.writePrefs([](xml_preferences &prefs) { prefs.wmbus.setPort("ttyUSB7", true); });
    const QString released = fixture.home() + "/released";
    // When terminated, the run waits half a second, then creates the released file and exits 0, so
    // its stop takes noticeable time.
    FakeTolvern(fixture.home())
        .untilTerminated("", 0)
        .shell("trap \"sleep 0.5; : > '" + released + "'; exit 0\" TERM")
        .out(FirstLine)
        .install();
    FlashTool tool(fixture.home());
    // The tool reports progress only if the stopped query had ended before the tool started;
    // otherwise the flash does not succeed.
    tool.script("[ -e '" + released.toUtf8() + "' ] && echo 'block verifying at 200'");
    const QString hex = tool.hexFile(20);
    Dialog_about dialog(nullptr, nullptr);
    dialog.show();
    QPointer<tolvern_info> query = queryOnceAsking(&dialog);
    QVERIFY(query);
    QString status;
    whenModalShown(
        [&status, hex](QWidget *shown)
        {
            // Other modal dialogs are ignored; only the flashing dialog is driven.
            auto *flashing = qobject_cast<FlashDongle *>(shown);
            if (!flashing)
                return;
            status = flash(*flashing, hex);
            flashing->on_pushButtonExit_clicked();
        });
    dialog.on_pushButton_dongle_Firmwareupdate_clicked();
    QCOMPARE(status, QString("Dongle firmware updated: success"));
    // The query was already destroyed by the time the flashing dialog had run.
    QVERIFY(query.isNull());
    dialog.hide();
}

void DialogsTest::flashTotals()
{
    WindowFixture fixture;
    FlashTool tool(fixture.home());
    // 1700 lines give 100; 16 lines and a missing file both give 235.
    QCOMPARE(FlashDongle::totalFor(tool.hexFile(1700)), 100);
    QCOMPARE(FlashDongle::totalFor(tool.hexFile(16)), 235);
    QCOMPARE(FlashDongle::totalFor(fixture.home() + "/missing.hex"), 235);
    // The port name COM3 gives 3 and "----" gives "-"; the file name is quoted, so a name with a
    // space stays one argument.
    QCOMPARE(FlashDongle::toolArguments("COM3", "a b.hex"), QString(" 3 \"a b.hex\""));
    QCOMPARE(FlashDongle::toolArguments("----", "x.hex"), QString(" - \"x.hex\""));
    bool present = false;
    // Two blanks before "at" still parse, while a number that is not one gives 0 with present
    // false.
    QCOMPARE(FlashDongle::progressCount("verifying  at 51", &present), 51);
    QVERIFY(present);
    QCOMPARE(FlashDongle::progressCount("verifying at x", &present), 0);
    QVERIFY(!present);
}

void DialogsTest::flashRuns()
{
    WindowFixture fixture;
    FlashTool tool(fixture.home());
    xml_preferences prefs;
    // With COM12 the tool is called with 12, as the recorded arguments show below.
    prefs.wmbus.setPort("COM12", true);
    FlashDongle dialog(nullptr, &prefs, nullptr);
    const QString hex = tool.hexFile(1700); // total 100
    auto *write = dialog.findChild<QProgressBar *>("progressBarWrite");
    auto *verify = dialog.findChild<QProgressBar *>("progressBarVerify");

    // Lines that are not progress, such as "x y", are ignored.
    tool.script("echo ERASING\necho 'block downloading at 40'\necho 'block verifying at 51'\necho 'x y'\n"
                "echo 'block downloading at 999'");
    QCOMPARE(flash(dialog, hex), QString("Dongle firmware updated: success"));
    QCOMPARE(tool.args(), "12 " + hex);
    QCOMPARE(write->value(), 40); // 999 % lies outside the bar
    QCOMPARE(verify->value(), 51);

    // A line on standard error becomes the failure reason in brackets.
    tool.script("echo 'block verifying at 50'\necho 'oops' >&2");
    QCOMPARE(flash(dialog, hex), QString("Dongle firmware updated: failed (oops)"));
    QCOMPARE(verify->value(), 50);

    // A failure line: its text, blanks reduced and "[KO]" taken out, is the reason; a line with both words
    // counts as progress only.
    tool.script("echo 'block downloading at 10 KO'\necho '[KO]   write   error'\nsleep 5");
    // The reason is the failure line with "[KO]" taken out and blank runs reduced: "[KO]   write
    // error" becomes " write error".
    QCOMPARE(flash(dialog, hex), QString("Dongle firmware updated: failed ( write error)"));
    QCOMPARE(write->value(), 10);

    // No error text this time: the last one stays.
    tool.script("echo VERIFYING");
    // VERIFYING without a verify count does not end in success, and the previous reason stays in
    // the status.
    QCOMPARE(flash(dialog, hex), QString("Dongle firmware updated: failed ( write error)"));

    dialog.hide();
    // Showing again clears the status and enables only the write bar.
    dialog.show();
    QCOMPARE(labelText(&dialog, "labelStatus"), QString());
    QVERIFY(!verify->isEnabled());
    QVERIFY(write->isEnabled());
}

void DialogsTest::flashToolMissingOrNotStarted()
{
    WindowFixture fixture;
    FlashTool tool(fixture.home());
    xml_preferences prefs;
    FlashDongle dialog(nullptr, &prefs, nullptr);
    dialog.show();
    dialog.on_pushButtonStart_clicked();
    // Start without a script gives a single message naming the relative tool path.
    QCOMPARE(fixture.countMessages("flasher tool not found: STFL/EraseFlashVerify.bat"), 1);
    // A tool that exists but cannot be run gives the buttons back.
    tool.script("echo never");
    // Removing execute permission makes the tool fail to start, and the dialog must still
    // re-enable Exit and report a failure.
    QFile::setPermissions("STFL/EraseFlashVerify.bat", QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(flash(dialog, tool.hexFile(20)).startsWith("Dongle firmware updated: failed ("));
}

void DialogsTest::flashHoldsTheModemUntilTheToolEnds()
{
    WindowFixture fixture;
    // Without its own full answer, the About dialog's query after the flash would fail.
    FakeTolvern(fixture.home()).out(ModemAnswer).install(); // the about dialog asks again after the flash
    FlashTool tool(fixture.home());
    tool.script("echo ERASING\nsleep 1\necho 'block verifying at 200'");
    MainWindow *window = fixture.makeWindow();
    // The flashing dialog belongs to the window's About dialog, so the window's busy state covers
    // it.
    FlashDongle *flash = window->aboutDlg()->flashDialog();
    flash->show();
    flash->findChild<QLineEdit *>("lineEdit")->setText(tool.hexFile(20));
    flash->on_pushButtonStart_clicked();
    // The script's ERASING line turns into this status while the tool keeps running for one more
    // second.
    QTRY_COMPARE(labelText(flash, "labelStatus"), QString("Erasing ..."));
    // Neither Escape nor the window's close button leaves the dialog while the tool runs.
    QTest::keyClick(flash, Qt::Key_Escape);
    QVERIFY(flash->isVisible());
    // close() returns false, so the dialog refused to close.
    QVERIFY(!flash->close());
    QVERIFY(flash->isVisible());
    QVERIFY(window->isBusy());
    // While the tool runs, both a capture and the About dialog are refused with a message each.
    window->on_pushButton_SniffStart_clicked();
    QCOMPARE(fixture.countMessages("Dongle already in use "), 1);
    window->on_actionAbout_triggered();
    QCOMPARE(fixture.countMessages("Dongle in use , please stop current action"), 1);

    auto *exit = flash->findChild<QPushButton *>("pushButtonExit");
    // Exit comes back once the tool ends, and that ending clears the window's busy state.
    QTRY_VERIFY_WITH_TIMEOUT(exit->isEnabled(), 10000);
    QCOMPARE(labelText(flash, "labelStatus"), QString("Dongle firmware updated: success"));
    QVERIFY(!window->isBusy());
    // With the tool gone, Escape closes the dialog again.
    QTest::keyClick(flash, Qt::Key_Escape);
    QVERIFY(!flash->isVisible());
}

// Creates the application object and runs every private slot of DialogsTest in order.
QTEST_MAIN(DialogsTest)
#include "tst_dialogs.moc"
