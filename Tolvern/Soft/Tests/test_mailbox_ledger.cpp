// What a run takes back from the modem's mailbox, against a mailbox of the test's own: the
// messages of the run still pending, the leftovers of earlier runs, and how a stop request
// reaches the waits.
#include "LogCapture.h"
#include "OutputText.h"
#include "StubModem.h"
#include "Tolv_Config.h"
#include "Tolv_ConfigTasks.h"
#include "Tolv_FailedRun.h"
#include "Tolv_MailboxLedger.h"
#include "Tolv_MailboxLeftovers.h"
#include "Tolv_MissingFrameList.h"
#include "Tolv_RequestTasks.h"
#include "Tolv_RunDriver.h"
#include "Tolv_StopRequest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <deque>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

namespace
{

// A mailbox of a fixed capacity that counts the commands the program sends it.
class MailboxModem : public StubModem
{
public:
    std::set<int> pending;
    unsigned capacity = 8;
    int commands = 0;
    std::vector<int> deleted;
    // A message the module takes between the program's check and its delete.
    int takenBeforeDelete = -1;
    int nextId = 1;

    // How the next add ends: queued with its answer lost on the line (the module taking the
    // message at once, or not), refused by the modem, or given up before it went to the modem.
    enum class AddFault
    {
        None,
        AnswerLost,
        AnswerLostModuleTookIt,
        Refused,
        NotSent
    } addFault = AddFault::None;
    int adds = 0;
    // The next checks fail on the line, this many of them.
    int checkFailures = 0;
    // How the next deletes end, one entry each: never reaching the modem (no acknowledgement),
    // refused with a NAK (not carried out either), or carried out with the answer lost on the line.
    enum class DeleteFault
    {
        None,
        Unacknowledged,
        Nak,
        AnswerLost
    };
    std::deque<DeleteFault> deleteFaults;
    int deletesSent = 0;

    int SndToMailbox(const uint8_t *, int) override
    {
        const AddFault fault = std::exchange(addFault, AddFault::None);
        if (fault == AddFault::NotSent)
        {
            throw WMBusMod::NotSent("modem not responding");
        }
        ++commands;
        ++adds;
        if (fault == AddFault::Refused)
        {
            throw WMBusMod::CommandRefused("cmd failed");
        }
        if (fault != AddFault::AnswerLostModuleTookIt)
        {
            pending.insert(nextId);
        }
        if (fault == AddFault::AnswerLost || fault == AddFault::AnswerLostModuleTookIt)
        {
            ++nextId;
            throw std::runtime_error("cmd timeout");
        }
        return nextId++;
    }
    bool CheckMailbox(int id) override
    {
        ++commands;
        if (checkFailures > 0)
        {
            --checkFailures;
            throw std::runtime_error("cmd timeout");
        }
        return pending.count(id) != 0;
    }
    void DelMailbox(int id) override
    {
        ++commands;
        ++deletesSent;
        if (id == takenBeforeDelete)
        {
            pending.erase(id);
        }
        DeleteFault fault = DeleteFault::None;
        if (!deleteFaults.empty())
        {
            fault = deleteFaults.front();
            deleteFaults.pop_front();
        }
        if (fault == DeleteFault::Unacknowledged)
        {
            throw std::runtime_error("ack not received");
        }
        if (fault == DeleteFault::Nak)
        {
            throw WMBusMod::CommandRefused("nak received");
        }
        const bool removed = pending.erase(id) != 0;
        if (removed)
        {
            deleted.push_back(id);
        }
        if (fault == DeleteFault::AnswerLost)
        {
            throw std::runtime_error("cmd timeout");
        }
        // The modem answers a delete of no pending message with a status: refused.
        if (!removed)
        {
            throw WMBusMod::CommandRefused("cmd failed");
        }
    }
    uint8_t IsReqQueueFull() override
    {
        ++commands;
        return static_cast<uint8_t>(capacity - pending.size());
    }
    unsigned MailboxCapacity() const override { return capacity; }
};

} // namespace

TEST(MailboxLedger, WithdrawsWhatIsStillPendingAndCountsWhatWentOut)
{
    MailboxModem modem;
    Tolv::MailboxLedger ledger;
    for (int id : {1, 2, 3, 4})
    {
        ledger.Queued(id);
        modem.pending.insert(id);
    }
    modem.pending.erase(1); // handed to the module
    modem.takenBeforeDelete = 2;

    const Tolv::MailboxLedger::Withdrawal withdrawal = ledger.WithdrawUnanswered(modem);
    EXPECT_EQ(withdrawal.withdrawn, 2);
    EXPECT_EQ(withdrawal.maybeTaken, 2);
    EXPECT_EQ(modem.deleted, (std::vector<int>{4, 3})); // newest first
    EXPECT_TRUE(modem.pending.empty());
    EXPECT_FALSE(ledger.AwaitsAnswer());
    EXPECT_TRUE(ledger.QueuedAny());
}

TEST(MailboxLedger, AnsweredRequestsAreLeftAlone)
{
    MailboxModem modem;
    Tolv::MailboxLedger ledger;
    ledger.Queued(7);
    ledger.Answered();
    modem.pending.insert(7);
    const Tolv::MailboxLedger::Withdrawal withdrawal = ledger.WithdrawUnanswered(modem);
    EXPECT_EQ(withdrawal.withdrawn + withdrawal.maybeTaken, 0);
    EXPECT_EQ(modem.commands, 0);
}

TEST(MailboxLedger, LongUpdateCostsOneQueryOnceNothingIsPending)
{
    MailboxModem modem;
    Tolv::MailboxLedger ledger;
    // Ids come round again: each counts once.
    for (int n = 0; n < 700; ++n)
    {
        ledger.Queued(1 + n % 255);
    }
    const Tolv::MailboxLedger::Withdrawal withdrawal = ledger.WithdrawUnanswered(modem);
    EXPECT_EQ(withdrawal.withdrawn, 0);
    EXPECT_EQ(withdrawal.maybeTaken, 255);
    EXPECT_EQ(modem.commands, 1);
}

TEST(MailboxLeftovers, AllAreWithdrawnAndAnEmptyMailboxCostsOneCommand)
{
    MailboxModem modem;
    EXPECT_EQ(Tolv::WithdrawLeftovers(modem), 0);
    EXPECT_EQ(modem.commands, 1);

    modem.pending = {3, 200, 17};
    modem.commands = 0;
    EXPECT_EQ(Tolv::WithdrawLeftovers(modem), 3);
    EXPECT_TRUE(modem.pending.empty());
    // The search stops at the last one it knew of.
    EXPECT_EQ(modem.commands, 1 + 201 + 3);

    // A modem that never told its capacity is asked about every id.
    modem.capacity = 0;
    modem.commands = 0;
    EXPECT_EQ(Tolv::WithdrawLeftovers(modem), 0);
    EXPECT_EQ(modem.commands, 256);
}

TEST(RunDriver, RecordsWhatItQueuesAndStopsAtTheNextCallOnceAsked)
{
    MailboxModem modem;
    Tolv::MailboxLedger ledger;
    Tolv::RunDriver run(modem, ledger);
    const uint8_t frame[12] = {};
    const int id = run.SndToMailbox(frame, sizeof frame);
    EXPECT_TRUE(ledger.AwaitsAnswer());

    Tolv::InstallStopHandlers();
    std::raise(SIGTERM);
    uint8_t buffer[255];
    int size = sizeof buffer;
    try
    {
        run.ReceiveFrame(buffer, size, 600000);
        ADD_FAILURE() << "the wait went on after the stop";
    }
    catch (const Tolv::RunStopped &e)
    {
        EXPECT_STREQ(e.what(), "Run stopped by SIGTERM");
    }
    EXPECT_THROW(run.SndToMailbox(frame, sizeof frame), Tolv::RunStopped);
    EXPECT_THROW(run.WaitMailboxSpace(60), Tolv::RunStopped);
    EXPECT_FALSE(Tolv::PauseUnlessStopped(std::chrono::seconds(600)));
    EXPECT_EQ(modem.pending, std::set<int>{id}); // nothing more reached the modem
    Tolv::ResetStopRequest();
}

namespace
{

const uint8_t Request[12] = {};

// A stop request for the test, forgotten when it ends.
struct StopAsked
{
    explicit StopAsked(bool now = true)
    {
        Tolv::InstallStopHandlers();
        if (now)
        {
            std::raise(SIGTERM);
        }
    }
    ~StopAsked() { Tolv::ResetStopRequest(); }
};

} // namespace

// An add whose answer was lost on the line may have queued the request under an id the run never
// learnt: the withdrawal finds it among whatever is pending, and only when it is not found (the
// module may have got it) does the run say that the request may have gone out.
TEST(MailboxLedger, AnAddWhoseAnswerWasLostIsWithdrawnOrReported)
{
    struct Case
    {
        const char *name;
        unsigned capacity;  // 0: the modem never told it
        bool moduleTookIt;  // the module woke and took the message before the withdrawal
        int withdrawn;
        bool mayHaveReached;
    };
    const Case cases[] = {
        {"asleep", 8, false, 1, false},
        {"awake", 8, true, 0, true},
        {"asleep, capacity unknown", 0, false, 1, false},
        {"awake, capacity unknown", 0, true, 0, true},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        MailboxModem modem;
        modem.capacity = c.capacity;
        Tolv::MailboxLedger ledger;
        Tolv::RunDriver run(modem, ledger);
        modem.nextId = 40;
        modem.addFault = MailboxModem::AddFault::AnswerLost;
        EXPECT_THROW(run.SndToMailbox(Request, sizeof Request), std::runtime_error);
        EXPECT_TRUE(ledger.AwaitsAnswer());
        EXPECT_TRUE(ledger.QueuedAny());
        if (c.moduleTookIt)
        {
            modem.pending.clear();
        }

        const Tolv::MailboxLedger::Withdrawal withdrawal = ledger.WithdrawUnanswered(modem);
        EXPECT_EQ(withdrawal.withdrawn, c.withdrawn);
        EXPECT_EQ(withdrawal.MayHaveReachedModule(), c.mayHaveReached);
        EXPECT_TRUE(modem.pending.empty());
        EXPECT_FALSE(ledger.AwaitsAnswer());
    }

    // A refused add queued nothing: nothing to look for.
    MailboxModem modem;
    Tolv::MailboxLedger ledger;
    Tolv::RunDriver run(modem, ledger);
    modem.addFault = MailboxModem::AddFault::Refused;
    EXPECT_THROW(run.SndToMailbox(Request, sizeof Request), WMBusMod::CommandRefused);
    EXPECT_FALSE(ledger.AwaitsAnswer());
}

// A message leaves the ledger only once it is settled: a modem error half-way leaves the rest for
// the next try, which finds it still pending.
TEST(MailboxLedger, WhatWasNotSettledStaysForTheNextTry)
{
    MailboxModem modem;
    Tolv::MailboxLedger ledger;
    Tolv::RunDriver run(modem, ledger);
    const int first = run.SndToMailbox(Request, sizeof Request);
    const int second = run.SndToMailbox(Request, sizeof Request);
    modem.checkFailures = 1000; // the line stays bad
    EXPECT_THROW(ledger.WithdrawUnanswered(modem), std::runtime_error);
    EXPECT_TRUE(ledger.AwaitsAnswer());
    EXPECT_EQ(modem.pending, (std::set<int>{first, second}));
    modem.checkFailures = 0;

    const Tolv::MailboxLedger::Withdrawal withdrawal = ledger.WithdrawUnanswered(modem);
    EXPECT_EQ(withdrawal.withdrawn, 2);
    EXPECT_TRUE(modem.pending.empty());
    EXPECT_FALSE(ledger.AwaitsAnswer());
}

// One check answer lost on the line during the withdrawal costs a second try, not the withdrawal.
TEST(MailboxLedger, OneLostCheckAnswerDoesNotEndTheWithdrawal)
{
    for (const int checkFailures : {1, 2})
    {
        SCOPED_TRACE(checkFailures);
        MailboxModem modem;
        Tolv::MailboxLedger ledger;
        Tolv::RunDriver run(modem, ledger);
        const int id = run.SndToMailbox(Request, sizeof Request);
        modem.checkFailures = checkFailures;

        const Tolv::MailboxLedger::Withdrawal withdrawal = ledger.WithdrawUnanswered(modem);
        EXPECT_EQ(withdrawal.withdrawn, 1);
        EXPECT_FALSE(withdrawal.MayHaveReachedModule());
        EXPECT_EQ(modem.deleted, std::vector<int>{id});
        EXPECT_TRUE(modem.pending.empty());
        EXPECT_FALSE(ledger.AwaitsAnswer());
    }
}

// Only a delete the modem answered with success, of a message a check had just shown pending,
// counts as withdrawn. A message gone after a delete that failed in any way may have been taken by
// its module: a delete carried out with its answer lost and a module that woke just before it look
// alike from the host. A message still pending after a failed delete gets the delete again. The
// same whether the run knows the message's id or its add's answer was lost.
TEST(MailboxLedger, OnlyAConfirmedDeleteCountsAsWithdrawn)
{
    using Fault = MailboxModem::DeleteFault;
    struct Case
    {
        const char *name;
        std::vector<Fault> deleteFaults;
        bool moduleTakesItAtTheDelete;
        bool withdrawn;
        int deletesSent;
    };
    const Case cases[] = {
        {"delete answered", {}, false, true, 1},
        {"delete unacknowledged, the module took it meanwhile", {Fault::Unacknowledged}, true, false, 1},
        {"delete carried out, its answer lost", {Fault::AnswerLost}, false, false, 1},
        {"the module took it just before the delete, whose answer was lost", {Fault::AnswerLost}, true, false, 1},
        {"delete refused, the module took it just before", {}, true, false, 1},
        {"delete unacknowledged, still pending: sent again", {Fault::Unacknowledged}, false, true, 2},
        {"delete refused with a NAK, still pending: sent again", {Fault::Nak}, false, true, 2},
        {"unacknowledged twice, then answered", {Fault::Unacknowledged, Fault::Unacknowledged}, false, true, 3},
        {"unacknowledged, sent again, its answer lost", {Fault::Unacknowledged, Fault::AnswerLost}, false, false, 2},
    };
    for (const Case &c : cases)
    {
        for (const bool idKnown : {true, false})
        {
            SCOPED_TRACE(std::string(c.name) + (idKnown ? "" : ", the add's answer lost"));
            MailboxModem modem;
            Tolv::MailboxLedger ledger;
            Tolv::RunDriver run(modem, ledger);
            if (!idKnown)
            {
                modem.addFault = MailboxModem::AddFault::AnswerLost;
            }
            const int id = modem.nextId;
            try
            {
                run.SndToMailbox(Request, sizeof Request);
            }
            catch (const std::runtime_error &)
            {
                EXPECT_FALSE(idKnown);
            }
            modem.deleteFaults.assign(c.deleteFaults.begin(), c.deleteFaults.end());
            if (c.moduleTakesItAtTheDelete)
            {
                modem.takenBeforeDelete = id;
            }

            const Tolv::MailboxLedger::Withdrawal withdrawal = ledger.WithdrawUnanswered(modem);
            EXPECT_EQ(withdrawal.withdrawn, c.withdrawn ? 1 : 0);
            EXPECT_EQ(withdrawal.MayHaveReachedModule(), !c.withdrawn);
            EXPECT_EQ(modem.deletesSent, c.deletesSent);
            EXPECT_TRUE(modem.pending.empty());
            EXPECT_FALSE(ledger.AwaitsAnswer());
        }
    }
}

// The module's answer is what the run waits for next: the wait is where this test ends.
struct AnswerAwaited
{
};

class AnswerWaitEnds : public MailboxModem
{
public:
    void ReceiveFrame(uint8_t *, int &, int) override { throw AnswerAwaited(); }
};

// A missing-frame request goes out again only when its failed attempt left nothing with the
// modem. Once the module may have it, the run says so and waits for the answer instead: a second
// request would make the module send its frames twice.
TEST(MissingFrameRequest, IsSentAgainOnlyWhenTheFailedAttemptLeftNothing)
{
    using Fault = MailboxModem::AddFault;
    const std::string mayHaveTaken =
        "Tolv_FailedRun.cpp:N The request went out and no answer came: the module may have taken it\n";
    struct Case
    {
        const char *name;
        Fault fault;
        int checkFailures; // of the withdrawal that follows the failed add
        int adds;          // that reached the modem
        std::string said;  // after the failure, up to the wait for the answer
    };
    const Case cases[] = {
        {"refused by the modem", Fault::Refused, 0, 2, ""},
        {"given up before it went out", Fault::NotSent, 0, 1, ""},
        {"answer lost, withdrawn", Fault::AnswerLost, 0, 2,
         "Withdrew 1 message from the modem's mailbox: the module never received it\n"},
        {"answer lost, taken by the module", Fault::AnswerLostModuleTookIt, 0, 1, mayHaveTaken},
        {"answer lost, not withdrawn", Fault::AnswerLost, 1000, 1,
         "Tolv_FailedRun.cpp:N Pending messages not withdrawn: cmd timeout\n" + mayHaveTaken},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        AnswerWaitEnds modem;
        Tolv::RunDriver run(modem, Tolv::RunLedger());
        modem.addFault = c.fault;
        modem.checkFailures = c.checkFailures;
        LogCapture log;
        EXPECT_THROW(Tolv::MissingFrameRequest(run, Tolv::RunConfig(), Tolv::ParseMissingFrameList("5,10,3"), 1),
                     AnswerAwaited);
        const std::string out = NoLineNumbers(log.Text());
        const std::string failed = "Failed to send request: ";
        EXPECT_EQ(CountOf(out, failed), 1u) << out;
        const size_t afterFailure = out.find('\n', out.find(failed)) + 1;
        EXPECT_EQ(out.substr(afterFailure), c.said) << out;
        EXPECT_EQ(modem.adds, c.adds);
        Tolv::RunLedger().Answered();
    }
}

// A withdrawal that cannot be finished still tells the user that the request went out.
TEST(FailedRun, ANotWithdrawnRequestMayHaveGoneOut)
{
    MailboxModem modem;
    Tolv::MailboxLedger ledger;
    Tolv::RunDriver run(modem, ledger);
    run.SndToMailbox(Request, sizeof Request);
    modem.checkFailures = 1000;
    LogCapture log;
    Tolv::WithdrawAfterFailure(&modem, ledger);
    EXPECT_TRUE(log.Contains("Pending messages not withdrawn: cmd timeout\n")) << log.Text();
    EXPECT_TRUE(log.Contains("The request went out and no answer came: the module may have taken it\n")) << log.Text();
    EXPECT_TRUE(ledger.AwaitsAnswer());
}

// What the user reads after a withdrawal: "never received" counts the confirmed deletes only, and
// any message that may have reached its module adds the line that says so.
TEST(FailedRun, TheLinesCountOnlyConfirmedDeletes)
{
    using Fault = MailboxModem::DeleteFault;
    const std::string neverReceivedOne = "Withdrew 1 message from the modem's mailbox: the module never received it\n";
    const std::string neverReceivedTwo =
        "Withdrew 2 messages from the modem's mailbox: the module never received them\n";
    const std::string mayHaveTaken =
        "Tolv_FailedRun.cpp:N The request went out and no answer came: the module may have taken it\n";
    const std::string twoAndMayHaveTaken = neverReceivedTwo + mayHaveTaken;
    struct Case
    {
        const char *name;
        int messages;
        std::vector<Fault> deleteFaults; // newest message first
        std::string out;
    };
    const Case cases[] = {
        {"one, its delete answered", 1, {}, neverReceivedOne},
        {"one, its delete's answer lost", 1, {Fault::AnswerLost}, mayHaveTaken},
        {"one, its delete unacknowledged, then answered", 1, {Fault::Unacknowledged}, neverReceivedOne},
        {"three, the middle one's delete answer lost", 3, {Fault::None, Fault::AnswerLost}, twoAndMayHaveTaken},
        {"two, both deletes' answers lost", 2, {Fault::AnswerLost, Fault::AnswerLost}, mayHaveTaken},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        MailboxModem modem;
        Tolv::MailboxLedger ledger;
        Tolv::RunDriver run(modem, ledger);
        for (int n = 0; n < c.messages; ++n)
        {
            run.SndToMailbox(Request, sizeof Request);
        }
        modem.deleteFaults.assign(c.deleteFaults.begin(), c.deleteFaults.end());
        LogCapture log;
        Tolv::WithdrawAfterFailure(&modem, ledger);
        EXPECT_EQ(NoLineNumbers(log.Text()), c.out);
        EXPECT_TRUE(modem.pending.empty());
        EXPECT_FALSE(ledger.AwaitsAnswer());
    }
}

// The stop that ended the wait reaches the run's driver first: the withdrawal still goes through
// it to its end instead of stopping at its first modem command.
TEST(FailedRun, AStopDoesNotCutTheWithdrawalShort)
{
    MailboxModem modem;
    Tolv::MailboxLedger ledger;
    Tolv::RunDriver run(modem, ledger);
    run.SndToMailbox(Request, sizeof Request);
    run.SndToMailbox(Request, sizeof Request);
    const StopAsked stop;
    EXPECT_THROW(run.CheckMailbox(1), Tolv::RunStopped);

    Tolv::WithdrawAfterFailure(&run, ledger);
    EXPECT_TRUE(modem.pending.empty());
    EXPECT_FALSE(ledger.AwaitsAnswer());
    EXPECT_EQ(modem.deleted, (std::vector<int>{2, 1}));
    // And the run still stops at its next call.
    EXPECT_THROW(run.CheckMailbox(1), Tolv::RunStopped);
}

namespace
{

// Nothing but frames too short to be anything arrives, one every 20 ms; the first call that comes
// a whole wait after the first asks the run to stop, just as the wait gives up.
class StopAtTheGiveUp : public MailboxModem
{
public:
    explicit StopAtTheGiveUp(std::chrono::milliseconds wait) : wait(wait) {}

    void ReceiveFrame(uint8_t *buffer, int &size, int) override
    {
        const auto now = std::chrono::steady_clock::now();
        if (!firstCall)
        {
            firstCall = now;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (std::chrono::steady_clock::now() - *firstCall >= wait)
        {
            std::raise(SIGTERM);
        }
        const uint8_t tooShort[] = {0x68, 0x00, 0x16};
        std::copy(tooShort, tooShort + sizeof tooShort, buffer);
        size = sizeof tooShort;
    }

private:
    std::chrono::milliseconds wait;
    std::optional<std::chrono::steady_clock::time_point> firstCall;
};

} // namespace

TEST(FailedRun, AStopAtTheMomentAnAnswerWaitGivesUpLeavesNothingPending)
{
    StopAtTheGiveUp modem(std::chrono::seconds(1));
    Tolv::MailboxLedger &ledger = Tolv::RunLedger();
    Tolv::RunDriver run(modem, ledger);
    run.SndToMailbox(Request, sizeof Request);
    const StopAsked stop(false);

    const Tolv::ByteVector expected = {0x01, 0xFD, 0x0E, 0x02};
    const bool confirmed = Tolv::WaitConfigResponse(run, Tolv::RunConfig(), AddressBytes{},
                                                    Tolv::CiWriteConfigAnswer, 1, &expected);
    EXPECT_FALSE(confirmed);
    ASSERT_EQ(Tolv::StopSignal(), SIGTERM) << "the stop came before the wait gave up";
    EXPECT_TRUE(modem.pending.empty());
    EXPECT_EQ(modem.deleted, std::vector<int>{1});
    EXPECT_FALSE(ledger.AwaitsAnswer());
}
