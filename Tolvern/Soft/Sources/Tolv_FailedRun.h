#ifndef TOLV_FAILEDRUN_H
#define TOLV_FAILEDRUN_H

#include "Tolv_MailboxLedger.h"
#include "WMBC_Interface.h"

#include <exception>

namespace Tolv
{

// What a run does when the answer it waited for did not come (a request's wait ran out, or the
// task ended on an error, a time-out or a stop, before main reports the failure): takes back
// each of its messages still pending in the mailbox and says so, counting only the deletes the
// modem confirmed; a message already handed out, one gone after a delete the modem did not
// confirm, or one whose add was never confirmed and is not found, may have reached the module,
// and then the line says that the request went out and no answer came. A stop request does not
// cut it short. Errors of the modem on the way are logged, never thrown, so that the failure
// itself is still reported, and then the same line says that the request went out: what stayed
// pending may still reach the module, and what was not settled stays in the ledger for a later
// try. modem may be null (set-up failed).
// Returns whether the module may have got, or may still get, something the run queued: exactly
// when that line was printed. False means that nothing of the run was left with the modem, so a
// request may go out again without the module ever acting on it twice.
bool WithdrawAfterFailure(WMBusMod::WMBC_Interface *modem, MailboxLedger &ledger);

// The signal of a stop request, when failure is one; 0 otherwise.
int StoppedBy(const std::exception &failure);

} // namespace Tolv

#endif
