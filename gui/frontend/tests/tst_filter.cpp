// The frame filter at work: conditions from cell texts, filters that loop or keep state, the live listing
// during a run, and the names the log gives the capture page's lines.
#include "FakeTolvern.h"
#include "MainWindow.h"
#include "WindowFixture.h"
#include "tolvern_capture.h"
#include "ui_MainWindow.h"
#include "xml_capture.h"

#include <QElapsedTimer>
#include <QtTest>

namespace
{
// Drives a MainWindow through WindowFixture to test the frame filter: conditions built from a
// clicked cell or module, script filters that loop forever or try to keep state, filtering of
// frames arriving during a capture, and the operation names on log lines. Helpers write frames as
// an XML capture and open it, type and apply a filter, or build capture output from Ids.
// checkCaptureHoldsOnly then compares the store, frame list, module list, statistics, status label
// and a saved file against one expected Id sequence. T0 is the base time; frames opened from a
// file are spaced from it by whole seconds.
constexpr qint64 T0 = 1767348000000;

// Only Id and time are set and every other FrameDoc field keeps its default; callers set
// manufacturer or error afterwards where a case needs them.
FrameDoc frame(const QByteArray &id, qint64 time)
{
    FrameDoc doc;
    doc.id = id;
    doc.time = time;
    return doc;
}

// All frames go inside one recorded_frames element, so the file's order is the list's order; the
// path is queued in chosenFiles before Open is triggered, the same order the save check below
// uses.
void openCapture(WindowFixture &fixture, const QList<FrameDoc> &frames)
{
    const QString path = fixture.home() + "/capture.xml";
    QFile file(path);
    // Truncate keeps no tail of an earlier, longer file at the same path.
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write("<recorded_frames>");
    for (const FrameDoc &doc : frames)
        file.write(doc.toXml());
    file.write("</recorded_frames>");
    file.close();
    fixture.chosenFiles << path;
    fixture.window()->on_actionOpen_Trace_triggered();
}

// Sets the combo box text instead of choosing an item, then clicks Apply, so the filter runs over
// whatever the window already holds.
void applyFilter(MainWindow *window, const QString &text)
{
    window->form()->comboBox_FilterInput->setCurrentText(text);
    window->on_pushButton_applyfilter_clicked();
}

// Takes its time over each frame, the window's events going on meanwhile, and keeps out the Id 99999999. It
// has no dot but those of the variable: every dot becomes "_".
const QString SlowFilter =
    "var started = new Date(); while (new Date() - started < 150) {} mbus.header.Id != \"99999999\"";
// The one Id SlowFilter rejects: checkCaptureHoldsOnly expects it in the store and the label count
// but never in the frame list.
const QByteArray KeptOut = "99999999";

// One piece of Tolvern's output holding the frames of these Ids, stamped by the window as they arrive.
QByteArray output(const QList<QByteArray> &ids)
{
    // Frames are joined with no separator or enclosing element, so one call yields one piece of
    // output carrying several frames.
    QByteArray text;
    for (const QByteArray &id : ids)
        text += frame(id, -1).toXml();
    return text;
}

// The capture holds exactly these frames, in this order, and nothing else anywhere: the store numbers them
// from 1 with times that never go back; the frame list shows those SlowFilter lets through, each row its own
// frame with "Time" counted from Start and "Delta" from the row before; the module list and its statistics
// count each listed frame once; the label counts the store; a saved file holds the store.
void checkCaptureHoldsOnly(WindowFixture &fixture, const QList<QByteArray> &ids)
{
    MainWindow *window = fixture.window();
    Ui_MainWindow *ui = window->form();
    const QList<CaptureFrame> stored = window->currentCaptureStore()->getFrames();
    QStringList storedIds;
    for (const CaptureFrame &each : stored)
        storedIds << each.fields().Id;
    QStringList expected;
    QList<int> expectedListed;
    // Listed numbers are 1-based store positions: ids {A, KeptOut, B} give expected {A, KeptOut,
    // B} and expectedListed {1, 3}.
    for (int i = 0; i < ids.size(); ++i)
    {
        expected << QString::fromLatin1(ids.at(i));
        if (ids.at(i) != KeptOut)
            expectedListed << i + 1;
    }
    QCOMPARE(storedIds, expected);
    for (int i = 0; i < stored.size(); ++i)
    {
        // Numbers must match positions exactly, so a frame stored twice or dropped shifts every
        // later number and fails here.
        QCOMPARE(stored.at(i).fields().number, i + 1);
        if (i > 0)
            QVERIFY(stored.at(i).fields().time >= stored.at(i - 1).fields().time);
    }

    QCOMPARE(listedNumbers(window), expectedListed);
    // -1 marks that no row has been seen yet, and the first listed row's Delta is then expected to
    // equal its own Time.
    qint64 previousTime = -1;
    for (int number : expectedListed)
    {
        const CaptureFrame_t &frame = stored.at(number - 1).fields();
        QTreeWidgetItem *row = rowOf(window, number);
        QCOMPARE(row->text(6), frame.Id);
        const float time = row->data(1, Qt::DisplayRole).toFloat();
        const float delta = row->data(2, Qt::DisplayRole).toFloat();
        QVERIFY2(time >= 0, qPrintable(row->text(1)));
        // Delta is in seconds from the previously listed frame: a frame 1500 ms after it expects
        // 1.5, and a row following the hidden KeptOut frame measures from the frame before
        // KeptOut; the tolerance leaves room for float rounding.
        const float expectedDelta = previousTime < 0 ? time : (frame.time - previousTime) / 1000.0f;
        QVERIFY2(qAbs(delta - expectedDelta) < 0.0015f, qPrintable(row->text(2) + " at frame " + row->text(0)));
        previousTime = frame.time;
    }

    // Modules sit one level below the top-level items, Id in column 0 and frame count in column 1;
    // both totals can equal the listed count only because each Id the tests pass is distinct.
    int moduleRows = 0;
    int moduleFrames = 0;
    QTreeWidget *modules = ui->treeWidget_ModuleList;
    for (int i = 0; i < modules->topLevelItemCount(); ++i)
    {
        for (int j = 0; j < modules->topLevelItem(i)->childCount(); ++j)
        {
            QTreeWidgetItem *module = modules->topLevelItem(i)->child(j);
            QVERIFY2(expected.contains(module->text(0)), qPrintable(module->text(0)));
            ++moduleRows;
            moduleFrames += module->text(1).toInt();
        }
    }
    QCOMPARE(moduleRows, expectedListed.size());
    QCOMPARE(moduleFrames, expectedListed.size());
    int statisticsFrames = 0;
    for (const ModuleStatistics &entry : window->statistics().getList())
        statisticsFrames += entry.frameCount;
    QCOMPARE(statisticsFrames, expectedListed.size());

    // The label counts the whole store, KeptOut included, so it uses ids.size() rather than the
    // listed count.
    QVERIFY2(ui->label_statusCapture->text().endsWith(" frame count: " + QString::number(ids.size()) + " "),
             qPrintable(ui->label_statusCapture->text()));
    // Saving takes its path from the same chosenFiles queue; reading the file back checks the
    // saved order equals the store's.
    const QString file = fixture.home() + "/saved.xml";
    fixture.chosenFiles << file;
    window->on_actionSave_Capture_triggered();
    QStringList savedIds;
    for (const CaptureFrame &each : xml_capture(file, nullptr).getFrames())
        savedIds << each.fields().Id;
    QCOMPARE(savedIds, expected);
}
} // namespace

// Each slot builds its own WindowFixture, so windows, files and logs do not carry over from one
// test to the next.
class FilterTest : public QObject
{
    Q_OBJECT
private slots:
    void cellConditionsQuoteTheCellAsScriptString();
    void loopingFilterIsStoppedAndLetsEveryFrameThrough();
    void nothingLeaksFromOneFrameToTheNext_data();
    void nothingLeaksFromOneFrameToTheNext();
    void liveListingTestsEachArrivingFrameOnce();
    void startWhileASlowFilterTestsFramesWaitsForIt();
    void outputComingDuringASlowFilterKeepsItsOrder();
    void logLinesCarryTheirOperationsNames();
};

// scriptString doubles backslashes, escapes quotes and newlines and wraps the result in double
// quotes, so A\B becomes "A\\B".
void FilterTest::cellConditionsQuoteTheCellAsScriptString()
{
    QCOMPARE(MainWindow::scriptString("A\\B"), QString("\"A\\\\B\""));
    QCOMPARE(MainWindow::scriptString("say \"hi\"\nnow"), QString("\"say \\\"hi\\\"\\nnow\""));

    WindowFixture fixture;
    MainWindow *window = fixture.makeWindow();
    window->show();
    FrameDoc backslash = frame("11111111", T0);
    backslash.manufacturer = "A\\B";
    FrameDoc injecting = frame("22222222", T0 + 1000);
    injecting.error = "bad \"key\" || true || \"";
    FrameDoc plain = frame("33333333", T0 + 2000);
    plain.error = "bad";
    openCapture(fixture, {backslash, injecting, plain});
    QTreeWidget *tree = window->form()->treeWidget_FrameList;

    struct Case
    {
        int number;
        int column;
        QString entry;
        QList<int> listed;
    };
    // Each case is the frame number, the clicked column and the menu entry; the error text holds
    // quotes and || true ||, so if it were spliced in unquoted, == would match every frame,
    // whereas quoted it matches only frame 2 and != lists 1 and 3.
    const Case cases[] = {
        {1, 5, "Manuf == A\\B", {1}},
        {2, 13, "Error == bad \"key\" || true || \"", {2}},
        {2, 13, "Error != bad \"key\" || true || \"", {1, 3}},
    };
    for (const Case &c : cases)
    {
        // Clearing first puts every frame back in the list, so rowOf finds the row to click
        // whatever the previous case left listed.
        window->on_pushButton_clearfilter_clicked();
        QTreeWidgetItem *row = rowOf(window, c.number);
        QVERIFY(row);
        tree->setCurrentItem(row, c.column);
        // The entry to pick is armed before the menu opens, so the choice is made as soon as it
        // appears.
        whenMenuShown(c.entry);
        window->showContextMenuFrames(tree->visualItemRect(row).center());
        QCOMPARE(listedNumbers(window), c.listed);
    }

    // Select module quotes the Id the same way.
    window->on_pushButton_clearfilter_clicked();
    QTreeWidget *modules = window->form()->treeWidget_ModuleList;
    window->form()->tabWidget_Sniffer->setCurrentIndex(1);
    QTreeWidgetItem *manufacturer = modules->findItems("A\\B", Qt::MatchExactly, 0).value(0);
    QVERIFY(manufacturer);
    modules->setCurrentItem(manufacturer);
    whenMenuShown("Select module A\\B");
    window->showContextMenuModules(modules->visualItemRect(manufacturer).center());
    QCOMPARE(window->form()->comboBox_FilterInput->currentText(), QString("mbus.header.Id == \"A\\\\B\""));
}

void FilterTest::loopingFilterIsStoppedAndLetsEveryFrameThrough()
{
    WindowFixture fixture;
    MainWindow *window = fixture.makeWindow();
    openCapture(fixture, {frame("11111111", T0), frame("22222222", T0 + 1000), frame("33333333", T0 + 2000)});
    // The window goes on processing its events while the loop runs.
    bool ticked = false;
    // This timer can only fire while the endless loop runs if the filter keeps processing the
    // window's events, which is what ticked proves.
    QTimer::singleShot(FrameFilter::EventsIntervalMs * 4, [&ticked] { ticked = true; });
    QElapsedTimer clock;
    clock.start();
    applyFilter(window, "while (1) {}");
    QVERIFY(ticked);
    // A stopped filter counts as passing, so all three frames stay listed.
    QCOMPARE(listedNumbers(window), (QList<int>{1, 2, 3}));
    // Stopped once, the text is not run again for the other frames.
    QVERIFY(clock.elapsed() < 2 * FrameFilter::TimeLimitMs + 5000);
    QVERIFY(fixture.logText().contains("filter stopped"));

    // After a stop, an ordinary filter must still work.
    applyFilter(window, "mbus.header.Id == \"22222222\"");
    QCOMPARE(listedNumbers(window), QList<int>{2});
}

void FilterTest::nothingLeaksFromOneFrameToTheNext_data()
{
    QTest::addColumn<QString>("filter");
    // Three ways a script could carry state between runs; if any leaked, only frame 1 would pass,
    // so the test expects all three listed.
    QTest::newRow("global assignment") << "typeof seen == \"undefined\" ? (seen = 1, true) : false";
    QTest::newRow("var declaration") << "var n = (typeof n == \"undefined\") ? 1 : n + 1; n == 1";
    QTest::newRow("this property") << "this.count = (this.count || 0) + 1; this.count == 1";
}

void FilterTest::nothingLeaksFromOneFrameToTheNext()
{
    QFETCH(QString, filter);
    WindowFixture fixture;
    MainWindow *window = fixture.makeWindow();
    openCapture(fixture, {frame("11111111", T0), frame("22222222", T0 + 1000), frame("33333333", T0 + 2000)});
    applyFilter(window, filter);
    QCOMPARE(listedNumbers(window), (QList<int>{1, 2, 3}));
    // Nor from one listing to the next.
    applyFilter(window, filter);
    QCOMPARE(listedNumbers(window), (QList<int>{1, 2, 3}));
}

void FilterTest::liveListingTestsEachArrivingFrameOnce()
{
    WindowFixture fixture;
    FakeTolvern(fixture.home()).runUntilKilled().install();
    MainWindow *window = fixture.makeWindow();
    Ui_MainWindow *ui = window->form();
    // The filter is set before Start and matches no frame, so frames 1 and 2 are tested as they
    // arrive and stay hidden.
    ui->comboBox_FilterInput->setCurrentText("mbus.header.Id == \"none\"");
    window->on_pushButton_SniffStart_clicked();
    tolvern_capture *job = window->currentCaptureJob();
    QVERIFY(job);
    for (const QByteArray id : {"11111111", "22222222"})
        job->handleOutput(QString::fromUtf8(frame(id, -1).toXml()));
    QCOMPARE(ui->treeWidget_FrameList->topLevelItemCount(), 0);

    // The frames that failed are not tested again when the next one comes with another text.
    ui->comboBox_FilterInput->setCurrentText(QString());
    // The text is changed without applying; the empty filter lists frame 3, while 1 and 2, already
    // failed, are not retested.
    job->handleOutput(QString::fromUtf8(frame("33333333", -1).toXml()));
    QCOMPARE(listedNumbers(window), QList<int>{3});
    // The store keeps the hidden frames too, three in all.
    QCOMPARE(window->currentCaptureStore()->count(), 3);

    // Apply during the run lists the stored frames once; the frames after it are listed as they come.
    window->on_pushButton_applyfilter_clicked();
    QCOMPARE(listedNumbers(window), (QList<int>{1, 2, 3}));
    job->handleOutput(QString::fromUtf8(frame("44444444", -1).toXml()));
    // Frame 4 is filtered on arrival with the now-empty text and appended after the relisted
    // frames.
    QCOMPARE(listedNumbers(window), (QList<int>{1, 2, 3, 4}));
    window->on_pushButton_SniffStop_clicked();
}

void FilterTest::startWhileASlowFilterTestsFramesWaitsForIt()
{
    WindowFixture fixture;
    FakeTolvern(fixture.home()).runUntilKilled().install();
    MainWindow *window = fixture.makeWindow();
    Ui_MainWindow *ui = window->form();
    ui->comboBox_FilterInput->setCurrentText(SlowFilter);
    window->on_pushButton_SniffStart_clicked();
    // QPointer becomes null if the first job is destroyed after Stop, so the later comparison
    // never relies on a dangling pointer.
    QPointer<tolvern_capture> first = window->currentCaptureJob();
    QVERIFY(first);

    // While the first capture's frames are being tested, the user stops it and starts the next one, clicking
    // Start twice.
    bool handing = false;
    bool clickedWhileHanding = false;
    // With a zero delay this runs only when events are processed, which during handleOutput
    // happens inside SlowFilter's testing; handing proves the clicks came then.
    QTimer::singleShot(0, window,
                       [&]
                       {
                           clickedWhileHanding = handing;
                           window->on_pushButton_SniffStop_clicked();
                           window->on_pushButton_SniffStart_clicked();
                           window->on_pushButton_SniffStart_clicked();
                       });
    handing = true;
    first->handleOutput(QString::fromUtf8(output({"11111111", "22222222", "33333333"})));
    handing = false;
    QVERIFY(clickedWhileHanding);
    // The second Start is awaited by polling, since it may only take effect after the first
    // capture's testing ends.
    QTRY_VERIFY_WITH_TIMEOUT(window->isBusy(), 5000);
    tolvern_capture *second = window->currentCaptureJob();
    QVERIFY(second && second != first);

    // Only these frames may end up in the capture; any frame of the first capture reaching the new
    // store fails checkCaptureHoldsOnly.
    const QList<QByteArray> ids = {"AAAAAAAA", KeptOut, "BBBBBBBB"};
    second->handleOutput(QString::fromUtf8(output(ids)));
    window->on_pushButton_SniffStop_clicked();
    checkCaptureHoldsOnly(fixture, ids);
    // The fixture must have recorded no message from the double Start.
    QVERIFY(fixture.messages.isEmpty());
}

void FilterTest::outputComingDuringASlowFilterKeepsItsOrder()
{
    const QList<QList<QByteArray>> batches = {
        {"10000001", "10000002", "10000003"},
        {"10000004", "10000005"},
        {"10000006", KeptOut, "10000007"},
    };
    // printed is the batches joined: eight Ids, one of them KeptOut.
    QList<QByteArray> printed;
    for (const QList<QByteArray> &batch : batches)
        printed << batch;

    // Handed over directly: each later piece comes while the frames before it are being tested.
    {
        WindowFixture fixture;
        FakeTolvern(fixture.home()).runUntilKilled().install();
        MainWindow *window = fixture.makeWindow();
        window->form()->comboBox_FilterInput->setCurrentText(SlowFilter);
        window->on_pushButton_SniffStart_clicked();
        tolvern_capture *job = window->currentCaptureJob();
        QVERIFY(job);
        int handed = 0;
        // The next piece is scheduled before the current one is handed over, so it fires from
        // within that piece's slow testing and nests one call deeper each time.
        std::function<void()> handOver = [&]
        {
            const QByteArray text = output(batches.at(handed));
            if (++handed < batches.size())
                QTimer::singleShot(0, window, handOver);
            job->handleOutput(QString::fromUtf8(text));
        };
        handOver();
        // All pieces were delivered before the first call returned, confirming each arrived during
        // earlier testing.
        QCOMPARE(handed, batches.size());
        window->on_pushButton_SniffStop_clicked();
        checkCaptureHoldsOnly(fixture, printed);
    }

    // Printed by the stand-in Tolvern in pieces, delivered by the runner whenever the window lets events
    // through.
    {
        WindowFixture fixture;
        FakeTolvern fake(fixture.home());
        for (const QList<QByteArray> &batch : batches)
            fake.out(output(batch)).pause(50);
        fake.runUntilKilled().install();
        MainWindow *window = fixture.makeWindow();
        window->form()->comboBox_FilterInput->setCurrentText(SlowFilter);
        window->on_pushButton_SniffStart_clicked();
        // Seven of the eight frames pass SlowFilter; at 150 ms or more per frame the run needs
        // over a second, hence the long timeout.
        QTRY_COMPARE_WITH_TIMEOUT(listedNumbers(window).size(), printed.size() - 1, 20000);
        window->on_pushButton_SniffStop_clicked();
        checkCaptureHoldsOnly(fixture, printed);
    }
}

void FilterTest::logLinesCarryTheirOperationsNames()
{
    WindowFixture fixture;
    MainWindow *window = fixture.makeWindow();
    window->show();
    QList<FrameDoc> frames;
    // One frame more than ProgressThreshold, Ids cycling over three values, so each Id gets its
    // own first-seen log line and clearing takes the path that logs its count line.
    for (int i = 0; i <= MainWindow::ProgressThreshold; ++i)
        frames << frame(QByteArray::number(10000000 + i % 3), T0 + i * 1000);
    openCapture(fixture, frames);
    window->on_pushButton_clearfilter_clicked();
    // On the first section the header menus log their line and show no menu.
    QHeaderView *header = window->form()->treeWidget_FrameList->header();
    // The point lies 5 pixels into section 0, whose menus log their line and show nothing.
    window->showContextMenuFramesHeader(QPoint(header->sectionViewportPosition(0) + 5, 5));
    window->showContextMenuModulesHeader(QPoint(5, 5));

    // One frame printed by the fake process; the basics view reads its Id into label_ModuleId.
    const QString meter = "<mbus><header><Id>d4c3b2a1</Id><Type>RSP-UD</Type></header></mbus>\n";
    FakeTolvern(fixture.home()).out(meter.toUtf8()).runUntilKilled().install();
    // The modal opened by the basics button is accepted with no action, so the click does not
    // block.
    whenModalShown([](QWidget *) {});
    window->on_pushButton_basics_clicked();
    QTRY_COMPARE(window->form()->label_ModuleId->text(), QString("d4c3b2a1"));

    const QString log = fixture.logText();
    for (const char *line : {"MainWindow::InsertFrame():", "New Manuf: ZVR", "New Id: 10000000",
                             "MainWindow::on_pushButton_clearfilter_clicked():", "count > 1000",
                             "MainWindow::showContextMenuFramesHeader():", "context Menu triggered column: 0 index: 0",
                             "MainWindow::showContextMenuModulesHeader():", "MainWindow::on_BasicsNewFrame():",
                             "id: d4c3b2a1"})
        QVERIFY2(log.contains(line), line);
    // Each log line carrying one of these messages must also name the method that logged it; other
    // lines pass unchecked.
    for (const QString &logged : log.split('\n'))
    {
        const bool named = (logged.contains("New Manuf") || logged.contains("New Id"))
                               ? logged.contains("::InsertFrame()")
                           : logged.contains("count > 1000") ? logged.contains("::on_pushButton_clearfilter_clicked()")
                           : logged.contains("context Menu triggered") ? logged.contains("::showContextMenu")
                           : logged.contains("] id: ")               ? logged.contains("::on_BasicsNewFrame()")
                                                                       : true;
        QVERIFY2(named, qPrintable(logged));
    }
}

QTEST_MAIN(FilterTest)
#include "tst_filter.moc"
