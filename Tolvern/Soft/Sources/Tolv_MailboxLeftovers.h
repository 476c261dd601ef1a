#ifndef TOLV_MAILBOXLEFTOVERS_H
#define TOLV_MAILBOXLEFTOVERS_H

#include "WMBC_Interface.h"

namespace Tolv
{

// One Tolvern at a time owns the modem (the port is locked for the run), so whatever is pending
// before this run queued anything was left by an earlier run that was killed outright. Deletes
// all of it, logs how many when there were any, and returns the number. Costs one modem command
// when nothing is pending (more only when the modem did not tell its mailbox capacity: then every
// id is asked about). A stop request does not cut it short. Modem errors are thrown.
int WithdrawLeftovers(WMBusMod::WMBC_Interface &modem);

// WithdrawLeftovers right after the modem is set up, whatever the task, so that no orphan reaches
// its module during this run. A modem error is logged and the run goes on (the task finds out for
// itself whether the modem serves it); a modem that is gone ends the run.
void WithdrawLeftoversAtSetup(WMBusMod::WMBC_Interface &modem);

} // namespace Tolv

#endif
