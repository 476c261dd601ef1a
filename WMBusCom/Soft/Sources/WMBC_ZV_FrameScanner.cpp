/*
 * Reads bytes from the serial port into a fixed buffer and cuts them into modem frames whose CRC
 * is good. ReadFrame loops over Scan, which drops noise before the first start byte, takes
 * whatever the port already holds, then delivers the candidate, drops its start byte (impossible
 * length, wrong CRC, or a complete good frame behind it), or reports it incomplete. ReadFrame then
 * waits on the port until the deadline, the silence limit or the next stop-poll slice. The held
 * bytes, the time of the last byte and the stop-byte flag carry over between calls, so Discard
 * must follow any flush of the port.
 */
#include "WMBC_ZV_FrameScanner.h"

#include "Serial.h"
#include "WMBC_Log.h"
#include "WMBH_HexText.h"
#include "mbus-crc16.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <sstream>

namespace WMBusMod
{

namespace
{

// A wait is cut into slices this long so that a stop request is seen quickly.
constexpr int32_t kStopPollUs = 100000;
// Long enough for a read to find no byte, short enough not to wait for one.
constexpr int32_t kNoWaitUs = 1;

// Index of the length byte L in a frame that starts at index 0.
constexpr size_t kLengthOffset = 1;
// Index of the control byte, the first byte the CRC covers; the CRC runs over L - 2 bytes from
// here.
constexpr size_t kCrcStart = 2;
// Start byte, length byte and control byte: the smallest L there is.
constexpr unsigned kMinLength = WMBC_ZV_Frame::DataOffset;

// The frame's bytes up to and including its CRC: L + 2.
size_t FrameBytes(unsigned length)
{
    // Example: L = 3, an empty payload, gives 5 bytes (FF, L, control, CRC high, CRC low); the
    // stop byte is a sixth.
    return size_t(length) + 2;
}

// Compares the CRC held at indices L and L + 1, high byte first, with one computed over the
// control byte and payload; L + 2 bytes must be held from frame.
bool CrcMatches(const uint8_t *frame, unsigned length)
{
    const uint16_t crc = mbus_crc16(frame + kCrcStart, length - kCrcStart, MBUS_CRC16_PLAIN);
    return frame[length] == uint8_t(crc >> 8) && frame[length + 1] == uint8_t(crc & 0xFF);
}

std::string DumpText(const WMBC_ZV_Frame &frame)
{
    std::ostringstream os;
    WMBC_ZV_Frame::DumpFrame(os, frame);
    return os.str();
}

} // namespace

// Also clears stopByteMayFollow, so a stop byte at the front after this is traced and dropped like
// other noise.
void WMBC_ZV_FrameScanner::Discard()
{
    held = 0;
    stopByteMayFollow = false;
}

// Reads with a 1 us wait until the buffer is full or a read finds nothing or fails; a failure is
// kept in portFailed for ReadFrame.
bool WMBC_ZV_FrameScanner::TakeWhatHasCome(Serial &serial)
{
    const size_t before = held;
    int result = 1;
    while (held < bytes.size() && (result = WaitForBytes(serial, kNoWaitUs)) > 0)
    {
    }
    portFailed = portFailed || result < 0;
    return held > before;
}

int WMBC_ZV_FrameScanner::WaitForBytes(Serial &serial, int32_t waitUs)
{
    const Clock::time_point started = Clock::now();
    // Asks for all the free room; a result of 0 with a non-zero count is taken as that many bytes
    // placed behind those held.
    unsigned count = unsigned(bytes.size() - held);
    int result = -1;
    try
    {
        result = serial.ReadSome(bytes.data() + held, count, std::max<int32_t>(waitUs, kNoWaitUs));
    }
    catch (const std::exception &)
    {
        return -1;
    }
    if (result == 0 && count > 0)
    {
        held += count;
        lastByteAt = Clock::now();
        return 1;
    }
    // A port that fails at once (device gone, closed) must not become a busy loop here; the
    // reader thread backs off instead.
    if (serial.LineLost() || Clock::now() - started < std::chrono::microseconds(waitUs / 2))
    {
        // Example: a 100 ms wait that ends empty after 10 ms counts as failed; with the 1 us wait
        // of TakeWhatHasCome, half the wait is 0, so an empty read there fails only when the line
        // is lost.
        return -1;
    }
    return 0;
}

bool WMBC_ZV_FrameScanner::ReadFrame(Serial &serial, WMBC_ZV_Frame &frame, int timeoutMs,
                                     const std::function<bool()> &stopRequested)
{
    // A negative time-out acts as 0: one scan of what is held and what has already come, then
    // false.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    frame.len = 0;
    portFailed = false;
    for (;;)
    {
        const Found found = Scan(serial, frame);
        if (found == Found::Frame)
        {
            return true;
        }
        // Tested after the scan, so a frame already held is handed out even when a stop is
        // requested.
        if (portFailed || (stopRequested && stopRequested()))
        {
            return false;
        }

        const Clock::time_point now = Clock::now();
        Clock::time_point until = deadline;
        if (found == Found::Incomplete)
        {
            const Clock::time_point silenceEnds = lastByteAt + std::chrono::milliseconds(SilenceEndsFrameMs);
            if (now >= silenceEnds)
            {
                if (held > kLengthOffset)
                {
                    WMBC_DEBUG("Frame cut short: " << held << " of " << FrameBytes(bytes[kLengthOffset]) + 1
                                                   << " bytes came");
                }
                else
                {
                    WMBC_DEBUG("Frame cut short after its start byte");
                }
                // Only the start byte goes; the bytes behind it are scanned again, and a dropped
                // candidate is dropped even after the deadline.
                Drop(1);
                continue;
            }
            // The wait ends at the deadline or the silence limit, whichever comes first, so a
            // cut-short candidate is dropped on time.
            until = std::min(until, silenceEnds);
        }
        if (now >= deadline)
        {
            return false;
        }
        auto waitUs = std::chrono::duration_cast<std::chrono::microseconds>(until - now).count();
        if (stopRequested)
        {
            // Slices of at most 100 ms let the stop test at the top of the loop run often.
            waitUs = std::min<long long>(waitUs, kStopPollUs);
        }
        if (WaitForBytes(serial, int32_t(waitUs)) < 0)
        {
            return false;
        }
    }
}

WMBC_ZV_FrameScanner::Found WMBC_ZV_FrameScanner::Scan(Serial &serial, WMBC_ZV_Frame &frame)
{
    for (;;)
    {
        SkipToStartByte();
        const bool lengthHere = held > kLengthOffset;
        const unsigned length = lengthHere ? bytes[kLengthOffset] : 0;
        // Once the candidate is decided the port is not read before judging it.
        const bool decided = lengthHere && (length < kMinLength || held >= FrameBytes(length));
        // All that has come is looked at before a candidate is judged against the frames behind
        // it, or before the line counts as having nothing more.
        if (!decided && TakeWhatHasCome(serial))
        {
            continue;
        }
        if (!lengthHere)
        {
            return held == 0 ? Found::Nothing : Found::Incomplete;
        }
        if (length < kMinLength)
        {
            WMBC_DEBUG("Invalid frame length: " << length);
            Drop(1);
            continue;
        }
        if (held < FrameBytes(length))
        {
            // Example: candidate L = 20 with 12 bytes held, and a good empty frame at index 6 (6
            // bytes with its stop byte): LaterGoodFrame gives 6, the candidate's 6 bytes are
            // dropped and that frame is delivered on the next pass.
            const size_t later = LaterGoodFrame();
            if (later == 0)
            {
                return Found::Incomplete;
            }
            WMBC_DEBUG("Frame cut short: " << later << " of " << FrameBytes(length) + 1
                                           << " bytes came before the next frame");
            Drop(later);
            continue;
        }
        if (CrcMatches(bytes.data(), length))
        {
            Deliver(frame, length);
            return Found::Frame;
        }
        // Traced as the frame it claimed to be, then left behind: its bytes may hold good frames.
        WMBC_ZV_Frame bad;
        // Capped at the frame buffer's 260 bytes; the largest L, 255, needs 257.
        std::memcpy(bad.buffer, bytes.data(), std::min(held, size_t(WMBC_ZV_Frame::BufferSize)));
        bad.len = int32_t(length);
        const uint16_t crc = mbus_crc16(bytes.data() + kCrcStart, length - kCrcStart, MBUS_CRC16_PLAIN);
        WMBC_DEBUG("rcv: " << DumpText(bad));
        WMBC_DEBUG("Wrong crc detected expected: " << std::hex << crc << " rcved: " << unsigned(bytes[length])
                                                   << unsigned(bytes[length + 1]));
        // Only the start byte is dropped, so a good frame inside the rejected bytes is still
        // found.
        Drop(1);
    }
}

void WMBC_ZV_FrameScanner::SkipToStartByte()
{
    const auto start = std::find(bytes.begin(), bytes.begin() + long(held), WMBC_ZV_Frame::StartByte);
    const size_t noise = size_t(start - bytes.begin());
    for (size_t i = 0; i < noise; ++i)
    {
        // The stop byte of the frame before, come after it had been handed out.
        if (i == 0 && stopByteMayFollow && bytes[0] == WMBC_ZV_Frame::StopByte)
        {
            continue;
        }
        WMBC_TRACE("Drop byte: 0x" << std::hex << unsigned(bytes[i]));
    }
    if (held > 0)
    {
        stopByteMayFollow = false;
    }
    Drop(noise);
}

bool WMBC_ZV_FrameScanner::GoodFrameAt(size_t position) const
{
    if (bytes[position] != WMBC_ZV_Frame::StartByte || held - position <= kLengthOffset)
    {
        return false;
    }
    const unsigned length = bytes[position + kLengthOffset];
    return length >= kMinLength && held - position >= FrameBytes(length) && CrcMatches(bytes.data() + position, length);
}

// Position 0 is the candidate itself, so 0 serves as "no later frame".
size_t WMBC_ZV_FrameScanner::LaterGoodFrame() const
{
    for (size_t position = 1; position < held; ++position)
    {
        if (GoodFrameAt(position))
        {
            return position;
        }
    }
    return 0;
}

void WMBC_ZV_FrameScanner::Deliver(WMBC_ZV_Frame &frame, size_t length)
{
    const size_t withStop = FrameBytes(unsigned(length)) + 1;
    const bool stopByteHere = held >= withStop && bytes[withStop - 1] == WMBC_ZV_Frame::StopByte;
    std::memcpy(frame.buffer, bytes.data(), FrameBytes(unsigned(length)));
    // The frame handed out always ends with a stop byte, whether or not one came on the line.
    frame.buffer[withStop - 1] = WMBC_ZV_Frame::StopByte;
    frame.len = int32_t(length);
    WMBC_TRACE("rcv:" << BytesToHex(frame.buffer, stopByteHere ? withStop : withStop - 1));
    WMBC_TRACE("rcv:" << DumpText(frame));
    Drop(stopByteHere ? withStop : withStop - 1);
    // When the stop byte has not come yet, a stop byte at the front of the next scan is taken as
    // this frame's and dropped silently.
    stopByteMayFollow = !stopByteHere;
}

void WMBC_ZV_FrameScanner::Drop(size_t count)
{
    count = std::min(count, held);
    std::memmove(bytes.data(), bytes.data() + count, held - count);
    held -= count;
}

} // namespace WMBusMod
