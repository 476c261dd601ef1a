#include "Tolv_RunDriver.h"

#include "LogStatement.h"
#include "Tolv_StopRequest.h"
#include "WMBC_MailboxWait.h"

#include <algorithm>
#include <chrono>

namespace Tolv
{

namespace
{

// The longest a frame wait goes without a look at the stop request.
constexpr int ReceiveSliceMs = 100;
constexpr int MinReceiveCapacity = 255;
constexpr std::chrono::milliseconds MailboxPollInterval{1000};

} // namespace

void RunDriver::Init(Serial &serial, const WMBusMod::GpioLines *gpio, bool checkFirmware)
{
    StopCheckpoint();
    modem_.Init(serial, gpio, checkFirmware);
}

void RunDriver::SetCheckpoint(std::function<void()> checkpoint)
{
    modem_.SetCheckpoint(std::move(checkpoint));
}

void RunDriver::Close()
{
    modem_.Close();
}

void RunDriver::Noop()
{
    modem_.Noop();
}

void RunDriver::SetRadioMode(int mode)
{
    StopCheckpoint();
    modem_.SetRadioMode(mode);
}

void RunDriver::SetLongPreamble(uint8_t value)
{
    StopCheckpoint();
    modem_.SetLongPreamble(value);
}

void RunDriver::SetRfChannel(int channel)
{
    StopCheckpoint();
    modem_.SetRfChannel(channel);
}

void RunDriver::GetStats(WMBusMod::ModemStats *stats)
{
    StopCheckpoint();
    modem_.GetStats(stats);
}

void RunDriver::ReceiveFrame(uint8_t *buffer, int &size, int timeoutMs)
{
    const int capacity = size;
    if (capacity < MinReceiveCapacity)
    {
        modem_.ReceiveFrame(buffer, size, timeoutMs); // refused at once, no wait to cut
        return;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        StopCheckpoint();
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        size = capacity;
        modem_.ReceiveFrame(buffer, size, static_cast<int>(std::clamp<long long>(left, 0, ReceiveSliceMs)));
        if (size != 0 || left <= ReceiveSliceMs)
        {
            return;
        }
    }
}

void RunDriver::SendFrame(const uint8_t *frame, int length)
{
    StopCheckpoint();
    modem_.SendFrame(frame, length);
}

int RunDriver::SndToMailbox(const uint8_t *frame, int length)
{
    StopCheckpoint();
    int id = 0;
    try
    {
        id = modem_.SndToMailbox(frame, length);
    }
    catch (const WMBusMod::CommandRefused &)
    {
        throw; // not queued
    }
    catch (const WMBusMod::NotSent &)
    {
        throw; // never reached the modem
    }
    catch (...)
    {
        // The add may have been carried out with its answer lost on the line: a message whose id
        // the run never learnt may wait in the mailbox.
        ledger_.QueuedUnconfirmed();
        throw;
    }
    ledger_.Queued(id);
    return id;
}

bool RunDriver::CheckMailbox(int messageId)
{
    StopCheckpoint();
    return modem_.CheckMailbox(messageId);
}

void RunDriver::DelMailbox(int messageId)
{
    StopCheckpoint();
    modem_.DelMailbox(messageId);
}

bool RunDriver::IsMailboxFull()
{
    StopCheckpoint();
    return modem_.IsMailboxFull();
}

uint8_t RunDriver::IsReqQueueFull()
{
    StopCheckpoint();
    return modem_.IsReqQueueFull();
}

// The driver's own wait would sleep through a stop; this one polls the same way between looks.
bool RunDriver::WaitMailboxSpace(unsigned seconds)
{
    return WMBusMod::WaitWhileMailboxFull([this] { return IsMailboxFull(); },
                                          []
                                          {
                                              LOG_LINE(LogLevel::Trace, LogModule::WMBC)
                                                  << "The mailbox is full, wait...";
                                              PauseOrThrow(MailboxPollInterval);
                                          },
                                          seconds);
}

} // namespace Tolv
