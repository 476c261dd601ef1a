#include "Tolv_MailboxLedger.h"

#include "LogStatement.h"

#include <algorithm>
#include <numeric>

namespace Tolv
{

namespace
{

constexpr int MailboxMessageIds = 256;

} // namespace

bool WithdrawMessage(WMBusMod::WMBC_Interface &modem, int messageId)
{
    try
    {
        modem.DelMailbox(messageId);
    }
    catch (const WMBusMod::ModemDisconnected &)
    {
        throw;
    }
    catch (const WMBusMod::Interrupted &)
    {
        throw;
    }
    catch (const std::runtime_error &)
    {
        // Handed to its module between the check and the delete.
        if (modem.CheckMailbox(messageId))
        {
            throw;
        }
        return false;
    }
    LOG_LINE(LogLevel::Debug, LogModule::Tolv) << "Delete message " << messageId << " from the message queue";
    return true;
}

int PendingCount(WMBusMod::WMBC_Interface &modem)
{
    const unsigned capacity = modem.MailboxCapacity();
    if (capacity == 0)
    {
        return -1;
    }
    const unsigned free = modem.IsReqQueueFull();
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
        if (pending != 0 && modem.CheckMailbox(id))
        {
            if (WithdrawMessage(modem, id))
            {
                ++result.withdrawn;
            }
            else
            {
                ++result.delivered;
            }
            if (pending > 0)
            {
                --pending;
            }
        }
        else
        {
            ++result.delivered;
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
        const int found = WithdrawPending(modem, others, pending);
        result.withdrawn += found;
        result.unaccounted = found < unconfirmed_;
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

int WithdrawPending(WMBusMod::WMBC_Interface &modem, const std::vector<int> &ids, int &pending)
{
    int withdrawn = 0;
    for (auto id = ids.begin(); id != ids.end() && pending != 0; ++id)
    {
        if (!modem.CheckMailbox(*id))
        {
            continue;
        }
        if (WithdrawMessage(modem, *id))
        {
            ++withdrawn;
        }
        if (pending > 0)
        {
            --pending;
        }
    }
    return withdrawn;
}

} // namespace Tolv
