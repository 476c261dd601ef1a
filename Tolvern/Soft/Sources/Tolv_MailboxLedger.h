#ifndef TOLV_MAILBOXLEDGER_H
#define TOLV_MAILBOXLEDGER_H

#include "WMBC_Interface.h"

#include <vector>

namespace Tolv
{

// The mailbox messages this run queued and still waits on. A run that ends without the answer
// it waited for takes back what the modem has not handed out yet, so that a module never acts
// on a request the user was told had failed. One run at a time owns the modem, and what earlier
// runs left is withdrawn at set-up: whatever is pending in the mailbox is this run's own, even a
// message whose id the modem's answer never brought.
class MailboxLedger
{
public:
    struct Withdrawal
    {
        int withdrawn = 0; // taken back from the mailbox: their module never got them
        int delivered = 0; // already handed to the module, which may have taken them
        // An add whose answer was lost, and whose message was not found pending: it may have gone
        // out, or never have been queued at all.
        bool unaccounted = false;
        // Whether the module may have got something of the run.
        bool MayHaveReachedModule() const { return delivered > 0 || unaccounted; }
    };

    void Queued(int messageId);
    // An add whose answer never came: the modem may hold a message of ours under an id unknown.
    void QueuedUnconfirmed();
    // The answer came: what was queued so far has done its work.
    void Answered();
    // Something was queued in this run (or may have been), answered or not.
    bool QueuedAny() const { return queuedAny_; }
    bool AwaitsAnswer() const { return !waiting_.empty() || unconfirmed_ > 0; }

    // Deletes each awaited message that is still pending (CheckMailbox, DelMailbox), newest first,
    // then whatever else is pending, and forgets each once it is settled (withdrawn, or known to be
    // gone). Modem errors are thrown; what was not settled stays for a later try.
    Withdrawal WithdrawUnanswered(WMBusMod::WMBC_Interface &modem);

private:
    std::vector<int> waiting_; // oldest first, each id once
    int unconfirmed_ = 0;
    bool queuedAny_ = false;
};

// The ledger of this run.
MailboxLedger &RunLedger();

// How many messages are pending by the modem's free space, or -1 when the modem did not tell
// its capacity. One modem command.
int PendingCount(WMBusMod::WMBC_Interface &modem);

// Deletes a pending message; false when the modem had handed it out just before. A command that
// fails on the line is sent again, a few times at most, so one lost answer does not end a
// withdrawal; a message gone after a delete whose answer was lost counts as deleted. Errors left
// after the tries are thrown. The looks of WithdrawPending and PendingCount are tried again alike.
bool WithdrawMessage(WMBusMod::WMBC_Interface &modem, int messageId);

// Deletes each of ids that is still pending (CheckMailbox, DelMailbox), in the order given, and
// returns how many it deleted. pending is the number still pending (-1 unknown): once as many were
// found, the rest are not asked about; it is counted down as messages are found. Modem errors are
// thrown.
int WithdrawPending(WMBusMod::WMBC_Interface &modem, const std::vector<int> &ids, int &pending);

// Every message id the modem hands out.
std::vector<int> AllMessageIds();

} // namespace Tolv

#endif
