// Runs that end without their answer, stopped by a signal or killed outright: the module never
// acts on a request the user was told had failed.
#include "ConfigTasksTest.h"

#include <signal.h>

#include <chrono>

namespace
{

using ModemEmu::MailboxDelivery;

// Arguments shared by every write run in this file; it writes write.xml to module zv_sensor_02
// with the templates from TemplateDir.
const std::string WriteArgs = "--nowait -t " + TemplateDir + " --id zv_sensor_02 -w " + ConfigDir + "/write.xml";
// Bounds every wait in these tests, so a run that hangs fails the test instead of blocking it.
constexpr std::chrono::seconds Patience{10};

// Printed when the run takes its unsent request back out of the mailbox before it is stopped.
const std::string NeverReceived = "Withdrew 1 message from the modem's mailbox: the module never received it\n";
// The N is what NoLineNumbers leaves in place of a line number; this line is printed only when the
// request had already left the mailbox.
const std::string WentOut =
    "Tolv_FailedRun.cpp:N The request went out and no answer came: the module may have taken it\n";

// One stopping signal, with the name that appears both in the "Run stopped by" message and in the
// generated test name.
struct StopCase
{
    const char *name;
    int signalNumber;
};

void PrintTo(const StopCase &c, std::ostream *os)
{
    *os << c.name;
}

class StoppedRun : public ConfigTasksTest, public ::testing::WithParamInterface<StopCase>
{
protected:
    // The module sleeps: requests stay in the mailbox until the test lets it wake.
    void StartSleepingModule() { StartModem(ModuleConfig(), MailboxDelivery::Never); }

    // True once the mailbox holds exactly count entries within Patience; callers assert on it so
    // that a run that never queued fails early.
    bool WaitPending(size_t count)
    {
        return modem.Record().WaitUntil([&] { return modem.MailboxEntries().size() == count; }, Patience);
    }

    void WakeModule()
    {
        // Delivery is switched to Immediate before the mailbox is emptied, so any entry still
        // queued reaches the module and would show up in Requests().
        modem.WithCore([](ModemEmu::ModemCore &core) { core.Config().delivery = MailboxDelivery::Immediate; });
        modem.DeliverMailbox();
    }
};

} // namespace

TEST_P(StoppedRun, WithdrawsItsPendingWrite)
{
    StartSleepingModule();
    const std::vector<uint8_t> before = module->Configuration();
    ListenProcess &run = Start(WriteArgs);
    ASSERT_TRUE(WaitPending(1)) << run.Output();

    // The signal arrives while the write still sits undelivered in the mailbox, so the run can
    // withdraw it before it exits with code 1.
    run.Signal(GetParam().signalNumber);
    EXPECT_EQ(run.WaitExit(Patience), 1);
    EXPECT_EQ(NoLineNumbers(run.Output()), "Got address 12345678d26a0107\n" + NeverReceived +
                                               "Tolv_Main.cpp:N Request failed: Run stopped by " + GetParam().name +
                                               "\n");
    EXPECT_TRUE(modem.MailboxEntries().empty());
    EXPECT_TRUE(modem.Record().HasEvent("withdrawn by the host"));

    // Waking the module afterwards proves the withdrawal: no request arrives and the configuration
    // stays as it was.
    WakeModule();
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(module->Configuration(), before);
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedRun,
                         ::testing::Values(StopCase{"SIGTERM", SIGTERM}, StopCase{"SIGINT", SIGINT},
                                           StopCase{"SIGHUP", SIGHUP}),
                         [](const ::testing::TestParamInfo<StopCase> &info) { return std::string(info.param.name); });

TEST_F(ConfigTasksTest, StoppedAfterTheModuleTookTheRequestSaysItWentOut)
{
    StartModem(ModuleConfig());
    // The module takes the request but never answers, so the run is still waiting when the signal
    // comes.
    module->SetAnswer(ModemEmu::ModuleAnswer::None);
    ListenProcess &run = Start(WriteArgs);
    ASSERT_TRUE(modem.Record().WaitUntil([&] { return Requests().size() == 1; }, Patience)) << run.Output();

    run.Signal(SIGTERM);
    EXPECT_EQ(run.WaitExit(Patience), 1);
    EXPECT_EQ(NoLineNumbers(run.Output()),
              "Got address 12345678d26a0107\n" + WentOut + "Tolv_Main.cpp:N Request failed: Run stopped by SIGTERM\n");
    // By then the mailbox has been delivered, so there is nothing left to withdraw.
    EXPECT_FALSE(modem.Record().HasEvent("withdrawn by the host"));
}

TEST_F(ConfigTasksTest, WriteKilledWhilePendingNeverReachesTheModule)
{
    StartModem(ModuleConfig(), MailboxDelivery::Never);
    const std::vector<uint8_t> before = module->Configuration();
    Start(WriteArgs);
    ASSERT_TRUE(modem.Record().WaitUntil([&] { return modem.MailboxEntries().size() == 1; }, Patience))
        << program->Output();
    program->Kill(); // as outright as a power cut: nothing of the run is left to tidy up

    modem.WithCore([](ModemEmu::ModemCore &core) { core.Config().delivery = MailboxDelivery::Immediate; });
    // The next run must withdraw the killed run's leftover entry before it sends its own read.
    const ProgramRun read = Run("--read-conf-all");
    EXPECT_EQ(read.exitCode, 0) << read.out;
    // Taken back right after the set-up, before the task even names its module.
    EXPECT_EQ(read.out.rfind("Withdrew 1 message of an earlier run from the modem's mailbox\n"
                             "Got address 12345678d26a0107\n",
                             0),
              0u)
        << read.out;
    // Exactly one request reaches the module, and it must carry ci 0xA0; the killed write never
    // arrives.
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_EQ(Requests()[0].ci, 0xA0);
    EXPECT_EQ(module->Configuration(), before);
}

TEST_F(ConfigTasksTest, ListenStoppedEndsByTheSignalAsBefore)
{
    StartModem(ModuleConfig());
    ListenProcess &run = Start("--listen");
    run.Signal(SIGTERM);
    EXPECT_EQ(run.WaitExit(Patience), -1); // ended by the signal, as a run that queued nothing always did
    EXPECT_FALSE(run.Running());
    EXPECT_EQ(run.Output().find("Request failed"), std::string::npos);
    EXPECT_TRUE(modem.Record().RadioFrames().empty());
}
