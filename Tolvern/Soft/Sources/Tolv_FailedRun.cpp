#include "Tolv_FailedRun.h"

#include "LogStatement.h"
#include "Tolv_StopRequest.h"

namespace Tolv
{

namespace
{

void SayItMayHaveGoneOut()
{
    LOG_LINE(LogLevel::Error, LogModule::Tolv) << "The request went out and no answer came: the module may have taken it";
}

} // namespace

bool WithdrawAfterFailure(WMBusMod::WMBC_Interface *modem, MailboxLedger &ledger)
{
    if (modem == nullptr || !ledger.AwaitsAnswer())
    {
        return false;
    }
    // The stop that may have ended the wait must not end the withdrawal as well.
    const StopShield shield;
    try
    {
        const MailboxLedger::Withdrawal withdrawal = ledger.WithdrawUnanswered(*modem);
        if (withdrawal.withdrawn > 0)
        {
            LOG_LINE(LogLevel::Normal, LogModule::Tolv)
                << "Withdrew " << withdrawal.withdrawn << (withdrawal.withdrawn == 1 ? " message" : " messages")
                << " from the modem's mailbox: the module never received "
                << (withdrawal.withdrawn == 1 ? "it" : "them");
        }
        if (withdrawal.MayHaveReachedModule())
        {
            SayItMayHaveGoneOut();
            return true;
        }
        return false;
    }
    catch (const std::exception &e)
    {
        // The module may still get what stayed behind; the next run takes it back before its own,
        // but the user must not take the failure for a request that never went out.
        LOG_LINE(LogLevel::Error, LogModule::Tolv) << "Pending messages not withdrawn: " << e.what();
        SayItMayHaveGoneOut();
        return true;
    }
}

int StoppedBy(const std::exception &failure)
{
    const RunStopped *stopped = dynamic_cast<const RunStopped *>(&failure);
    return stopped ? stopped->Signal() : 0;
}

} // namespace Tolv
