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
        // Found pending and then deleted with the modem's confirmation: their module never got them.
        int withdrawn = 0;
        // Gone from the mailbox in any other way: handed to the module, or removed by a delete of
        // ours whose success the modem never confirmed. From here the two look alike, so the module
        // may have taken them.
        int maybeTaken = 0;
        // An add whose answer was lost, and whose message was not found pending: it may have gone
        // out, or never have been queued at all.
        bool unaccounted = false;
        // Whether the module may have got something of the run.
        bool MayHaveReachedModule() const { return maybeTaken > 0 || unaccounted; }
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

// Deletes a message a check has just shown pending. True only when the modem answered the delete
// with success. A delete that fails in any way (no acknowledgement, no answer, a refusal) is
// followed by a check: a message still pending gets the delete again, a few times at most, so one
// lost answer does not end a withdrawal; a message gone returns false, since a delete of ours that
// was carried out unanswered and a module that took the message just before cannot be told apart.
// Errors left after the tries are thrown. The looks of WithdrawPending and PendingCount are tried
// again alike.
bool WithdrawMessage(WMBusMod::WMBC_Interface &modem, int messageId);

// Deletes each of ids that is still pending (CheckMailbox, WithdrawMessage), in the order given,
// and returns how many were withdrawn and how many were found pending but then gone without a
// confirmed delete (maybeTaken). pending is the number still pending (-1 unknown): once as many
// were found, the rest are not asked about; it is counted down as messages are found. Modem errors
// are thrown.
MailboxLedger::Withdrawal WithdrawPending(WMBusMod::WMBC_Interface &modem, const std::vector<int> &ids, int &pending);

// Every message id the modem hands out.
std::vector<int> AllMessageIds();

} // namespace Tolv

#endif
