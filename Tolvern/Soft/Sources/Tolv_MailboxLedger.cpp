#include "Tolv_MailboxLedger.h"

#include "LogStatement.h"

#include <algorithm>
#include <numeric>

namespace Tolv
{

namespace
{

constexpr int MailboxMessageIds = 256;
// How often one withdrawal command is sent before the withdrawal gives up: a single answer lost
// on the line must not leave a request for the module to act on.
constexpr int WithdrawTries = 3;

bool EndsTheWithdrawal(const std::exception &error)
{
    return dynamic_cast<const WMBusMod::ModemDisconnected *>(&error) != nullptr ||
           dynamic_cast<const WMBusMod::Interrupted *>(&error) != nullptr;
}

// Runs one look at the mailbox (a check or the free space: asking again changes nothing) until it
// gets its answer, WithdrawTries times at most.
template <typename Look> auto LookAgainOnFailure(Look look) -> decltype(look())
{
    for (int attempt = 1;; ++attempt)
    {
        try
        {
            return look();
        }
        catch (const std::runtime_error &e)
        {
            if (EndsTheWithdrawal(e) || attempt >= WithdrawTries)
            {
                throw;
            }
            LOG_LINE(LogLevel::Debug, LogModule::Tolv) << "Mailbox look failed, again: " << e.what();
        }
    }
}

bool StillPending(WMBusMod::WMBC_Interface &modem, int messageId)
{
    return LookAgainOnFailure([&] { return modem.CheckMailbox(messageId); });
}

} // namespace

bool WithdrawMessage(WMBusMod::WMBC_Interface &modem, int messageId)
{
    for (int attempt = 1;; ++attempt)
    {
        try
        {
            modem.DelMailbox(messageId);
            LOG_LINE(LogLevel::Debug, LogModule::Tolv) << "Delete message " << messageId << " from the message queue";
            return true;
        }
        catch (const std::runtime_error &e)
        {
            if (EndsTheWithdrawal(e))
            {
                throw;
            }
            if (!StillPending(modem, messageId))
            {
                // Gone, but not by a delete the modem confirmed: one of ours carried out with its
                // answer lost, or the module that took the message just before. Only the module
                // knows which, so it may have taken it.
                LOG_LINE(LogLevel::Debug, LogModule::Tolv)
                    << "Message " << messageId << " gone after a delete that failed: " << e.what();
                return false;
            }
            if (attempt >= WithdrawTries)
            {
                throw;
            }
            LOG_LINE(LogLevel::Debug, LogModule::Tolv)
                << "Delete of message " << messageId << " failed, again: " << e.what();
        }
    }
}

int PendingCount(WMBusMod::WMBC_Interface &modem)
{
    const unsigned capacity = modem.MailboxCapacity();
    if (capacity == 0)
    {
        return -1;
    }
    const unsigned free = LookAgainOnFailure([&] { return modem.IsReqQueueFull(); });
    return free >= capacity ? 0 : static_cast<int>(capacity - free);
}

std::vector<int> AllMessageIds()
{
    std::vector<int> ids(MailboxMessageIds);
    std::iota(ids.begin(), ids.end(), 0);
    return ids;
}

void MailboxLedger::Queued(int messageId)
{
    queuedAny_ = true;
    // The modem hands an id out again only once its message is gone, so the newest use counts.
    waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), messageId), waiting_.end());
    waiting_.push_back(messageId);
}

void MailboxLedger::QueuedUnconfirmed()
{
    queuedAny_ = true;
    ++unconfirmed_;
}

void MailboxLedger::Answered()
{
    waiting_.clear();
    unconfirmed_ = 0;
}

MailboxLedger::Withdrawal MailboxLedger::WithdrawUnanswered(WMBusMod::WMBC_Interface &modem)
{
    Withdrawal result;
    if (!AwaitsAnswer())
    {
        return result;
    }
    // Known pending count: no need to ask about the messages of a long update one by one.
    int pending = PendingCount(modem);
    const std::vector<int> asked(waiting_.begin(), waiting_.end());
    while (!waiting_.empty())
    {
        const int id = waiting_.back();
        if (pending != 0 && StillPending(modem, id))
        {
            if (WithdrawMessage(modem, id))
            {
                ++result.withdrawn;
            }
            else
            {
                ++result.maybeTaken;
            }
            if (pending > 0)
            {
                --pending;
            }
        }
        else
        {
            ++result.maybeTaken;
        }
        waiting_.pop_back(); // settled
    }

    // The rest of what is pending is ours as well: the messages of adds whose answers were lost.
    // Without a known count only those adds make it worth asking about every id.
    if (pending > 0 || (pending < 0 && unconfirmed_ > 0))
    {
        std::vector<int> others;
        for (const int id : AllMessageIds())
        {
            if (std::find(asked.begin(), asked.end(), id) == asked.end())
            {
                others.push_back(id);
            }
        }
        const Withdrawal found = WithdrawPending(modem, others, pending);
        result.withdrawn += found.withdrawn;
        result.maybeTaken += found.maybeTaken;
        result.unaccounted = found.withdrawn + found.maybeTaken < unconfirmed_;
    }
    else
    {
        result.unaccounted = unconfirmed_ > 0;
    }
    unconfirmed_ = 0;
    return result;
}

MailboxLedger &RunLedger()
{
    static MailboxLedger ledger;
    return ledger;
}

MailboxLedger::Withdrawal WithdrawPending(WMBusMod::WMBC_Interface &modem, const std::vector<int> &ids, int &pending)
{
    MailboxLedger::Withdrawal result;
    for (auto id = ids.begin(); id != ids.end() && pending != 0; ++id)
    {
        if (!StillPending(modem, *id))
        {
            continue;
        }
        if (WithdrawMessage(modem, *id))
        {
            ++result.withdrawn;
        }
        else
        {
            ++result.maybeTaken;
        }
        if (pending > 0)
        {
            --pending;
        }
    }
    return result;
}

} // namespace Tolv
