#include "Tolv_MailboxLeftovers.h"

#include "LogStatement.h"
#include "Tolv_MailboxLedger.h"
#include "Tolv_StopRequest.h"

namespace Tolv
{

int WithdrawLeftovers(WMBusMod::WMBC_Interface &modem)
{
    const StopShield shield;
    int pending = PendingCount(modem);
    // Only what the modem confirmed deleting counts: a leftover gone after a delete whose answer
    // was lost may have been taken by its module instead.
    const int withdrawn = WithdrawPending(modem, AllMessageIds(), pending).withdrawn;
    if (withdrawn > 0)
    {
        LOG_LINE(LogLevel::Normal, LogModule::Tolv)
            << "Withdrew " << withdrawn << (withdrawn == 1 ? " message" : " messages")
            << " of an earlier run from the modem's mailbox";
    }
    return withdrawn;
}

void WithdrawLeftoversAtSetup(WMBusMod::WMBC_Interface &modem)
{
    try
    {
        WithdrawLeftovers(modem);
    }
    catch (const WMBusMod::ModemDisconnected &)
    {
        throw;
    }
    catch (const std::exception &e)
    {
        LOG_LINE(LogLevel::Error, LogModule::Tolv) << "Pending messages not withdrawn: " << e.what();
    }
}

} // namespace Tolv
