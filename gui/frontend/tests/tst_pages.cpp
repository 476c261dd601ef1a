// The firmware-update page and the radio-test page with its installation files.
#include "Dialog_DongleOperation.h"
#include "FakeTolvern.h"
#include "MainWindow.h"
#include "WindowFixture.h"
#include "ui_MainWindow.h"
#include "xml_preferences.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace
{
// Writes an image of size bytes, all one repeated byte, to image.bin in dir and returns its path.
// Every call reuses that one name, and Truncate lets a later image replace an earlier one. The
// file is closed when the QFile goes out of scope, before the path reaches the page.
QString firmwareImage(const QString &dir, int size)
{
    const QString path = dir + "/image.bin";
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QByteArray(size, '\x5a'));
    return path;
}

// Finds the row whose first column reads id, so checks don't depend on the table's order. A row
// without an item in that column is skipped, and -1 comes back when no row matches.
int rowOfId(QTableWidget *table, const QString &id)
{
    for (int row = 0; row < table->rowCount(); ++row)
    {
        if (table->item(row, 0) && table->item(row, 0)->text() == id)
            return row;
    }
    return -1;
}

QString cell(QTableWidget *table, int row, int column)
{
    return table->item(row, column) ? table->item(row, column)->text() : QString("<none>");
}

// Builds one radio-test answer. uid defaults to "12345678" so the averaging tests can show that a
// later answer's uid doesn't replace the one a row already keeps.
RadioTestFrame_t answer(const QString &id, int uplink, int downlink, const QString &uid = "12345678")
{
    RadioTestFrame_t frame;
    frame.id = id;
    frame.uid = uid;
    frame.uplinkRssi = uplink;
    frame.downlinkRssi = downlink;
    return frame;
}
} // namespace

// QTest runs each private slot below as one case, calling the matching _data slot first to fill
// its rows. Every case builds its own WindowFixture, so preferences, chosen files and fake Tolvern
// runs don't carry over between cases.
class PagesTest : public QObject
{
    Q_OBJECT
private slots:
    void chooseFirmwareFile();
    void updateRunsToSuccess();
    void updateProgressAndCancel();
    void cancelledUpdateSaysNothingMore();
    void updateFailures();
    void reportClosesOnlyTheActiveDialog();
    void rssiText_data();
    void rssiText();
    void radioTestRunsAndCounts();
    void radioTestRefusedWhileBusy();
    void answersAverageAndKeepTheirRows();
    void answersWithoutSignalStrength();
    void locationEditAndClear();
    void installationFileRoundTrip();
    void reopenedFileAndNewRunsAddUp();
    void installationFileFailures_data();
    void installationFileFailures();
};

void PagesTest::chooseFirmwareFile()
{
    WindowFixture fixture;
    MainWindow *window = fixture.makeWindow();
    Ui_MainWindow *ui = window->form();
    // A path that doesn't exist is refused: the log says so and Start stays off. The next pick, a
    // real 300-byte image, enables Start, leaves the update's Cancel off and sets the transfer
    // bar's maximum to the file size.
    fixture.chosenFiles << fixture.home() + "/missing.bin";
    window->on_toolButton_FirmwareFile_clicked();
    QVERIFY(fixture.logText().contains("File not found"));
    QVERIFY(!ui->pushButton_StartUpdate->isEnabled());
    fixture.chosenFiles << firmwareImage(fixture.home(), 300);
    window->on_toolButton_FirmwareFile_clicked();
    QCOMPARE(fixture.fileCaptions.last(), QString("Open firmware File"));
    QVERIFY(ui->pushButton_StartUpdate->isEnabled());
    QVERIFY(!ui->pushButton_cancel_update->isEnabled());
    QCOMPARE(ui->progressBar_FileTransfer->maximum(), 300);
    // The chosen path is stored in the preferences, which the second window built from the same
    // fixture reads back.
    QCOMPARE(window->preferences()->gui.getFirmwareFile(), fixture.home() + "/image.bin");
    window->close();
    // The next start shows the file but waits for it to be chosen again.
    MainWindow *again = fixture.makeWindow();
    QCOMPARE(again->form()->lineEdit_FirmwareFile->text(), fixture.home() + "/image.bin");
    QVERIFY(!again->form()->pushButton_StartUpdate->isEnabled());
}

void PagesTest::updateRunsToSuccess()
{
    WindowFixture fixture;
    FakeTolvern fake(fixture.home());
    // The fake reports the connection, a first block, the whole image and status 0 in paced steps,
    // then stays alive until killed. The run therefore ends only when the page stops it after the
    // final status.
    fake.out("Got address a1b2c3d4e5f60107\n")
        .pause(200)
        .out("Sent 100 bytes\n")
        .pause(100)
        .out("Firmware with 300 bytes sent\n")
        .pause(100)
        .out("Update status: 0\n")
        .runUntilKilled()
        .install();
    MainWindow *window = fixture.makeWindow();
    fixture.chosenFiles << firmwareImage(fixture.home(), 300);
    window->on_toolButton_FirmwareFile_clicked();
    window->on_pushButton_StartUpdate_clicked(); // the first report closes the dialog
    // Status 0 gives a Plain box reading success, not a Critical one.
    QTRY_COMPARE(fixture.messages.size(), 1);
    QCOMPARE(fixture.messages.first().kind, UserMessage::Kind::Plain);
    QCOMPARE(fixture.messages.first().text, QString("Firmware update status for module idd4c3b2a1\nsuccess"));
    // The image path reaches Tolvern as the argument right after -u.
    const QStringList args = fake.recordedArgs();
    QCOMPARE(args.at(args.indexOf("-u") + 1), fixture.home() + "/image.bin");
    QVERIFY(!window->isBusy());
    QVERIFY(window->form()->pushButton_StartUpdate->isEnabled());
    QVERIFY(!window->form()->pushButton_cancel_update->isEnabled());
    // After success the page is free again: Start back on, Cancel off, and the last status line
    // kept in its label.
    QCOMPARE(window->form()->label_updateStatus->text(), QString("Update status: 0"));
}

void PagesTest::updateProgressAndCancel()
{
    WindowFixture fixture;
    // The fake only reports the connection and then waits, so every progress step below is driven
    // by calling the page's slots directly, not by Tolvern output.
    FakeTolvern(fixture.home()).out("Got address a1b2c3d4e5f60107\n").runUntilKilled().install();
    MainWindow *window = fixture.makeWindow();
    Ui_MainWindow *ui = window->form();
    fixture.chosenFiles << firmwareImage(fixture.home(), 300);
    window->on_toolButton_FirmwareFile_clicked();
    bool closedByReport = false;
    whenModalShown(
        [&](QWidget *dialog)
        {
            auto *label = dialog->findChild<QLabel *>("label_moduleActivation");
            (void)QTest::qWaitFor([label] { return label->text().startsWith("Connected with: "); }, 5000);
            // A transfer report while the dialog is in front closes it. closedByReport records
            // this from inside the modal callback, while the dialog can still be inspected.
            window->on_UpdatePacketSent(120);
            closedByReport = !dialog->isVisible();
        });
    window->on_pushButton_StartUpdate_clicked();
    QVERIFY(closedByReport);
    QVERIFY(window->isBusy());
    QCOMPARE(ui->progressBar_FileTransfer->value(), 120);
    QCOMPARE(ui->label_updateModuleId->text(), QString("Firmware update for module: d4c3b2a1"));
    window->on_UpdatePacketSent(-1); // the whole image: the bootloader phase
    QCOMPARE(ui->progressBar_FileTransfer->value(), 300);
    // Each UpdateTimer call advances the bootloader bar by one: two ticks give 2. A new packet
    // report restarts the phase, so one more tick gives 1.
    window->UpdateTimer();
    window->UpdateTimer();
    QCOMPARE(ui->progressBar_BootLoader->value(), 2);
    window->on_UpdatePacketSent(300); // starts the phase again
    window->UpdateTimer();
    QCOMPARE(ui->progressBar_BootLoader->value(), 1);
    // Another file chosen meanwhile keeps the update's Cancel.
    fixture.chosenFiles << firmwareImage(fixture.home(), 500);
    // The new 500-byte image overwrites image.bin under the running update. The page keeps Cancel
    // on and Start off until that update ends.
    window->on_toolButton_FirmwareFile_clicked();
    QVERIFY(ui->pushButton_cancel_update->isEnabled());
    QVERIFY(!ui->pushButton_StartUpdate->isEnabled());

    // Cancelling resets the bootloader bar to 0, clears the module label and frees the page. The
    // 300 ms wait gives the stopped run time to end, so a late box would be caught.
    window->on_pushButton_cancel_update_clicked();
    QVERIFY(!window->isBusy());
    QCOMPARE(ui->progressBar_BootLoader->value(), 0);
    QVERIFY(!ui->pushButton_cancel_update->isEnabled());
    QCOMPARE(ui->label_updateModuleId->text(), QString());
    QTest::qWait(300);
    QVERIFY(fixture.messages.isEmpty()); // a stopped run reports no exit code
}

// What a cancelled update's run still prints while it ends reaches neither the page nor the dialog.
void PagesTest::cancelledUpdateSaysNothingMore()
{
    WindowFixture fixture;
    // The run prints one address at once. Only when asked to terminate does it print a second
    // address, a transfer report and status 0, then end with 1, so all of that arrives after the
    // cancel.
    FakeTolvern(fixture.home())
        .out("Got address a1b2c3d4e5f60107\n")
        .untilTerminated("Got address 1122334455667788\nSent 100 bytes\nUpdate status: 0\n", 1)
        .install();
    MainWindow *window = fixture.makeWindow();
    fixture.chosenFiles << firmwareImage(fixture.home(), 300);
    window->on_toolButton_FirmwareFile_clicked();
    whenModalShown(
        [](QWidget *dialog)
        {
            auto *label = dialog->findChild<QLabel *>("label_moduleActivation");
            (void)QTest::qWaitFor([label] { return label->text().startsWith("Connected with: "); }, 5000);
            dialog->findChild<QPushButton *>("pushButton_Cancel")->click();
        });
    window->on_pushButton_StartUpdate_clicked();
    QVERIFY(!window->isBusy());
    // Waiting for the end-of-exec log line makes sure the terminate output has been read before
    // the checks. The dialog must keep the first module id, the bar must stay at 0 and no box may
    // appear.
    QTRY_VERIFY(fixture.logText().contains("end of exec of command: 1"));
    QCOMPARE(window->operationDlg()->getModuleId(), QString("d4c3b2a1"));
    QCOMPARE(window->form()->progressBar_FileTransfer->value(), 0);
    QVERIFY(fixture.messages.isEmpty());
}

void PagesTest::updateFailures()
{
    // The three rounds share one window and one image, so the message list grows by one per round:
    // 1, then 2, then 3.
    WindowFixture fixture;
    MainWindow *window = fixture.makeWindow();
    fixture.chosenFiles << firmwareImage(fixture.home(), 300);
    window->on_toolButton_FirmwareFile_clicked();

    // No module: Tolvern ends with 1 while the dialog waits.
    FakeTolvern(fixture.home()).out("No initial frame received!\n").exitCode(1).install();
    // The callback keeps the modal dialog open until the failure box has been shown, then closes
    // it so on_pushButton_StartUpdate_clicked returns.
    whenModalShown(
        [&](QWidget *dialog)
        {
            (void)QTest::qWaitFor([&] { return !fixture.messages.isEmpty(); }, 5000);
            dialog->close();
        });
    window->on_pushButton_StartUpdate_clicked();
    QCOMPARE(fixture.countMessages(" Error while executing tolvern command:\n error code = 1"), 1);
    QVERIFY(!window->isBusy());

    // The module refuses the image. Its first report comes once the dialog is in front, as a module's does
    // (the offscreen platform does not activate a window shown a second time by itself).
    FakeTolvern(fixture.home()).pause(500).out("Sent 300\nUpdate status: 3\n").runUntilKilled().install();
    // setActiveWindow puts the dialog in front. The fake's 500 ms pause makes its report arrive
    // after that, so the report can close the dialog.
    whenModalShown([](QWidget *dialog) { QApplication::setActiveWindow(dialog); });
    window->on_pushButton_StartUpdate_clicked();
    QTRY_COMPARE(fixture.messages.size(), 2);
    QCOMPARE(fixture.messages.last().title, QString("error"));
    QVERIFY(fixture.messages.last().text.endsWith("\nerror (code: 3 )"));

    // Silence, once the page has sent the dialog away as at a transfer report.
    FakeTolvern(fixture.home()).runUntilKilled().install();
    // dismiss sends the dialog away as a transfer report would. UpdateCliTimeOut is then called
    // directly instead of waiting for the page's timer.
    whenModalShown([](QWidget *dialog) { qobject_cast<Dialog_DongleOperation *>(dialog)->dismiss(); });
    window->on_pushButton_StartUpdate_clicked();
    window->UpdateCliTimeOut();
    QCOMPARE(fixture.countMessages("Communication time out"), 1);
    QVERIFY(!window->isBusy());
    // The wait lets the silent run end. The count stays at 3, so ending that run adds no box after
    // the time-out's.
    QTest::qWait(300);
    QCOMPARE(fixture.messages.size(), 3);
}

void PagesTest::reportClosesOnlyTheActiveDialog()
{
    WindowFixture fixture;
    // The fake never prints, so the only reports are the two injected by hand. The update's Cancel
    // at the end is what stops the run.
    FakeTolvern(fixture.home()).runUntilKilled().install();
    MainWindow *window = fixture.makeWindow();
    fixture.chosenFiles << firmwareImage(fixture.home(), 300);
    window->on_toolButton_FirmwareFile_clicked();
    bool openBehind = false;
    bool closedInFront = false;
    whenModalShown(
        [&](QWidget *dialog)
        {
            // The user is in another program: the dialog waits for them.
            QApplication::setActiveWindow(nullptr);
            // With no active window, the report at 100 leaves the dialog open. Once the dialog is
            // active, the report at 120 closes it. The final close runs only if that didn't
            // happen, so the modal call returns either way.
            window->on_UpdatePacketSent(100);
            openBehind = dialog->isVisible();
            QApplication::setActiveWindow(dialog);
            window->on_UpdatePacketSent(120);
            closedInFront = !dialog->isVisible();
            if (dialog->isVisible())
                dialog->close();
        });
    window->on_pushButton_StartUpdate_clicked();
    QVERIFY(openBehind);
    QVERIFY(closedInFront);
    // The bar follows both reports, though only the second one closed the dialog.
    QCOMPARE(window->form()->progressBar_FileTransfer->value(), 120);
    window->on_pushButton_cancel_update_clicked();
}

void PagesTest::rssiText_data()
{
    // The rows pin both ends of the percentage scale, 0 giving 100% and 127 giving 0%. They also
    // cover 60, shown as 52%, and the NoRssi marker, which shows as a bare "-".
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("60") << 60 << "52%  |  -60dBm";
    QTest::newRow("0") << 0 << "100%  |  -0dBm";
    QTest::newRow("127") << 127 << "0%  |  -127dBm";
    QTest::newRow("no signal strength") << int(RadioTestFrame_t::NoRssi) << "-";
}

void PagesTest::rssiText()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    QCOMPARE(MainWindow::rssiText(value), text);
}

void PagesTest::radioTestRunsAndCounts()
{
    WindowFixture fixture;
    // A one-second radio test keeps each run short. The bar format shows "%vs/1s" before the start
    // and "%vs/2s" once two runs are asked for: the span is runs times duration.
    fixture.writePrefs([](xml_preferences &prefs) { prefs.gui.setRadioTestDuration(1); });
    // Every run hears concentrator A once and B twice.
    FakeTolvern(fixture.home())
        .out(concentrator("00000A0A", "78", 122, "305419896"))
        .pause(100)
        .out(concentrator("00000B0B", "64", 100, "1") + concentrator("00000B0B", "64", 100, "2"))
        .runUntilKilled()
        .install();
    MainWindow *window = fixture.makeWindow();
    Ui_MainWindow *ui = window->form();
    QCOMPARE(ui->progressBar_Installation->format(), QString("%vs/1s"));
    ui->lineEdit_LocationName->setText("Cellar");
    QVERIFY(ui->pushButton_InstallationStart->isEnabled());
    ui->spinBoxRadioTestCount->setValue(2);
    window->on_pushButton_InstallationStart_clicked();
    // While the runs go on, the page is busy and Clear is off. Both come back once the Information
    // box titled "end " says the test is done.
    QVERIFY(window->isBusy());
    QCOMPARE(ui->progressBar_Installation->format(), QString("%vs/2s"));
    QVERIFY(!ui->pushButton_InstallationClear->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(fixture.countMessages("   Test done  ") == 1, 10000);
    QCOMPARE(fixture.messages.last().title, QString("end "));
    QCOMPARE(fixture.messages.last().kind, UserMessage::Kind::Information);
    QVERIFY(!window->isBusy());
    QVERIFY(ui->pushButton_InstallationClear->isEnabled());
    // The run count chosen in the spin box is stored in the preferences.
    QCOMPARE(window->preferences()->gui.getRadioTestCount(), 2);

    QTableWidget *table = ui->tableWidget_installation;
    // Columns 2 and 3 show rssiText, while Qt::UserRole keeps the averaged number behind it.
    // Column 4 reads answers over runs: A, heard once a run in 2 runs, shows 2/2; B, heard twice a
    // run, shows 4/2.
    QCOMPARE(table->rowCount(), 2);
    const int a = rowOfId(table, "00000A0A");
    QCOMPARE(cell(table, a, 1), QString("12345678"));
    QCOMPARE(cell(table, a, 2), QString("52%  |  -60dBm"));
    QCOMPARE(table->item(a, 2)->data(Qt::UserRole).toInt(), 60);
    QCOMPARE(table->item(a, 3)->data(Qt::UserRole).toInt(), 61);
    QCOMPARE(cell(table, a, 4), QString("2/2"));
    const int b = rowOfId(table, "00000B0B");
    QCOMPARE(cell(table, b, 1), QString("1")); // the first answer's Uid stays, without leading zeros
    QCOMPARE(cell(table, b, 4), QString("4/2"));
}

void PagesTest::radioTestRefusedWhileBusy()
{
    WindowFixture fixture;
    FakeTolvern(fixture.home()).runUntilKilled().install();
    MainWindow *window = fixture.makeWindow();
    // The running capture holds the dongle. Starting the radio test therefore shows the "Dongle
    // already in use " box, keeps its progress bar off and starts no run. Stopping the capture at
    // the end lets the endless fake finish.
    window->on_pushButton_SniffStart_clicked();
    window->form()->lineEdit_LocationName->setText("Attic");
    window->on_pushButton_InstallationStart_clicked();
    QCOMPARE(fixture.countMessages("Dongle already in use "), 1);
    QVERIFY(!window->form()->progressBar_Installation->isEnabled());
    QCOMPARE(window->startedRuns(), 0);
    window->on_pushButton_SniffStop_clicked();
}

void PagesTest::answersAverageAndKeepTheirRows()
{
    WindowFixture fixture;
    MainWindow *window = fixture.makeWindow();
    QTableWidget *table = window->form()->tableWidget_installation;
    // With the table sorted by id, a new row can land above an existing one, so rows are found by
    // id rather than by position.
    table->sortItems(0, Qt::AscendingOrder);
    window->GetNewAnswer(answer("00000B0B", 60, 70, "B-uid"));
    window->GetNewAnswer(answer("00000A0A", 40, 50, "A-uid")); // sorts before the first
    // This second B answer carries the default uid, yet B keeps "B-uid": a row's uid comes from
    // its first answer.
    window->GetNewAnswer(answer("00000B0B", 61, 80));
    const int a = rowOfId(table, "00000A0A");
    const int b = rowOfId(table, "00000B0B");
    QCOMPARE(cell(table, a, 1), QString("A-uid"));
    QCOMPARE(cell(table, a, 2), MainWindow::rssiText(40));
    QCOMPARE(cell(table, b, 1), QString("B-uid"));
    QCOMPARE(cell(table, b, 2), MainWindow::rssiText(61)); // (60 + 61) / 2 to the nearest dBm
    QCOMPARE(table->item(b, 2)->data(Qt::UserRole).toInt(), 61);
    // Downlink (70 + 80) / 2 = 75. The ratio is 2/0 because answers fed in directly count no run.
    QCOMPARE(table->item(b, 3)->data(Qt::UserRole).toInt(), 75);
    QCOMPARE(cell(table, b, 4), QString("2/0"));
    QCOMPARE(table->item(b, 0)->textAlignment(), int(Qt::AlignHCenter));
    // The mean of all answers, not a running mean cut at each step (that gave 63).
    for (int downlink : {65, 65, 63, 63})
        window->GetNewAnswer(answer("00000C0C", 10, downlink));
    // All four values averaged give (65 + 65 + 63 + 63) / 4 = 64. Halving at each step gives 65,
    // then 64, then 63.5, shown as 63.
    QCOMPARE(table->item(rowOfId(table, "00000C0C"), 3)->data(Qt::UserRole).toInt(), 64);
    QCOMPARE(cell(table, rowOfId(table, "00000C0C"), 3), MainWindow::rssiText(64));
}

void PagesTest::answersWithoutSignalStrength()
{
    WindowFixture fixture;
    MainWindow *window = fixture.makeWindow();
    QTableWidget *table = window->form()->tableWidget_installation;
    constexpr int none = RadioTestFrame_t::NoRssi;
    // Answers without a value show none and stay out of the average of those that had one.
    window->GetNewAnswer(answer("00000A0A", none, 50));
    QCOMPARE(cell(table, 0, 2), QString("-"));
    window->GetNewAnswer(answer("00000A0A", 60, none));
    window->GetNewAnswer(answer("00000A0A", none, none));
    window->GetNewAnswer(answer("00000A0A", 62, 54));
    // Uplink averages only 60 and 62, giving 61, and downlink averages only 50 and 54, giving 52.
    // The ratio still counts all 4 answers.
    QCOMPARE(cell(table, 0, 2), MainWindow::rssiText(61));
    QCOMPARE(cell(table, 0, 3), MainWindow::rssiText(52));
    QCOMPARE(cell(table, 0, 4), QString("4/0"));

    // An opened file has only the texts: its "-" holds no value either.
    window->GetNewAnswer(answer("00000B0B", none, 20));
    const QString path = fixture.home() + "/site.xml";
    // The path is queued twice: once for the save dialog, and once for the open dialog after
    // Clear.
    fixture.chosenFiles << path << path;
    window->on_actionSave_Installation_triggered();
    window->on_pushButton_InstallationClear_clicked();
    window->on_actionOpen_installation_triggered();
    const int b = rowOfId(table, "00000B0B");
    QCOMPARE(cell(table, b, 2), QString("-"));
    // B's "-" from the file holds no number, so its first real uplink, 40, becomes the average on
    // its own.
    window->GetNewAnswer(answer("00000B0B", 40, none));
    QCOMPARE(cell(table, rowOfId(table, "00000B0B"), 2), MainWindow::rssiText(40));
}

void PagesTest::locationEditAndClear()
{
    WindowFixture fixture;
    // A stored run count of 7 is loaded into the spin box when the window is built.
    fixture.writePrefs([](xml_preferences &prefs) { prefs.gui.setRadioTestCount(7); });
    MainWindow *window = fixture.makeWindow();
    Ui_MainWindow *ui = window->form();
    QCOMPARE(ui->spinBoxRadioTestCount->value(), 7);
    // Start needs a location name. It is off at first, even with a row in the table, and on once
    // "Garage" is typed.
    QVERIFY(!ui->pushButton_InstallationStart->isEnabled());
    window->GetNewAnswer(answer("00000A0A", 40, 50));
    ui->lineEdit_LocationName->setText("Garage");
    QVERIFY(ui->pushButton_InstallationStart->isEnabled());
    // Clear empties the table and the name, which turns Start off again and disables the table.
    window->on_pushButton_InstallationClear_clicked();
    QCOMPARE(ui->tableWidget_installation->rowCount(), 0);
    QCOMPARE(ui->lineEdit_LocationName->text(), QString());
    QVERIFY(!ui->pushButton_InstallationStart->isEnabled());
    QVERIFY(!ui->tableWidget_installation->isEnabled());
}

void PagesTest::installationFileRoundTrip()
{
    WindowFixture fixture;
    MainWindow *window = fixture.makeWindow();
    Ui_MainWindow *ui = window->form();
    // The ampersand and quotes check that the name survives the file's escaping. The save dialog
    // suggests the name itself plus .xml.
    ui->lineEdit_LocationName->setText("Cellar & \"north\"");
    window->GetNewAnswer(answer("00000A0A", 60, 61));
    window->GetNewAnswer(answer("00000B0B", 10, 20));
    const QString path = fixture.home() + "/site.xml";
    fixture.chosenFiles << path;
    window->on_actionSave_Installation_triggered();
    QCOMPARE(fixture.fileCaptions.last(), QString("Save installation file"));
    QCOMPARE(fixture.fileDirectories.last(), QString("Cellar & \"north\".xml"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    // The root's two lines, plus six for each of the two concentrators, plus the empty piece after
    // the final newline: 2 + 12 + 1 = 15.
    QCOMPARE(lines.size(), 2 + 2 * 6 + 1); // the last line end leaves an empty piece
    QCOMPARE(lines.at(1), QString("\t<concentrator>"));
    QVERIFY(lines.at(2).startsWith("\t\t<id>"));

    window->on_pushButton_InstallationClear_clicked();
    fixture.chosenFiles << path;
    window->on_actionOpen_installation_triggered();
    QCOMPARE(ui->lineEdit_LocationName->text(), QString("Cellar & \"north\""));
    QTableWidget *table = ui->tableWidget_installation;
    QCOMPARE(table->rowCount(), 2);
    const int a = rowOfId(table, "00000A0A");
    QCOMPARE(cell(table, a, 2), QString("52%  |  -60dBm"));
    QCOMPARE(cell(table, a, 4), QString("1/0"));
    QCOMPARE(cell(table, a, 1), QString("<none>"));
    // An answer for an opened row averages with the file's answers.
    window->GetNewAnswer(answer("00000A0A", 62, 60));
    // The file kept the first answer's values, so the new 62 averages with 60 to give 61, and the
    // ratio becomes 2/0.
    QCOMPARE(table->item(rowOfId(table, "00000A0A"), 2)->data(Qt::UserRole).toInt(), 61);
    QCOMPARE(cell(table, rowOfId(table, "00000A0A"), 4), QString("2/0"));
    // Opening again adds the rows once more.
    fixture.chosenFiles << path;
    window->on_actionOpen_installation_triggered();
    // Opening without Clear doesn't merge rows that share an id: 2 + 2 = 4.
    QCOMPARE(table->rowCount(), 4);
}

void PagesTest::reopenedFileAndNewRunsAddUp()
{
    WindowFixture fixture;
    fixture.writePrefs([](xml_preferences &prefs) { prefs.gui.setRadioTestDuration(1); });
    // Every run hears 00990001 once, at 69 dBm both ways; 00990002 is heard no more.
    FakeTolvern(fixture.home()).out(concentrator("00990001", "8A", 138, "1")).runUntilKilled().install();
    MainWindow *window = fixture.makeWindow();
    Ui_MainWindow *ui = window->form();
    QTableWidget *table = ui->tableWidget_installation;
    // runTest waits for one more "Test done" box than there was when it started, so each call
    // waits for its own test.
    auto runTest = [&](int runs)
    {
        const int done = fixture.countMessages("   Test done  ");
        ui->spinBoxRadioTestCount->setValue(runs);
        window->on_pushButton_InstallationStart_clicked();
        QTRY_VERIFY_WITH_TIMEOUT(fixture.countMessages("   Test done  ") == done + 1, 15000);
    };
    // open clears the page first, so each file is read into an empty table.
    auto open = [&](const QString &path)
    {
        window->on_pushButton_InstallationClear_clicked();
        fixture.chosenFiles << path;
        window->on_actionOpen_installation_triggered();
    };

    // A file as older versions wrote it, without the answers behind its averages (a sum no answers could
    // give counts as none).
    const QString older = fixture.home() + "/older.xml";
    QFile file(older);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
    file.write("<installation name=\"Cellar\">\n"
               "\t<concentrator>\n\t\t<id>00990001</id>\n\t\t<uplink_RSSI>52%  |  -60dBm</uplink_RSSI>\n"
               "\t\t<downlink_RSSI answers=\"3\" sum=\"9999\">48%  |  -65dBm</downlink_RSSI>\n"
               "\t\t<ratio>3/3</ratio>\n\t</concentrator>\n"
               "\t<concentrator>\n\t\t<id>00990002</id>\n\t\t<uplink_RSSI>52%  |  -60dBm</uplink_RSSI>\n"
               "\t\t<downlink_RSSI>52%  |  -60dBm</downlink_RSSI>\n\t\t<ratio>3/3</ratio>\n\t</concentrator>\n"
               "</installation>\n");
    file.close();
    open(older);
    runTest(1);
    int heard = rowOfId(table, "00990001");
    QCOMPARE(cell(table, heard, 2), MainWindow::rssiText(62)); // (3 x 60 + 69) / 4 = 62.25
    QCOMPARE(cell(table, heard, 3), MainWindow::rssiText(66)); // (3 x 65 + 69) / 4 = 66
    QCOMPARE(cell(table, heard, 4), QString("4/4"));
    // 00990002 is not heard, so it keeps its 3 answers while its run count rises to 4: every run
    // counts toward every row.
    QCOMPARE(cell(table, rowOfId(table, "00990002"), 4), QString("3/4"));

    // Two runs saved, reopened and run once more: the file keeps what the next run adds to.
    window->on_pushButton_InstallationClear_clicked();
    ui->lineEdit_LocationName->setText("Attic");
    runTest(2);
    heard = rowOfId(table, "00990001");
    // After Clear, two fresh runs give 00990001 two answers over two runs.
    QCOMPARE(cell(table, heard, 4), QString("2/2"));
    const QString saved = fixture.home() + "/attic.xml";
    fixture.chosenFiles << saved;
    window->on_actionSave_Installation_triggered();
    QFile savedFile(saved);
    QVERIFY(savedFile.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(savedFile.readAll());
    // The save writes the count and sum behind each average: 2 answers of 69 give sum 138.
    QVERIFY2(text.contains("<uplink_RSSI answers=\"2\" sum=\"138\">"), qPrintable(text));
    open(saved);
    runTest(1);
    heard = rowOfId(table, "00990001");
    QCOMPARE(cell(table, heard, 2), MainWindow::rssiText(69));
    QCOMPARE(cell(table, heard, 3), MainWindow::rssiText(69));
    // Reopened from those sums, one more answer of 69 keeps both averages at 69 and makes 3
    // answers over 3 runs.
    QCOMPARE(cell(table, heard, 4), QString("3/3"));
}

void PagesTest::installationFileFailures_data()
{
    // An unclosed tag fails parsing, a root spelled with a capital is the wrong type, and a root
    // without children is empty. Each of those leaves no rows and no name. A root without a name
    // attribute shows no box and puts "toto" in the location field.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("location");
    QTest::newRow("not xml") << QByteArray("<installation") << "Failed parsing file" << 0 << "";
    QTest::newRow("other root") << QByteArray("<Installation name=\"x\"><a/></Installation>") << "wrong file  type" << 0
                                << "";
    QTest::newRow("empty") << QByteArray("<installation name=\"x\">\n</installation>\n") << "Empty installation file"
                           << 0 << "";
    QTest::newRow("no name, foreign child")
        << QByteArray("<installation><note/><concentrator><id>7</id><ratio>1/1</ratio></concentrator></installation>")
        << "" << 2 << "toto";
}

void PagesTest::installationFileFailures()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    QFETCH(int, rows);
    QFETCH(QString, location);
    WindowFixture fixture;
    MainWindow *window = fixture.makeWindow();
    const QString path = fixture.home() + "/in.xml";
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    file.close();
    fixture.chosenFiles << path;
    window->on_actionOpen_installation_triggered();
    // An empty message means the open must show no box at all.
    if (message.isEmpty())
        QVERIFY(fixture.messages.isEmpty());
    else
        QCOMPARE(fixture.countMessages(message), 1);
    QTableWidget *table = window->form()->tableWidget_installation;
    QCOMPARE(table->rowCount(), rows);
    QCOMPARE(window->form()->lineEdit_LocationName->text(), location);
    // The concentrator read from the file as 1/1 takes a direct answer as its second answer,
    // without a new run: 2/1.
    if (rows == 2)
    {
        QCOMPARE(cell(table, rowOfId(table, "7"), 4), QString("1/1"));
        window->GetNewAnswer(answer("7", 10, 10));
        QCOMPARE(cell(table, rowOfId(table, "7"), 4), QString("2/1"));
    }
}

QTEST_MAIN(PagesTest)
#include "tst_pages.moc"
