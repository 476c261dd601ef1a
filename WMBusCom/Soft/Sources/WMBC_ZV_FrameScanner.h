#ifndef WMBC_ZV_FRAMESCANNER_H
#define WMBC_ZV_FRAMESCANNER_H

#include "WMBC_ZV_Frame.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

class Serial;

namespace WMBusMod
{

// Finds the modem's frames in the bytes of the serial line. It keeps what it has read, so that a
// frame that fails costs only its own bytes: the search for the next frame goes on from the byte
// after the failed frame's start byte, among the bytes already read, and every good frame behind
// it is found whole.
//
// The candidate is the frame at the first start byte held. It is handed out once its CRC has
// come and is good. It is given up when
// - its length byte is impossible (below 3), or its CRC is wrong;
// - a later start byte begins a complete frame with a good CRC while the candidate still lacks
//   bytes: a frame cut short is never completed with the bytes of the frame behind it, and that
//   frame (an acknowledgement, an answer) is read as soon as it is there;
// - the line has stood silent for SilenceEndsFrameMs with the candidate still incomplete.
// A pause inside a frame therefore costs nothing: a USB adapter may hand the rest over late.
// The stop byte is not required; when it follows the frame it is taken with it.
//
// One thread reads with it (the link's reader); bytes it holds are taken from the port already.
class WMBC_ZV_FrameScanner
{
public:
    // Far above any pause inside a frame, USB adapters included.
    static constexpr int SilenceEndsFrameMs = 1000;
    // Room for the longest frame and as much again behind it, so that a frame behind an
    // incomplete candidate can be seen whole.
    static constexpr size_t Capacity = 2 * WMBC_ZV_Frame::BufferSize;

    // The next good frame: from the bytes held, or from the line within timeoutMs. False on a
    // time-out, a failed port or when stopRequested says so (tested at least every 100 ms while
    // waiting); the bytes held are kept for the next call.
    bool ReadFrame(Serial &serial, WMBC_ZV_Frame &frame, int timeoutMs, const std::function<bool()> &stopRequested = {});
    // Forgets the bytes held (the port was flushed or taken over).
    void Discard();
    size_t Held() const { return held; }

private:
    enum class Found
    {
        Frame,
        Incomplete,
        Nothing
    };
    using Clock = std::chrono::steady_clock;

    // Takes what the line holds right now, without waiting; true when bytes came.
    bool TakeWhatHasCome(Serial &serial);
    // Waits up to waitUs for bytes; -1 when the port failed at once, 0 on a time-out, 1 for bytes.
    int WaitForBytes(Serial &serial, int32_t waitUs);
    Found Scan(Serial &serial, WMBC_ZV_Frame &frame);
    // Drops the bytes before the first start byte.
    void SkipToStartByte();
    // A complete frame with a good CRC begins at this start byte.
    bool GoodFrameAt(size_t position) const;
    size_t LaterGoodFrame() const;
    void Deliver(WMBC_ZV_Frame &frame, size_t length);
    void Drop(size_t count);

    std::array<uint8_t, Capacity> bytes{};
    size_t held = 0;
    Clock::time_point lastByteAt{};
    // The frame handed out last ended at its CRC: its stop byte may come first.
    bool stopByteMayFollow = false;
    // The port failed during this read.
    bool portFailed = false;
};

} // namespace WMBusMod

#endif
