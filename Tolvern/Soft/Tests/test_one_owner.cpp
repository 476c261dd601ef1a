// One Tolvern at a time owns the modem, and nothing a run queued outlives it: a second run on a
// port in use is refused before it writes a byte, what a killed run left in the mailbox is taken
// back by the next run before any module can wake for it, and a request whose add answer was lost
// is withdrawn or reported.
#include "ConfigTasksTest.h"
#include "ListenModem.h"
#include "ModemFrame.h"

#include <signal.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace
{

using ModemEmu::MailboxDelivery;
using namespace std::chrono_literals;

constexpr std::chrono::seconds Patience{10};

const std::string GotAddress = "Got address 12345678d26a0107\n";
const std::string WriteArgs = "--nowait -t " + TemplateDir + " --id zv_sensor_02 -w " + ConfigDir + "/write.xml";
const std::string NeverReceived = "Withdrew 1 message from the modem's mailbox: the module never received it\n";
const std::string WentOut =
    "Tolv_FailedRun.cpp:N The request went out and no answer came: the module may have taken it\n";
const std::string OrphanWithdrawn = "Withdrew 1 message of an earlier run from the modem's mailbox\n";

std::string InUse(const std::string &port)
{
    return "Tolv_Main.cpp:N Request failed: open: " + port + " is in use by another program\n";
}

// The commissioned module's own frame: what a run waits for before it addresses the module.
const Bytes ModuleBeacon = ModemEmu::ParseHex("0E 08 D2 6A 12 34 56 78 01 07 7A 01 00 00 00");

class OneOwner : public ConfigTasksTest
{
protected:
    // The module sleeps: requests stay in the mailbox until the test lets it wake.
    void StartSleepingModule() { StartModem(ModuleConfig(), MailboxDelivery::Never); }

    bool WaitPending(size_t count)
    {
        return modem.Record().WaitUntil([&] { return modem.MailboxEntries().size() == count; }, Patience);
    }

    bool WaitWithdrawn()
    {
        return modem.Record().WaitUntil([&] { return modem.Record().HasEvent("withdrawn by the host"); }, Patience);
    }

    // The module wakes: it takes what waits for it in the mailbox and sends its own frame.
    void WakeModule()
    {
        modem.WithCore([](ModemEmu::ModemCore &core) { core.Config().delivery = MailboxDelivery::Immediate; });
        modem.DeliverMailbox();
        modem.ReceiveRadio(ModuleBeacon);
    }

    // The commissioned module on a busy line.
    void StartBusyModem(MailboxDelivery delivery = MailboxDelivery::Immediate)
    {
        MakeTheLineBusy(modem);
        StartModem(ModuleConfig(), delivery);
    }

    static ModemEmu::Fault LostAnswer(int command)
    {
        ModemEmu::Fault lost;
        lost.kind = ModemEmu::FaultKind::NoAnswer;
        lost.channel = 0;
        lost.command = command;
        return lost;
    }

    size_t MailboxAdds()
    {
        size_t count = 0;
        for (const Bytes &command : modem.Record().HostCommands())
        {
            count += !command.empty() && command[0] == ModemEmu::CmdMboxAdd ? 1 : 0;
        }
        return count;
    }

    size_t Withdrawals()
    {
        size_t count = 0;
        for (const ModemEmu::RecordNote &event : modem.Record().Events())
        {
            count += event.text.find("withdrawn by the host") != std::string::npos ? 1 : 0;
        }
        return count;
    }

    // The modem queues the write, but its answer to the add is lost: with the module asleep the
    // message is taken back, with the module awake the run says that it may have been taken.
    void ExpectLostAddAnswerSettled()
    {
        struct Case
        {
            const char *name;
            MailboxDelivery delivery;
            std::string out;
            size_t requests; // what reached the module
        };
        const Case cases[] = {
            {"module asleep", MailboxDelivery::Never, GotAddress + NeverReceived, 0},
            {"module awake", MailboxDelivery::Immediate, GotAddress + WentOut, 1},
        };
        for (const Case &c : cases)
        {
            SCOPED_TRACE(c.name);
            modem.WithCore([&](ModemEmu::ModemCore &core) { core.Config().delivery = c.delivery; });
            const size_t requestsBefore = Requests().size();
            modem.InjectFault(LostAnswer(ModemEmu::CmdMboxAdd));

            const ProgramRun run = Run(WriteArgs);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.out, c.out + "Tolv_Main.cpp:N Request failed: cmd timeout\n");
            EXPECT_TRUE(modem.MailboxEntries().empty());

            WakeModule();
            EXPECT_EQ(Requests().size() - requestsBefore, c.requests);
        }
    }

    // A write left pending by a run killed outright (a crash, a power cut, the GUI's SIGKILL).
    void KillAPendingWrite()
    {
        Start(WriteArgs);
        ASSERT_TRUE(WaitPending(1)) << program->Output();
        program->Kill();
        program.reset();
    }
};

} // namespace

// Two terminals, or two windows, on one port: the second run is refused at once and the first
// goes on as if it were alone, every frame printed.
TEST_F(EmulatorTest, ASecondRunOnAPortInUseIsRefusedAndTheFirstLosesNothing)
{
    ModemEmu::MeterConfig meter;
    constexpr int Frames = 40;
    for (int access = 1; access <= Frames; ++access)
    {
        meter.frames.push_back(MeterFrame(0x44, static_cast<uint8_t>(access), MeterData()));
    }
    meter.period = 100ms;
    meter.repeat = false;
    modem.AddMeter(meter);
    modem.Start();
    ListenProcess &listen = Start("--listen");
    ASSERT_TRUE(WaitDocuments(1)) << listen.Output();

    for (const char *task : {"-m", "-s", "--listen", "--nowait --read-conf-all"})
    {
        SCOPED_TRACE(task);
        const size_t hostFramesBefore = modem.Record().HostFrames(0).size();
        const ProgramRun second = Run(task);
        EXPECT_EQ(second.exitCode, 1);
        EXPECT_EQ(second.out, InUse(modem.DevicePath()));
        EXPECT_EQ(modem.Record().HostFrames(0).size(), hostFramesBefore) << "the refused run wrote to the modem";
    }
    ASSERT_TRUE(WaitDocuments(Frames, 30000)) << listen.Output();
    const std::string out = listen.Output();
    for (int access = 1; access <= Frames; ++access)
    {
        EXPECT_EQ(CountOf(out, "<AccessNumber>" + std::to_string(access) + "<"), 1u) << "frame " << access;
    }
    EXPECT_EQ(out.find("Request failed"), std::string::npos);

    // The lock goes with the process however it ends: the port opens again at once.
    listen.Kill();
    const ProgramRun after = Run("-m");
    EXPECT_EQ(after.exitCode, 0) << after.out;
}

// A refused run does not touch the mailbox of the run that owns the modem: that run's request
// stays pending for its module, and that run still takes it back when it is stopped.
TEST_F(OneOwner, ARefusedRunLeavesTheOwnersPendingRequestAlone)
{
    StartSleepingModule();
    ListenProcess &owner = Start(WriteArgs);
    ASSERT_TRUE(WaitPending(1)) << owner.Output();
    const size_t commandsBefore = modem.Record().HostCommands().size();

    const ProgramRun second = Run("--read-conf-all");
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.out, InUse(modem.DevicePath()));
    EXPECT_EQ(modem.Record().HostCommands().size(), commandsBefore);
    EXPECT_EQ(modem.MailboxEntries().size(), 1u);
    EXPECT_FALSE(modem.Record().HasEvent("withdrawn by the host"));

    owner.Signal(SIGTERM);
    EXPECT_EQ(owner.WaitExit(Patience), 1);
    EXPECT_EQ(NoLineNumbers(owner.Output()),
              GotAddress + NeverReceived + "Tolv_Main.cpp:N Request failed: Run stopped by SIGTERM\n");
    EXPECT_TRUE(modem.MailboxEntries().empty());
}

// Whatever the next run is, it takes a killed run's write back right after its set-up: the module
// that wakes during the run (even at the very wake the first-frame wait is for) never gets it.
TEST_F(OneOwner, AKilledRunsWriteNeverReachesTheModuleWhateverRunsNext)
{
    struct Case
    {
        const char *name;
        std::string args;
        // Whether the run ends by itself once the module has woken.
        bool ends;
    };
    const Case cases[] = {
        {"a read that waits for the module's first frame", "--read-conf-all", true},
        {"a listen", "--listen", false},
        {"the modem information", "-m", true},
    };
    StartSleepingModule();
    const std::vector<uint8_t> before = module->Configuration();
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        modem.WithCore([](ModemEmu::ModemCore &core) { core.Config().delivery = MailboxDelivery::Never; });
        modem.Record().Clear();
        KillAPendingWrite();
        const size_t requestsBefore = Requests().size();

        // From its start the run may meet a module that wakes: the orphan must be gone by then.
        ListenProcess &next = Start(c.args);
        ASSERT_TRUE(WaitWithdrawn()) << next.Output();
        WakeModule();
        if (c.ends)
        {
            EXPECT_EQ(next.WaitExit(Patience), 0) << next.Output();
        }
        else
        {
            EXPECT_TRUE(next.WaitFor([](const std::string &out) { return out.find("</mbus>") != std::string::npos; },
                                     Patience))
                << next.Output();
        }
        const std::string out = next.Output();
        EXPECT_NE(out.find(OrphanWithdrawn), std::string::npos) << out;
        EXPECT_LT(out.find(OrphanWithdrawn), std::min(out.find("Place a magnet"), out.find("Got address"))) << out;
        next.Kill();

        const std::vector<ModemEmu::ModuleRequest> requests = Requests();
        for (size_t i = requestsBefore; i < requests.size(); ++i)
        {
            EXPECT_NE(requests[i].ci, 0xA2) << "the killed write reached the module";
        }
        EXPECT_EQ(module->Configuration(), before);
        EXPECT_TRUE(modem.MailboxEntries().empty());
    }
}

// The modem queues the write, but its answer to the add is lost on the line: the run never learns
// the message's id, yet takes the message back when the module sleeps, and says that the module
// may have taken it when it was awake.
TEST_F(OneOwner, AWriteWhoseAddAnswerWasLostIsWithdrawnOrReported)
{
    StartModem(ModuleConfig());
    ExpectLostAddAnswerSettled();
}

// The same where the line is never quiet: meters at 20 frames a second and an event every 100 ms.
// The link is back in step after the lost answer, and the withdrawal runs as on a quiet line.
TEST_F(OneOwner, AWriteWhoseAddAnswerWasLostIsWithdrawnOrReportedOnABusyLine)
{
    StartBusyModem();
    ExpectLostAddAnswerSettled();
}

// An answer lost during the withdrawal itself, to a check or to the delete: the check is asked
// again, and the message is taken back before the module wakes. A delete carried out whose answer
// was lost leaves the message gone without the modem saying who took it: the run cannot tell its own
// delete from the module waking, so it says that the module may have taken it.
TEST_F(OneOwner, AWithdrawalOutlivesOneMoreLostAnswer)
{
    StartBusyModem(MailboxDelivery::Never);
    const std::pair<int, std::string> cases[] = {
        {ModemEmu::CmdMboxCheck, NeverReceived},
        {ModemEmu::CmdMboxDel, WentOut},
    };
    for (const auto &[command, said] : cases)
    {
        SCOPED_TRACE(command);
        const size_t withdrawnBefore = Withdrawals();
        modem.InjectFault(LostAnswer(ModemEmu::CmdMboxAdd));
        modem.InjectFault(LostAnswer(command));

        const ProgramRun run = Run(WriteArgs);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, GotAddress + said + "Tolv_Main.cpp:N Request failed: cmd timeout\n");
        EXPECT_TRUE(modem.MailboxEntries().empty());
        EXPECT_EQ(Withdrawals() - withdrawnBefore, 1u);
    }
    WakeModule();
    EXPECT_TRUE(Requests().empty());
}

// The run withdraws a write whose add answer was lost, with the module asleep. "Never received"
// is said only when the modem confirmed the run's own delete: where the module wakes and takes the
// write while the delete is on its way (the delete never got through, or its answer was lost), the
// run says that the module may have taken it, and the module did. A delete that never got through
// while the module slept on is sent again, and the write is withdrawn.
TEST_F(OneOwner, NeverReceivedOnlyWhenTheRunsOwnDeleteRemovedTheWrite)
{
    StartModem(ModuleConfig(), MailboxDelivery::Never);
    const auto onDelete = [](ModemEmu::FaultKind kind)
    {
        ModemEmu::Fault fault;
        fault.kind = kind;
        fault.channel = 0;
        fault.command = ModemEmu::CmdMboxDel;
        return fault;
    };
    using ModemEmu::FaultKind;
    struct Case
    {
        const char *name;
        std::vector<ModemEmu::Fault> onTheDelete;
        bool moduleTookIt;
    };
    const Case cases[] = {
        {"the delete unacknowledged, the module waking meanwhile",
         {onDelete(FaultKind::HandOver), onDelete(FaultKind::NoAck)},
         true},
        {"the module taking the write just before the delete, whose answer is lost",
         {onDelete(FaultKind::HandOver), LostAnswer(ModemEmu::CmdMboxDel)},
         true},
        {"the module asleep", {}, false},
        {"the delete unacknowledged, the module asleep", {onDelete(FaultKind::NoAck)}, false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const size_t requestsBefore = Requests().size();
        modem.InjectFault(LostAnswer(ModemEmu::CmdMboxAdd));
        for (const ModemEmu::Fault &fault : c.onTheDelete)
        {
            modem.InjectFault(fault);
        }

        const ProgramRun run = Run(WriteArgs);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, GotAddress + (c.moduleTookIt ? WentOut : NeverReceived) +
                               "Tolv_Main.cpp:N Request failed: cmd timeout\n");
        EXPECT_TRUE(modem.MailboxEntries().empty());
        EXPECT_EQ(modem.PendingFaults(), 0u);
        ASSERT_EQ(Requests().size() - requestsBefore, c.moduleTookIt ? 1u : 0u);
        if (c.moduleTookIt)
        {
            EXPECT_EQ(Requests().back().ci, 0xA2) << "the write reached the module";
        }
        EXPECT_EQ(modem.Record().ViolationText(), "");
    }
}

// A missing-frame request whose add answer was lost is sent again only once the run's own delete
// took it back. Where the module may have taken it (it woke as the withdrawal asked for the free
// space, or just before a delete whose answer was lost), the run says so and waits for the answer
// instead: the module gets the request once, and its answer is printed.
TEST_F(OneOwner, AMissingFrameRequestThatMayHaveReachedItsModuleIsNotQueuedAgain)
{
    StartModem(ModuleConfig(), MailboxDelivery::Never);
    const auto onCommand = [](ModemEmu::FaultKind kind, int command)
    {
        ModemEmu::Fault fault;
        fault.kind = kind;
        fault.channel = 0;
        fault.command = command;
        return fault;
    };
    using ModemEmu::FaultKind;
    const std::string FailedToSend = "Tolv_RequestTasks.cpp:N Failed to send request: cmd timeout\n";
    // The access number of "-f 5,10,3" as the module's answer carries it back.
    const std::string AnswerRecord = "unit=\"Access Number (transmission count)\" storage=\"0\">5</record>";
    struct Case
    {
        const char *name;
        // Injected once the add is on its way: the run's set-up asks for the free space too.
        std::vector<ModemEmu::Fault> onTheWithdrawal;
        std::string said;
        size_t adds;
    };
    const Case cases[] = {
        {"the module taking the request as the withdrawal asks for the free space",
         {onCommand(FaultKind::HandOver, ModemEmu::CmdMboxGet)},
         WentOut,
         1},
        {"the module taking the request just before the delete, whose answer is lost",
         {onCommand(FaultKind::HandOver, ModemEmu::CmdMboxDel), LostAnswer(ModemEmu::CmdMboxDel)},
         WentOut,
         1},
        {"withdrawn while the module sleeps, then sent again", {}, NeverReceived, 2},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        modem.WithCore([](ModemEmu::ModemCore &core) { core.Config().delivery = MailboxDelivery::Never; });
        modem.Record().Clear();
        const size_t requestsBefore = Requests().size();
        modem.InjectFault(LostAnswer(ModemEmu::CmdMboxAdd));

        ListenProcess &run = Start("--nowait -f 5,10,3");
        ASSERT_TRUE(modem.Record().WaitUntil([&] { return MailboxAdds() == 1; }, Patience)) << run.Output();
        for (const ModemEmu::Fault &fault : c.onTheWithdrawal)
        {
            modem.InjectFault(fault);
        }
        // A request sent again waits for the module's next wake.
        ASSERT_TRUE(modem.Record().WaitUntil(
            [&] { return MailboxAdds() == c.adds && (c.adds == 1 || modem.MailboxEntries().size() == 1); }, Patience))
            << run.Output();
        if (c.adds > 1)
        {
            WakeModule();
        }
        // The withdrawal waits out two lost answers, then the run its pause before the answer.
        EXPECT_EQ(run.WaitExit(3 * Patience), 0) << run.Output();

        const std::string out = NoLineNumbers(run.Output());
        EXPECT_EQ(out.rfind(GotAddress + FailedToSend + c.said, 0), 0u) << out;
        EXPECT_EQ(CountOf(out, "Failed to send request"), 1u) << out;
        EXPECT_EQ(CountOf(out, AnswerRecord), 1u) << "the module's answer, printed once:\n" << out;
        EXPECT_EQ(MailboxAdds(), c.adds);
        ASSERT_EQ(Requests().size() - requestsBefore, 1u) << "the module got the request more than once";
        EXPECT_EQ(Requests().back().ci, 0xA8);
        EXPECT_TRUE(modem.MailboxEntries().empty());
        EXPECT_EQ(modem.PendingFaults(), 0u);
        EXPECT_EQ(modem.Record().ViolationText(), "");
        program.reset();
    }
}

// A stop that comes while the link waits out the lost answer, before the withdrawal: the
// withdrawal still runs to its end, and the run ends as a stopped run.
TEST_F(OneOwner, AStopWhileTheLinkSettlesEndsAsAStoppedRunOnceWithdrawn)
{
    StartBusyModem(MailboxDelivery::Never);
    modem.InjectFault(LostAnswer(ModemEmu::CmdMboxAdd));
    Start(WriteArgs);
    ASSERT_TRUE(modem.Record().WaitUntil([&] { return MailboxAdds() > 0; }, Patience));
    // The add's answer is given up after 1 s; the link then waits 3.5 s for it before it counts it
    // as lost. The stop lands in that wait.
    std::this_thread::sleep_for(2s);
    program->Signal(SIGTERM);
    EXPECT_EQ(program->WaitExit(Patience), 1);
    const std::string out = program->Output();
    EXPECT_NE(out.find(NeverReceived), std::string::npos) << out;
    EXPECT_NE(out.find("Request failed: Run stopped by SIGTERM\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("modem not responding"), std::string::npos) << out;
    EXPECT_TRUE(modem.MailboxEntries().empty());
    WakeModule();
    EXPECT_TRUE(Requests().empty());
}

// A stop while the modem set-up retries over a line that does not answer ends the run at once: no
// further try goes out, and the run ends by the signal as one that queued nothing always did.
TEST_F(EmulatorTest, AStopDuringTheSetUpEndsTheRunAtOnce)
{
    ModemEmu::Fault silent;
    silent.kind = ModemEmu::FaultKind::Silent;
    silent.count = 0;
    modem.InjectFault(silent);
    modem.Start();
    program = std::make_unique<ListenProcess>(std::vector<std::string>{"-p", modem.DevicePath(), "-m"});
    ListenProcess &run = *program;
    ASSERT_TRUE(modem.Record().WaitUntil([&] { return modem.Record().HostFrames(0).size() >= 2; }, Patience));

    run.Signal(SIGTERM);
    const size_t framesAtStop = modem.Record().HostFrames(0).size();
    run.WaitExit(Patience);
    EXPECT_FALSE(run.Running()) << "still trying:\n" << run.Output();
    // The command on the line when the stop came may be finished; nothing after it.
    EXPECT_LE(modem.Record().HostFrames(0).size(), framesAtStop + 1);
    EXPECT_EQ(run.Output().find("Request failed"), std::string::npos) << run.Output();
    modem.ClearFaults();
}
