// What a run takes back from the modem's mailbox, against a mailbox of the test's own: the
// messages of the run still pending, the leftovers of earlier runs, and how a stop request
// reaches the waits.
#include "LogCapture.h"
#include "StubModem.h"
#include "Tolv_Config.h"
#include "Tolv_ConfigTasks.h"
#include "Tolv_FailedRun.h"
#include "Tolv_MailboxLedger.h"
#include "Tolv_MailboxLeftovers.h"
#include "Tolv_RunDriver.h"
#include "Tolv_StopRequest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <set>
#include <thread>
#include <stdexcept>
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

    // How the next add ends: queued with its answer lost on the line, or refused by the modem.
    enum class AddFault
    {
        None,
        AnswerLost,
        Refused
    } addFault = AddFault::None;
    // The next checks fail on the line, this many of them.
    int checkFailures = 0;
    // The next delete is carried out, and its answer lost on the line.
    bool deleteAnswerLost = false;

    int SndToMailbox(const uint8_t *, int) override
    {
        ++commands;
        const AddFault fault = std::exchange(addFault, AddFault::None);
        if (fault == AddFault::Refused)
        {
            throw WMBusMod::CommandRefused("cmd failed");
        }
        pending.insert(nextId);
        if (fault == AddFault::AnswerLost)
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
        if (id == takenBeforeDelete)
        {
            pending.erase(id);
        }
        // The modem answers a delete of no pending message with a status: refused.
        if (pending.erase(id) == 0)
        {
            throw WMBusMod::CommandRefused("cmd failed");
        }
        deleted.push_back(id);
        if (std::exchange(deleteAnswerLost, false))
        {
            throw std::runtime_error("cmd timeout");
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
    EXPECT_EQ(withdrawal.delivered, 2);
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
    EXPECT_EQ(withdrawal.withdrawn + withdrawal.delivered, 0);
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
    EXPECT_EQ(withdrawal.delivered, 255);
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

// One answer lost on the line during the withdrawal costs a second try, not the withdrawal: a lost
// check is asked again, and a message gone after a delete whose answer was lost was taken back by
// that delete.
TEST(MailboxLedger, OneLostAnswerDoesNotEndTheWithdrawal)
{
    struct Case
    {
        const char *name;
        int checkFailures;
        bool deleteAnswerLost;
    };
    const Case cases[] = {
        {"a lost check answer", 1, false},
        {"two lost check answers", 2, false},
        {"a lost delete answer", 0, true},
        {"a lost check and a lost delete answer", 1, true},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        MailboxModem modem;
        Tolv::MailboxLedger ledger;
        Tolv::RunDriver run(modem, ledger);
        const int id = run.SndToMailbox(Request, sizeof Request);
        modem.checkFailures = c.checkFailures;
        modem.deleteAnswerLost = c.deleteAnswerLost;

        const Tolv::MailboxLedger::Withdrawal withdrawal = ledger.WithdrawUnanswered(modem);
        EXPECT_EQ(withdrawal.withdrawn, 1);
        EXPECT_FALSE(withdrawal.MayHaveReachedModule());
        EXPECT_EQ(modem.deleted, std::vector<int>{id});
        EXPECT_TRUE(modem.pending.empty());
        EXPECT_FALSE(ledger.AwaitsAnswer());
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
