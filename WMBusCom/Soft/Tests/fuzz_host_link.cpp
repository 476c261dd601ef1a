// Any bytes the modem may send: the host's frame reader and its pairing of link
// acknowledgements and answers with what it sent must take them without reading outside a
// frame, and never hand an answer to a request that is not waiting for one. Whatever surrounds
// them, the reader hands out every well-formed frame of the input that does not begin inside a
// good frame before it, in order, and nothing else.
#include "FuzzLine.h"
#include "Log.h"
#include "Serial.h"
#include "WMBC_ZV.h"
#include "WMBC_ZV_Exchange.h"
#include "WMBC_ZV_Frame.h"
#include "WMBC_ZV_FrameScanner.h"
#include "mbus-crc16.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <sstream>
#include <stdexcept>

using namespace WMBusMod;

namespace
{

// Plays the sending side: one command after the other, each with the next alternating bit.
// The script byte decides, frame by frame, whether the host's wait has run out before it.
class Host
{
public:
    explicit Host(uint8_t script) : script(script) { exchange.Sent(bit); }

    void Frame(const WMBC_ZV_Frame &frame, unsigned index)
    {
        if (script >> (index % 8) & 1)
        {
            TimeOut();
        }
        FrameChannel channel;
        FrameKind kind;
        try
        {
            channel = frame.GetChannel();
            kind = frame.GetKind();
        }
        catch (const std::runtime_error &)
        {
            return; // the reader drops such frames
        }
        if (channel != ChannelCtrl)
        {
            return;
        }
        if (kind != KindData)
        {
            if (exchange.LinkAck(kind, frame.GetFlag()) && kind == KindNak)
            {
                Next();
            }
            return;
        }
        if (!exchange.Answer())
        {
            return;
        }
        try
        {
            const std::vector<uint8_t> data = WMBC_ZV::ParseAnswer(frame, "", "cmd failed");
            if (data.size() > 255)
            {
                std::abort();
            }
        }
        catch (const std::runtime_error &)
        {
        }
        Next();
    }

    void Check() const
    {
        if (exchange.Owed() < 0)
        {
            std::abort();
        }
    }

private:
    void TimeOut()
    {
        exchange.AckTimedOut();
        exchange.AnswerTimedOut();
        if (script & 0x80)
        {
            exchange.Forget();
            if (!exchange.Settled())
            {
                std::abort();
            }
        }
        Next();
    }

    void Next()
    {
        bit ^= 1;
        exchange.Sent(bit);
    }

    uint8_t script;
    int bit = 0;
    WMBC_ZV_Exchange exchange{true};
};

// Start and size (up to its CRC) of a well-formed frame: start byte, L of 3 or more, and the
// CRC over control byte and payload.
struct FrameSpan
{
    size_t start;
    size_t size;
};

// Left to right: a frame found whole takes its bytes, so that a frame beginning inside it does
// not count; any other byte is passed by one.
std::vector<FrameSpan> WellFormedFrames(const uint8_t *data, size_t size)
{
    std::vector<FrameSpan> frames;
    size_t at = 0;
    while (at + 1 < size)
    {
        const size_t length = data[at + 1];
        if (data[at] == WMBC_ZV_Frame::StartByte && length >= 3 && size - at >= length + 2)
        {
            const uint16_t crc = mbus_crc16(data + at + 2, length - 2, MBUS_CRC16_PLAIN);
            if (data[at + length] == uint8_t(crc >> 8) && data[at + length + 1] == uint8_t(crc & 0xFF))
            {
                frames.push_back({at, length + 2});
                at += length + 2;
                continue;
            }
        }
        ++at;
    }
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = []
    {
        Log::Instance().SetEnabled(false);
        return true;
    }();
    (void)quiet;
    if (size == 0)
    {
        return 0;
    }

    Host host(data[0]);
    FuzzLine::Feed(data + 1, size - 1);
    const std::vector<FrameSpan> expected = WellFormedFrames(data + 1, size - 1);
    Serial serial;
    WMBC_ZV_FrameScanner scanner;
    size_t delivered = 0;
    for (unsigned index = 0;; ++index)
    {
        WMBC_ZV_Frame frame;
        // The input has no pauses: a read that finds no frame in what is left ends the line.
        const bool read = scanner.ReadFrame(serial, frame, 0);
        std::ostringstream trace;
        WMBC_ZV_Frame::DumpFrame(trace, frame);
        if (!read)
        {
            break;
        }
        if (frame.len < 3 || frame.len + 3 > WMBC_ZV_Frame::BufferSize || delivered >= expected.size())
        {
            std::abort();
        }
        const FrameSpan &span = expected[delivered++];
        if (span.size != size_t(frame.len) + 2 || std::memcmp(frame.buffer, data + 1 + span.start, span.size) != 0)
        {
            std::abort();
        }
        host.Frame(frame, index);
        host.Check();
    }
    if (delivered != expected.size() || !FuzzLine::Exhausted() || scanner.Held() > WMBC_ZV_FrameScanner::Capacity)
    {
        std::abort();
    }
    return 0;
}
