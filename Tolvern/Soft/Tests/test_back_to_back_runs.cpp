// One run right after another on a busy line: the frames the modem sent to the run that ended
// are dropped by the next run's open, and their acknowledgements never come. The next run must
// still hear its module.
#include "ConfigTasksTest.h"
#include "ListenModem.h"

#include <chrono>
#include <regex>
#include <string>
#include <thread>

namespace
{

using ModemEmu::MailboxDelivery;
using namespace std::chrono_literals;

const std::string WriteArgs = "-t " + TemplateDir + " --id zv_sensor_02 -w " + ConfigDir + "/write.xml";
const std::string NeverReceived = "Withdrew 1 message from the modem's mailbox: the module never received it\n";
// The module counts its frames: the answer's access number depends on how long the test has run.
std::string AnyAccessNumber(const std::string &text)
{
    return std::regex_replace(text, std::regex("<AccessNumber>[0-9]+<"), "<AccessNumber>N<");
}

// What a read of the whole configuration prints once it has heard the module.
const std::string ReadAllValues = AnyAccessNumber(ReadFile(TasksFixtures + "/expected/read_all.txt"));

class BackToBackRuns : public ConfigTasksTest
{
protected:
    // A meter every 50 ms, not at the module's address, and an event every 70 ms: whenever a run
    // ends, a radio frame and an event are on their way to it. The module sends its own frame
    // every 100 ms, for a read's first-frame wait, and takes its mail right after it.
    void StartBusyLine()
    {
        ModemEmu::MeterConfig meter;
        meter.name = "busy meter";
        meter.frames = {MeterFrame(0x44, 1, MeterData(), 0x7A, 0x6AD3)};
        meter.period = 50ms;
        modem.AddMeter(meter);
        modem.SetPeriodicEvent(70ms, {0xE1, 0x01});
        ModemEmu::CommissionedConfig config = ModuleConfig();
        config.beaconPeriod = 100ms;
        StartModem(config, MailboxDelivery::Never);
    }

    void SetDelivery(MailboxDelivery delivery)
    {
        modem.WithCore([delivery](ModemEmu::ModemCore &core) { core.Config().delivery = delivery; });
    }
};

} // namespace

// A write whose add answer is lost (the module asleep, so the run withdraws it at once), then a
// read that waits for the module's first frame, started 0 to 0.3 s after the write ended.
TEST_F(BackToBackRuns, AReadRightAfterAWriteThatLostItsAddAnswerHearsItsModule)
{
    StartBusyLine();
    constexpr int Pairs = 20;
    for (int pair = 0; pair < Pairs; ++pair)
    {
        const auto gap = std::chrono::milliseconds(15 * pair);
        SCOPED_TRACE("pair " + std::to_string(pair) + ", read " + std::to_string(gap.count()) + " ms after the write");
        SetDelivery(MailboxDelivery::Never);
        ModemEmu::Fault lost;
        lost.kind = ModemEmu::FaultKind::NoAnswer;
        lost.channel = 0;
        lost.command = ModemEmu::CmdMboxAdd;
        modem.InjectFault(lost);
        const ProgramRun write = Run(WriteArgs);
        SetDelivery(MailboxDelivery::OnModuleTransmit);
        std::this_thread::sleep_for(gap);
        const ProgramRun read = EmulatorTest::Run("--read-conf-all");

        EXPECT_EQ(write.exitCode, 1) << write.out;
        EXPECT_NE(write.out.find(NeverReceived), std::string::npos) << write.out;
        EXPECT_EQ(read.exitCode, 0) << read.out;
        const std::string out = AnyAccessNumber(NoDates(read.out));
        EXPECT_NE(out.find("Frame received\n" + ReadAllValues), std::string::npos) << read.out;
    }
}
