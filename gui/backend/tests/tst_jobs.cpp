/*
 * Tests the Tolvern jobs (modem information, configuration read and write, firmware update,
 * installation, capture) and the radio test parser. Some tests feed text straight into a job's
 * handleOutput or handleEnd. Others let a job run a FakeTolvern installed in a TestHome made fresh
 * for each test. Each _data slot fills a table whose columns the test of the same name fetches
 * with QFETCH, and QSignalSpy records which signals a job emits and with what values. Tests that
 * need output install their own FakeTolvern before building the job, replacing the silent one set
 * up in init.
 */
#include "FakeTolvern.h"
#include "Logger.h"
#include "MbusSamples.h"
#include "TestHome.h"
#include "TestSupport.h"
#include "tolvern_capture.h"
#include "tolvern_config.h"
#include "tolvern_info.h"
#include "tolvern_installation.h"
#include "tolvern_update.h"
#include "xml_capture.h"
#include "xml_radio_test.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

namespace
{
// A concentrator's answer to an installation request, as Tolvern prints it.
QByteArray concentrator(const QByteArray &id, const QByteArray &status, int rssi, const QByteArray &uid = "305419896",
                        bool withTpl = true)
{
    // Builds one mbus document whose lines end in plain line feeds; installationFrames relies on
    // these line feeds to test splitting, cut chunks and carriage-return handling.
    QByteArray text = "<mbus date=\"2026-01-02T10:00:00\">\n";
    // An rssi of 0 leaves out the whole radio block; radioTestAnswers expects the downlink to be
    // RadioTestFrame_t::NoRssi for such a frame.
    if (rssi != 0)
        text +=
            "    <radio>\n        <rssi>" + QByteArray::number(rssi) + "</rssi>\n        <hop>0</hop>\n    </radio>\n";
    text += "    <header>\n"
            "        <Id>" +
            id +
            "</Id>\n"
            "        <Manufacturer>ZVR</Manufacturer>\n"
            "        <Version>1</Version>\n"
            "        <Medium>Communication controller</Medium>\n"
            "        <AccessNumber>3</AccessNumber>\n"
            "        <Status>" +
            status +
            "</Status>\n"
            "        <Signature>0000</Signature>\n"
            "        <Type>SND-NKE</Type>\n";
    // Passing withTpl as false drops the Tpl block, and radioTestAnswers then expects no answer
    // but a log line.
    if (withTpl)
        text += "        <Tpl>\n"
                "            <Id>11223344</Id>\n"
                "            <Manufacturer>ZVR</Manufacturer>\n"
                "            <Version>2</Version>\n"
                "            <Medium>Water</Medium>\n"
                "        </Tpl>\n";
    // The uid is the text of the only record; uidOnlyFromTheFirstRecord inserts another record
    // ahead of it.
    text += "    </header>\n"
            "    <records>\n"
            "        <record type=\"inst\" unit=\"Reserved VIF extension\" vife=\"0x73\" storage=\"0\">" +
            uid +
            "</record>\n"
            "    </records>\n"
            "    <raw>00</raw>\n"
            "</mbus>\n";
    return text;
}

// Shared by every job that takes no settings of its own: port ttyUSB0, mode T. Jobs keep a pointer
// to these settings, and static storage lets them outlive every job.
const WMBusSettings_t Settings{"ttyUSB0", "T", "", "./Template"};

// Chooses which job startJob builds, one row per kind in retiredJobTellsNobodyAnything_data.
enum class JobKind
{
    Information,
    Read,
    Write,
    Update,
    Installation,
    Capture
};

// A job of each kind, started, with the owner as its parent.
QObject *startJob(JobKind kind, QObject *owner, xml_capture *store)
{
    // Read and Write share one tolvern_config and differ only in the request call. Capture gets
    // its process started here by hand, while the other kinds are returned as constructed.
    switch (kind)
    {
    case JobKind::Information:
        return new tolvern_info(&Settings, owner, nullptr, false);
    case JobKind::Read:
    case JobKind::Write:
    {
        auto *job = new tolvern_config(&Settings, "my_type_01_01", owner, nullptr, false);
        if (kind == JobKind::Read)
            job->ReadConfig("/tmp/request.xml");
        else
            job->WriteConfig("/tmp/request.xml");
        return job;
    }
    case JobKind::Update:
        return new tolvern_update(&Settings, "/tmp/fw.bin", owner, nullptr, false);
    case JobKind::Installation:
        return new tolvern_installation(&Settings, owner, nullptr, false);
    case JobKind::Capture:
    {
        auto *job = new tolvern_capture(&Settings, store, owner, nullptr, false, false);
        job->process()->start();
        return job;
    }
    }
    // Reached only for a value outside the enum, since every listed case returns.
    return nullptr;
}

// One spy on every signal of the object, destroyed aside; from its own class up to the given base.
std::vector<std::unique_ptr<QSignalSpy>> spyOnSignals(QObject *object, const QMetaObject &base)
{
    // QSignalSpy is a QObject and can be neither copied nor moved, so each spy lives behind a
    // unique_ptr.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    const QMetaObject *meta = object->metaObject();
    // base.methodOffset() is where base's own methods begin, so the loop takes those and all that
    // subclasses add. With QObject as base this includes objectNameChanged. With tolvern_process
    // as base it leaves out the methods of its parent classes.
    for (int i = base.methodOffset(); i < meta->methodCount(); ++i)
    {
        const QMetaMethod method = meta->method(i);
        // destroyed is skipped because the retired object is meant to be destroyed, and counting
        // it would break the before and after comparison.
        if (method.methodType() == QMetaMethod::Signal && method.name() != "destroyed")
            spies.push_back(std::make_unique<QSignalSpy>(object, method));
    }
    return spies;
}

// Takes one count per spy, in spy order, so two snapshots of the same spies compare element by
// element.
QList<int> counts(const std::vector<std::unique_ptr<QSignalSpy>> &spies)
{
    QList<int> list;
    for (const auto &spy : spies)
        list << spy->size();
    return list;
}
} // namespace

// Lets QTest::addColumn and QFETCH carry JobKind values.
Q_DECLARE_METATYPE(JobKind)

class TestJobs : public QObject
{
    Q_OBJECT
private slots:
    // A new TestHome for each test keeps one test's FakeTolvern installation out of the next.
    void init()
    {
        home = std::make_unique<TestHome>();
        // Jobs that start at once get a stand-in that does nothing.
        FakeTolvern(home->home()).install();
    }
    // Drops the home after each test.
    void cleanup() { home.reset(); }

    // Each row gives the chunks fed in order, then the expected PacketSent values, UpdateDone
    // values, Debug texts and Connected addresses. Lines end only at a line feed, so a carriage
    // return stays in the Debug and Connected texts.
    void updateOutput_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QList<int>>("packets");
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<QStringList>("debug");
        QTest::addColumn<QStringList>("addresses");
        QTest::newRow("sent line") << QList<QByteArray>{"Sent 1024 bytes\n"} << QList<int>{1024} << QList<int>{}
                                   << QStringList{"Sent 1024 bytes"} << QStringList();
        // Firmware with ... sent gives PacketSent with -1, after the counts of the Sent lines, 512
        // and then 1024.
        QTest::newRow("a whole update with carriage returns")
            << QList<QByteArray>{"Got address 0102030405060708\r\nSent 512 bytes\r\nSent 1024 bytes\r\n"
                                 "Firmware with 1024 sent\r\nUpdate status: 3\r\n"}
            << QList<int>{512, 1024, -1} << QList<int>{3}
            << QStringList{"Got address 0102030405060708\r", "Sent 512 bytes\r", "Sent 1024 bytes\r",
                           "Firmware with 1024 sent\r", "Update status: 3\r"}
            << QStringList{"0102030405060708\r"};
        // A line split over three chunks is read once it is whole: Update sta, then tus: 1, then 2
        // and a line feed give one status, 12.
        QTest::newRow("status cut between chunks")
            << QList<QByteArray>{"Update sta", "tus: 1", "2\n"} << QList<int>{} << QList<int>{12}
            << QStringList{"Update status: 12"} << QStringList();
        // A status that is no number gives no UpdateDone, yet the line still goes to Debug.
        QTest::newRow("status that is no number")
            << QList<QByteArray>{"Update status: x\n", "Update status: \n"} << QList<int>{} << QList<int>{}
            << QStringList{"Update status: x", "Update status: "} << QStringList();
        // One line holding both markers yields the Sent count 64 first, then -1.
        QTest::newRow("sent and firmware with on one line")
            << QList<QByteArray>{"Sent 64 bytes, Firmware with 64 sent\n"} << QList<int>{64, -1} << QList<int>{}
            << QStringList{"Sent 64 bytes, Firmware with 64 sent"} << QStringList();
        // Sent with no number counts as 0 bytes.
        QTest::newRow("sent without a count") << QList<QByteArray>{"Sent request\n"} << QList<int>{0} << QList<int>{}
                                              << QStringList{"Sent request"} << QStringList();
        // Percent signs must come through Debug exactly as printed.
        QTest::newRow("percent signs are no format")
            << QList<QByteArray>{"Update status: 0 %s %n %d\n"} << QList<int>{} << QList<int>{}
            << QStringList{"Update status: 0 %s %n %d"} << QStringList();
    }

    void updateOutput()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QList<int>, packets);
        QFETCH(QList<int>, statuses);
        QFETCH(QStringList, debug);
        QFETCH(QStringList, addresses);
        Logger logger;
        // Output goes straight into handleOutput, so the expected signals come from these chunks
        // alone.
        tolvern_update job(&Settings, "/tmp/fw.bin", nullptr, &logger, false);
        QSignalSpy packetSpy(&job, &tolvern_update::PacketSent);
        QSignalSpy statusSpy(&job, &tolvern_update::UpdateDone);
        QSignalSpy debugSpy(&job, &tolvern_update::Debug);
        QSignalSpy connectedSpy(&job, &tolvern_update::Connected);
        for (const QByteArray &chunk : chunks)
            job.handleOutput(QString::fromUtf8(chunk));
        QCOMPARE(TestSupport::values<int>(packetSpy), packets);
        QCOMPARE(TestSupport::values<int>(statusSpy), statuses);
        QCOMPARE(TestSupport::texts(debugSpy), debug);
        QCOMPARE(TestSupport::texts(connectedSpy), addresses);
        // A status that was parsed must also appear in the log.
        if (!statuses.isEmpty())
            QVERIFY(TestSupport::readLog(logger).contains("] Update status: "));
    }

    // Update maps T and S to mode loc with type ZVR868, passes t through unchanged, and turns Nc
    // into type ZVR169, mode n and channel 3.
    void updateArguments_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("modeArgs");
        QTest::newRow("T runs local") << "T" << QStringList{"--type", "ZVR868", "--mode", "loc"};
        QTest::newRow("S runs local") << "S" << QStringList{"--type", "ZVR868", "--mode", "loc"};
        QTest::newRow("t does not") << "t" << QStringList{"--type", "ZVR868", "--mode", "t"};
        QTest::newRow("Nc") << "Nc" << QStringList{"--type", "ZVR169", "--mode", "n", "--channel", "3"};
    }

    void updateArguments()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, modeArgs);
        FakeTolvern fake(home->home());
        fake.out("Update status: 0").install(); // the last line has no line feed
        const WMBusSettings_t s{"ttyUSB0", mode, "", "./Template"};
        // The file name, with its spaces and double quotes, must reach Tolvern as one unchanged
        // argument after -u.
        tolvern_update job(&s, "/tmp/a \"quoted\" fw.bin", nullptr, nullptr, false);
        QSignalSpy statusSpy(&job, &tolvern_update::UpdateDone);
        // The status line without a final line feed must still be read once the run is over,
        // giving UpdateDone with 0.
        QTRY_VERIFY_WITH_TIMEOUT(job.process()->isOver(), 10000);
        QCOMPARE(TestSupport::values<int>(statusSpy), QList<int>{0});
        // mid(4) skips the first four recorded arguments, which this test does not check.
        QCOMPARE(fake.recordedArgs().mid(4), (modeArgs + QStringList{"-u", "/tmp/a \"quoted\" fw.bin"}));
    }

    // FakeTolvern keeps running until killed. Waiting for one PacketSent makes sure the run is
    // live and being read when the job is deleted. The test passes if the delete returns without
    // crashing or hanging.
    void deletingARunningUpdateIsSafe()
    {
        FakeTolvern(home->home()).out("Sent 1 bytes\n").runUntilKilled().install();
        auto *job = new tolvern_update(&Settings, "/tmp/fw.bin", nullptr, nullptr, false);
        QSignalSpy packetSpy(job, &tolvern_update::PacketSent);
        QTRY_COMPARE_WITH_TIMEOUT(packetSpy.size(), 1, 10000);
        delete job;
    }

    // versionOf yields major times 256 plus minor: 1.8 gives 256 + 8 = 264. 2.3 with a carriage
    // return gives 515, a third part is dropped (1.2.3 gives 258), no point means minor 0, and
    // letters or empty text give 0.
    void versions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("1.8") << "1.8" << 264;
        QTest::newRow("with carriage return") << "2.3\r" << 515;
        QTest::newRow("three parts") << "1.2.3" << 258;
        QTest::newRow("no point") << "7" << 7 * 256;
        QTest::newRow("letters") << "a.b" << 0;
        QTest::newRow("empty") << "" << 0;
    }

    void versions()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        QCOMPARE(tolvern_info::versionOf(text), value);
    }

    // announcedAfter holds the GetInfoDone count expected after each chunk. The info is announced
    // only when a Hardware version line is complete, and never for hardware 0.0.
    void infoOutput_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QList<int>>("announcedAfter");
        QTest::addColumn<int>("firmware");
        QTest::addColumn<QString>("address");
        const QByteArray usual = "Tolvern version: 1.8\r\nInfo: ZVR 868 modem\r\nAddress: 1a2b3c\r\n"
                                 "Firmware version: 2.3\r\nHardware version: 1.0\r\n";
        // The address keeps the carriage return that ends its line.
        QTest::newRow("usual output in one chunk") << QList<QByteArray>{usual} << QList<int>{1} << 515 << "1a2b3c\r";
        QTest::newRow("hardware line later")
            << QList<QByteArray>{"Firmware version: 2.3\n", "Hardware version: 1.0\n"} << QList<int>{0, 1} << 515 << "";
        // Both cuts land inside a line: once inside the Firmware prefix and once inside the
        // hardware number. The count stays 0 until the chunk 1 with a line feed ends that line.
        QTest::newRow("version line cut inside its prefix")
            << QList<QByteArray>{"Firmware ver", "sion: 2.3\nHardware version: 1.", "1\n"} << QList<int>{0, 0, 1} << 515
            << "";
        QTest::newRow("hardware 0.0 is never announced")
            << QList<QByteArray>{"Firmware version: 2.3\nHardware version: 0.0\n"} << QList<int>{0} << 515 << "";
    }

    void infoOutput()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QList<int>, announcedAfter);
        QFETCH(int, firmware);
        QFETCH(QString, address);
        tolvern_info job(&Settings, nullptr, nullptr, false);
        QSignalSpy done(&job, &tolvern_info::GetInfoDone);
        QList<int> counts;
        for (const QByteArray &chunk : chunks)
        {
            job.handleOutput(QString::fromUtf8(chunk));
            counts << done.size();
        }
        QCOMPARE(counts, announcedAfter);
        QCOMPARE(job.info().firmwareVersion, firmware);
        QCOMPARE(job.info().address, address);
        // GetInfoDone carries the address of the job's own DongleInfo_t, not of a copy.
        if (!done.isEmpty())
            QCOMPARE(done.at(0).at(0).value<DongleInfo_t *>(), &job.info());
    }

    // handleOutput holds back a last line that has no line feed; handleEnd reads it, and only then
    // does the info get announced.
    void infoLastLineWithoutLineFeed()
    {
        tolvern_info job(&Settings, nullptr, nullptr, false);
        QSignalSpy done(&job, &tolvern_info::GetInfoDone);
        job.handleOutput("Firmware version: 2.3\nHardware version: 1.0");
        QCOMPARE(done.size(), 0);
        job.handleEnd();
        QCOMPARE(done.size(), 1);
    }

    // The line still cut when the run is killed must be dropped, so there is no Debug and no
    // UpdateDone. The 300 ms wait gives the run time to print before the kill.
    void killedUpdateDoesNotReadItsCutLine()
    {
        FakeTolvern(home->home()).out("Update status: 1").runUntilKilled().install();
        tolvern_update job(&Settings, "/tmp/fw.bin", nullptr, nullptr, false);
        QSignalSpy debug(&job, &tolvern_update::Debug);
        QSignalSpy status(&job, &tolvern_update::UpdateDone);
        QTest::qWait(300);
        tolvern_process *runner = job.process();
        runner->Kill();
        QTRY_VERIFY_WITH_TIMEOUT(runner->isOver(), 10000);
        QVERIFY(status.isEmpty());
        QVERIFY(debug.isEmpty());
    }

    // The first chunk leaves the info incomplete, and the hardware line after the 100 ms pause
    // completes it. FakeTolvern runs until killed, so the run ends only because the job stops it.
    void infoRunAgainstFakeTolvern()
    {
        Logger logger;
        FakeTolvern fake(home->home());
        fake.out("Tolvern version: 1.8\nAddress: 1a2b3c\nFirmware version: 2.3\n")
            .pause(100)
            .out("Hardware version: 1.0\n")
            .runUntilKilled()
            .install();
        QObject owner;
        auto *job = new tolvern_info(&Settings, &owner, &logger, false);
        QCOMPARE(job->process()->parent(), job); // the job's own, whoever owns the job
        QSignalSpy done(job, &tolvern_info::GetInfoDone);
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 10000);
        const DongleInfo_t *info = done.at(0).at(0).value<DongleInfo_t *>();
        // 1.8 gives 264 and 1.0 gives 256, the same rule that versions checks.
        QCOMPARE(info->cliVersion, 264);
        QCOMPARE(info->hardwareVersion, 256);
        QTRY_VERIFY_WITH_TIMEOUT(job->process()->isOver(), 10000); // killed, then over
        // Information runs with the mode as given, followed by -m.
        QCOMPARE(fake.recordedArgs().mid(4), QStringList({"--type", "ZVR868", "--mode", "T", "-m"}));
        // Deleting the job must leave its destructor's entry and the kill in the log.
        delete job;
        QVERIFY(TestSupport::readLog(logger).contains("[tolvern_info::~tolvern_info():"));
        QVERIFY(TestSupport::readLog(logger).contains("Kill process"));
    }

    // A query given up before its answer (the detection's time limit for one port) ends its run.
    void infoGivenUpStopsItsRun()
    {
        FakeTolvern(home->home()).out("Tolvern version: 1.8\n").runUntilKilled().install();
        QObject owner;
        // QPointer becomes null once the object is deleted, which is how the test sees the job and
        // runner go.
        QPointer<tolvern_info> job = new tolvern_info(&Settings, &owner, nullptr, false);
        QPointer<tolvern_process> runner = job->process();
        QTRY_COMPARE_WITH_TIMEOUT(runner->state(), 1, 10000);
        // retire is handed the job, not the runner, and the job must still exist right after the
        // call.
        tolvern_process::retire(job);
        // Let go of, the job stays until its stopped run is over, and then goes with its runner.
        QVERIFY(job);
        QTRY_VERIFY_WITH_TIMEOUT(job.isNull(), 10000);
        QVERIFY(runner.isNull());
    }

    // A job let go of while its Tolvern is still printing: the rest of the answer, printed as the run is
    // stopped, reaches none of those who listened to the job or to its runner, and the job still goes.
    void retiredJobTellsNobodyAnything_data()
    {
        // first is printed before the job is let go of, late after it; each row picks output that
        // would otherwise give that kind a signal.
        QTest::addColumn<JobKind>("kind");
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("late");
        const QByteArray connected = "Got address a1b2c3d4e5f60107\n";
        QTest::newRow("modem information")
            << JobKind::Information << QByteArray("Tolvern version: 1.8\nFirmware version: 2.3\n")
            << QByteArray("Hardware version: 1.0\n");
        QTest::newRow("configuration read")
            << JobKind::Read << connected
            << QByteArray("Received: <mbus><records><record unit=\"Firmware version\">515</record></records>"
                          "</mbus>\n");
        QTest::newRow("configuration write") << JobKind::Write << connected << QByteArray("Response ok\n");
        QTest::newRow("firmware update") << JobKind::Update << connected + "Sent 100 bytes\n"
                                         << QByteArray("Sent 200 bytes\nUpdate status: 0\n");
        QTest::newRow("installation") << JobKind::Installation << QByteArray("Sending\n")
                                      << concentrator("00000A0A", "00", 131);
        QTest::newRow("capture") << JobKind::Capture << QByteArray("Listening\n") << MbusSamples::meter("11223344");
    }

    void retiredJobTellsNobodyAnything()
    {
        QFETCH(JobKind, kind);
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, late);
        // firstRunStopped prints first, then late as the run is stopped; the third part is empty.
        FakeTolvern(home->home()).firstRunStopped(first, late, QByteArray()).install();
        QObject owner;
        xml_capture store(nullptr);
        QPointer<QObject> job = startJob(kind, &owner, &store);
        // The runner is looked up among the job's children.
        QPointer<tolvern_process> runner = job->findChild<tolvern_process *>();
        // Spies attach after startJob, so signals from construction are missed; the snapshots
        // taken below are the baseline instead.
        const auto jobSpies = spyOnSignals(job, QObject::staticMetaObject);
        const auto runnerSpies = spyOnSignals(runner, tolvern_process::staticMetaObject);
        QSignalSpy output(runner, &tolvern_process::SendProcessOutput);
        // The first SendProcessOutput shows that first was read before retire, so everything after
        // it counts as late.
        QTRY_VERIFY_WITH_TIMEOUT(!output.isEmpty(), 10000); // the first part is read, its trap is set
        const QList<int> jobCounts = counts(jobSpies);
        const QList<int> runnerCounts = counts(runnerSpies);
        tolvern_process::retire(job);
        QTRY_VERIFY_WITH_TIMEOUT(job.isNull(), 10000);
        QVERIFY(runner.isNull());
        // No spy may have grown: neither the late output nor the end of the run reached a listener
        // of the job or of the runner.
        QCOMPARE(counts(jobSpies), jobCounts);
        QCOMPARE(counts(runnerSpies), runnerCounts);
        // For the capture row, the meter in the late output must not reach the store.
        QCOMPARE(store.count(), 0);
    }

    // What a stopped run says about a request it may have left is kept for whoever tells the user.
    void requestLeftLinesOfARun()
    {
        // Each line's file and line prefix must be stripped and a repeated line kept once, even
        // when its last copy has no line feed.
        FakeTolvern(home->home())
            .out("Tolv_FailedRun.cpp:14 Pending messages not withdrawn: cmd timeout\n"
                 "Tolv_FailedRun.cpp:14 The request went out and no answer came: the module may have taken it\n"
                 "Tolv_FailedRun.cpp:14 The request went out and no answer came: the module may have taken it")
            .install();
        tolvern_update job(&Settings, "/tmp/fw.bin", nullptr, nullptr, false);
        QTRY_VERIFY_WITH_TIMEOUT(job.process()->isOver(), 10000);
        QCOMPARE(job.process()->requestLeftLines(),
                 QStringList({"Pending messages not withdrawn: cmd timeout",
                              "The request went out and no answer came: the module may have taken it"}));
        // A run that withdrew its message leaves no such lines.
        FakeTolvern(home->home())
            .out("Withdrew 1 message from the modem's mailbox: the module never received it\n")
            .install();
        tolvern_update withdrawn(&Settings, "/tmp/fw.bin", nullptr, nullptr, false);
        QTRY_VERIFY_WITH_TIMEOUT(withdrawn.process()->isOver(), 10000);
        QVERIFY(withdrawn.process()->requestLeftLines().isEmpty());
    }

    // Cutting at 90 splits the first document in two; a < inside a status line must not start a
    // document, and status lines alone give no frame.
    void installationFrames_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<int>("frames");
        const QByteArray a = concentrator("00000001", "8A", 131);
        const QByteArray b = concentrator("00000002", "80", 120);
        QByteArray crlf = a + b;
        // The same two documents with every line feed turned into a carriage return and line feed.
        crlf.replace("\n", "\r\n");
        QTest::newRow("two documents in one chunk") << QList<QByteArray>{a + b} << 2;
        QTest::newRow("a document over two chunks") << QList<QByteArray>{a.left(90), a.mid(90)} << 1;
        QTest::newRow("carriage returns") << QList<QByteArray>{crlf} << 2;
        QTest::newRow("status line holding a <") << QList<QByteArray>{"Sent <SND-IR>\n" + a} << 1;
        QTest::newRow("no documents") << QList<QByteArray>{"Start\nSet wM-Bus mode to: Tm\n"} << 0;
    }

    void installationFrames()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(int, frames);
        tolvern_installation job(&Settings, nullptr, nullptr, false);
        // Routing each frame into the radio test parser checks that every frame is a whole
        // document the parser accepts, one ReceiveAnswer per frame.
        xml_radio_test test(nullptr, nullptr);
        connect(&job, &tolvern_installation::ReceiveNewFrame, &test, &xml_radio_test::GetNewFrame);
        QSignalSpy received(&job, &tolvern_installation::ReceiveNewFrame);
        QSignalSpy answers(&test, &xml_radio_test::ReceiveAnswer);
        for (const QByteArray &chunk : chunks)
            job.handleOutput(QString::fromUtf8(chunk));
        QCOMPARE(received.size(), frames);
        QCOMPARE(answers.size(), frames);
        // Every frame is one line starting at <mbus date= and ending at </mbus>.
        for (const QString &frame : TestSupport::texts(received))
            QVERIFY(frame.startsWith("<mbus date=") && frame.endsWith("</mbus>") && !frame.contains('\n'));
    }

    // Installation maps T and t2 to Tm, keeps S, turns Nc into type ZVR169, mode n and channel 3,
    // and for an empty mode passes only --type ZVR868.
    void installationModes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("modeArgs");
        QTest::newRow("T") << "T" << QStringList{"--type", "ZVR868", "--mode", "Tm"};
        QTest::newRow("t2") << "t2" << QStringList{"--type", "ZVR868", "--mode", "Tm"};
        QTest::newRow("S") << "S" << QStringList{"--type", "ZVR868", "--mode", "S"};
        QTest::newRow("Nc") << "Nc" << QStringList{"--type", "ZVR169", "--mode", "n", "--channel", "3"};
        QTest::newRow("empty") << "" << QStringList{"--type", "ZVR868"};
    }

    void installationModes()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, modeArgs);
        FakeTolvern fake(home->home());
        fake.out(concentrator("00000001", "8A", 131)).runUntilKilled().install();
        WMBusSettings_t s{"ttyUSB0", mode, "", "./Template"};
        auto job = std::make_unique<tolvern_installation>(&s, nullptr, nullptr, false);
        QSignalSpy received(job.get(), &tolvern_installation::ReceiveNewFrame);
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 10000);
        job.reset(); // kills the run and waits for it
        // Mapping the mode must not write back into the settings the job was given.
        QCOMPARE(s.mode, mode);
        // Installation always appends --send-frame after the mode arguments.
        QCOMPARE(fake.recordedArgs().mid(4), modeArgs + QStringList{"--send-frame"});
    }

    // Rows with RSSI 131 expect uplink 69 and downlink 65, and a frame with no radio block gives a
    // NoRssi downlink. The uid record is expected in hex: 255 gives FF, -2 gives FFFFFFFE, 0 gives
    // 0, and text that is no number gives an empty uid.
    void radioTestAnswers_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<int>("uplink");
        QTest::addColumn<int>("downlink");
        QTest::addColumn<QString>("uid");
        QTest::newRow("answer") << concentrator("00000001", "8A", 131) << true << 69 << 65 << "12345678";
        QTest::newRow("without signal strength")
            << concentrator("00000001", "8A", 0) << true << 69 << int(RadioTestFrame_t::NoRssi) << "12345678";
        QTest::newRow("negative uid") << concentrator("00000001", "8A", 131, "-2") << true << 69 << 65 << "FFFFFFFE";
        QTest::newRow("small uid") << concentrator("00000001", "8A", 131, "255") << true << 69 << 65 << "FF";
        QTest::newRow("uid 0") << concentrator("00000001", "8A", 131, "0") << true << 69 << 65 << "0";
        QTest::newRow("uid no number") << concentrator("00000001", "8A", 131, "x") << true << 69 << 65 << "";
        // A frame without Tpl, a meter frame and broken XML each give no answer.
        QTest::newRow("without Tpl") << concentrator("00000001", "8A", 131, "1", false) << false << 0 << 0 << "";
        QTest::newRow("a meter") << MbusSamples::meter("12345678") << false << 0 << 0 << "";
        QTest::newRow("not xml") << QByteArray("<mbus><header>") << false << 0 << 0 << "";
    }

    void radioTestAnswers()
    {
        QFETCH(QByteArray, frame);
        QFETCH(bool, answer);
        QFETCH(int, uplink);
        QFETCH(int, downlink);
        QFETCH(QString, uid);
        Logger logger;
        xml_radio_test test(nullptr, &logger);
        QSignalSpy answers(&test, &xml_radio_test::ReceiveAnswer);
        // GetNewFrame is the slot installationFrames connects to ReceiveNewFrame, called here
        // directly.
        test.GetNewFrame(QString::fromUtf8(frame));
        QCOMPARE(answers.size(), answer ? 1 : 0);
        const QString log = TestSupport::readLog(logger);
        if (!answer)
        {
            // A rejected frame must log either missing data or a failed parse.
            QVERIFY(log.contains("Missing data!!: Manuf:") || log.contains("xmlBOM.setContent failed : "));
            return;
        }
        QVERIFY(log.contains("Receive concentrator answer"));
        const RadioTestFrame_t got = answers.at(0).at(0).value<RadioTestFrame_t>();
        QCOMPARE(got.uplinkRssi, uplink);
        QCOMPARE(got.downlinkRssi, downlink);
        QCOMPARE(got.uid, uid);
        QCOMPARE(got.id, QString("00000001"));
        QCOMPARE(got.tpl.id, QString("11223344"));
        QCOMPARE(got.tpl.medium, QString("Water"));
        QCOMPARE(got.type, QString("SND-NKE"));
    }

    void uidOnlyFromTheFirstRecord()
    {
        // With another record ahead of the uid record, the uid comes out empty even though the uid
        // record is still there.
        QByteArray frame = concentrator("00000001", "8A", 131);
        frame.replace("    <records>\n", "    <records>\n        <record type=\"inst\" unit=\"x\">1</record>\n");
        xml_radio_test test(nullptr, nullptr);
        QSignalSpy answers(&test, &xml_radio_test::ReceiveAnswer);
        test.GetNewFrame(QString::fromUtf8(frame));
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers.at(0).at(0).value<RadioTestFrame_t>().uid, QString());
    }

private:
    // Owns the home directory for the running test; set in init and reset in cleanup.
    std::unique_ptr<TestHome> home;
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, whose event loop the QTRY_ macros
// and qWait spin.
QTEST_GUILESS_MAIN(TestJobs)
#include "tst_jobs.moc"
