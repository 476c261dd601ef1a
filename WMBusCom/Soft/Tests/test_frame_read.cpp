/*
 * Drives WMBC_ZV_FrameScanner and WMBC_ZV_Frame through a pseudo-terminal. Bytes written into the
 * pty's far end are pulled back by ReadFrame through the opened Serial port, and each case checks
 * which frames come out, what the WMBC log module traced, and that Held() is zero afterwards.
 * FrameStreamTest then feeds timed byte pieces from ManualModem into a whole WMBC_ZV link and
 * checks delivery order and the acknowledgement bits the link sends back. The scanner keeps its
 * state between reads inside a fixture, so the order of writes and reads in each case matters.
 */
#include "LogCapture.h"
#include "Serial.h"
#include "TestPty.h"
#include "ManualModem.h"
#include "WMBC_ZV.h"
#include "WMBC_ZV_Frame.h"
#include "WMBC_ZV_FrameScanner.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace WMBusMod;
using namespace std::chrono_literals;

namespace
{

// Six bytes that the WriteFrame case logs as a data-channel ack with flag 1 and crc 0x857b.
const std::vector<uint8_t> kAck = {0xFF, 0x03, 0x58, 0x85, 0x7B, 0xF5};
// Nine bytes traced as a control-channel hardware-version read. Its len is 6, so the whole frame
// is len + 3 bytes: the start byte, the length byte, the six counted bytes and the stop byte.
const std::vector<uint8_t> kRead = {0xFF, 0x06, 0x00, 0x02, 0x01, 0x00, 0xFD, 0x16, 0xF5};

// Takes a by value, so each sum builds a new vector. Cases use it to put noise or a partial frame
// in front of a good frame.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class FrameReadTest : public ::testing::Test
{
protected:
    // The port is opened on the slave side before each case, so bytes given to pty.Write can be
    // read through serial.
    void SetUp() override { serial.Open(pty.SlaveName(), 115200); }

    // The default wait is 200 ms. Reads that expect nothing pass a shorter limit so the false
    // result comes quickly.
    bool Read(WMBC_ZV_Frame &frame, int timeoutMs = 200) { return scanner.ReadFrame(serial, frame, timeoutMs); }

    TestPty pty;
    Serial serial;
    // Kept for the whole case, so bytes it has taken in but not yet turned into a frame carry over
    // to the next read. Held() counts them.
    WMBC_ZV_FrameScanner scanner;
};

} // namespace

TEST_F(FrameReadTest, ReadsAFrameAndTracesIt)
{
    LogCapture log(LogLevel::Trace, LogModule::WMBC);
    pty.Write(kRead);
    WMBC_ZV_Frame frame;
    ASSERT_TRUE(Read(frame));
    EXPECT_EQ(frame.len, 6);
    EXPECT_EQ(std::vector<uint8_t>(frame.buffer, frame.buffer + 9), kRead);
    // At Trace level the same frame is logged twice: once as a hex dump, then in decoded form with
    // its crc.
    EXPECT_TRUE(log.Contains("rcv:FF 06 00 02 01 00 FD 16 F5 \n"));
    EXPECT_TRUE(log.Contains("rcv:[ctrl][dat read hw version][0] 01 00 crc: 0xfd16\n"));
}

// Each stream is followed by a good frame: a refused frame costs only its own bytes.
TEST_F(FrameReadTest, RefusesOrAcceptsDamagedInput)
{
    // accepted means the damaged bytes still yield an ack before kRead. A null logLine means no
    // particular line is checked.
    struct Case
    {
        const char *name;
        std::vector<uint8_t> bytes;
        bool accepted;
        const char *logLine;
    };
    // The wrong stop byte is accepted without any log line, because a frame stands once its crc
    // checks. Lengths 0, 1 and 2 are each refused on the length byte alone.
    const Case cases[] = {
        {"noise before a frame", std::vector<uint8_t>{0x12, 0x00} + kAck, true, "Drop byte: 0x12\nDrop byte: 0x0\n"},
        {"other byte for the stop byte", {0xFF, 0x03, 0x58, 0x85, 0x7B, 0x00}, true, nullptr},
        {"wrong crc", {0xFF, 0x03, 0x58, 0x85, 0x7C, 0xF5}, false, "Wrong crc detected expected: 857b rcved: 857c\n"},
        {"length 0", {0xFF, 0x00}, false, "Invalid frame length: 0\n"},
        {"length 1", {0xFF, 0x01}, false, "Invalid frame length: 1\n"},
        {"length 2", {0xFF, 0x02}, false, "Invalid frame length: 2\n"},
    };
    for (const Case &c : cases)
    {
        LogCapture log(LogLevel::Trace, LogModule::WMBC);
        // kRead is appended in every case, so each case proves that the refused bytes did not
        // swallow the good frame behind them.
        pty.Write(c.bytes + kRead);
        WMBC_ZV_Frame frame;
        if (c.accepted)
        {
            ASSERT_TRUE(Read(frame)) << c.name;
            EXPECT_EQ(frame.GetKind(), KindAck) << c.name;
        }
        WMBC_ZV_Frame next;
        // On failure the whole captured log is printed, which shows where the scanner lost the
        // frame boundaries.
        ASSERT_TRUE(Read(next)) << c.name << ": the following frame is lost\n" << log.Text();
        EXPECT_EQ(std::vector<uint8_t>(next.buffer, next.buffer + next.len + 3), kRead) << c.name;
        if (c.logLine != nullptr)
        {
            EXPECT_TRUE(log.Contains(c.logLine)) << c.name << ":\n" << log.Text();
        }
        // A 20 ms read must find nothing more. Held() of 0 shows that no leftover byte, such as
        // the replaced stop byte, stays buffered into the next case.
        EXPECT_FALSE(Read(next, 20)) << c.name;
        EXPECT_EQ(scanner.Held(), 0u) << c.name;
    }
}

TEST_F(FrameReadTest, WrongCrcIsDumpedAtDebugLevel)
{
    LogCapture log(LogLevel::Debug, LogModule::WMBC);
    pty.Write({0xFF, 0x03, 0x58, 0x85, 0x7C, 0xF5});
    WMBC_ZV_Frame frame;
    EXPECT_FALSE(Read(frame));
    // At Debug the hex dump is absent, but the decoded frame still comes before the crc complaint.
    // The exact-text compare pins that order.
    EXPECT_EQ(log.Text(), "rcv: [dat][ack][1] 58 crc: 0x857c\nWrong crc detected expected: 857b rcved: 857c\n");
}

// A frame stands once its CRC is in; its stop byte, coming later, is no noise.
TEST_F(FrameReadTest, StopByteIsNotWaitedFor)
{
    LogCapture log(LogLevel::Trace, LogModule::WMBC);
    // The stop byte is withheld, so the read has to succeed on the crc alone.
    pty.Write({0xFF, 0x03, 0x58, 0x85, 0x7B});
    WMBC_ZV_Frame frame;
    ASSERT_TRUE(Read(frame, 2000));
    EXPECT_EQ(frame.GetKind(), KindAck);
    // The late 0xF5 comes in front of kRead. It must be skipped without any "Drop byte" line.
    pty.Write(std::vector<uint8_t>{0xF5} + kRead);
    ASSERT_TRUE(Read(frame, 2000));
    EXPECT_EQ(frame.len, 6);
    EXPECT_FALSE(log.Contains("Drop byte")) << log.Text();
}

// Nothing behind it to show that it was cut: a frame that stops is given up once the line has
// been silent long enough, and its bytes are looked through again.
TEST_F(FrameReadTest, IncompleteFrameIsGivenUpAfterSilence)
{
    LogCapture log(LogLevel::Debug, LogModule::WMBC);
    // Length byte 0x10 announces 16 counted bytes, so 19 in all. Only 5 arrive, which is what the
    // log line reports.
    pty.Write({0xFF, 0x10, 0x00, 0x01, 0x02});
    WMBC_ZV_Frame frame;
    // Waits past SilenceEndsFrameMs so that the silence rule gives the frame up. Held() of 0 then
    // shows that its bytes were released.
    EXPECT_FALSE(Read(frame, WMBC_ZV_FrameScanner::SilenceEndsFrameMs + 500));
    EXPECT_EQ(scanner.Held(), 0u);
    EXPECT_TRUE(log.Contains("Frame cut short: 5 of 19 bytes came\n")) << log.Text();
    // After the give-up, the scanner must still find a fresh frame.
    pty.Write(kAck);
    ASSERT_TRUE(Read(frame));
    EXPECT_EQ(frame.GetKind(), KindAck);
}

// A frame whose rest never comes, cut anywhere, with an acknowledgement or an answer right behind
// it: that frame is read whole at once, long before the cut one could count as given up.
TEST_F(FrameReadTest, FrameRightBehindACutFrameIsReadAtOnce)
{
    // Keeps 1, 2, 4 or 7 bytes of kRead. The cut falls after the start byte, after the length
    // byte, among the counted bytes, and between the two crc bytes.
    for (size_t kept : {1u, 2u, 4u, 7u})
    {
        SCOPED_TRACE(kept);
        const std::vector<uint8_t> cut(kRead.begin(), kRead.begin() + long(kept));
        for (const std::vector<uint8_t> &next : {kAck, kRead})
        {
            pty.Write(cut + next);
            WMBC_ZV_Frame frame;
            // Half of SilenceEndsFrameMs: the next frame must be found by looking through the held
            // bytes again, not by waiting out the silence.
            ASSERT_TRUE(Read(frame, WMBC_ZV_FrameScanner::SilenceEndsFrameMs / 2));
            EXPECT_EQ(std::vector<uint8_t>(frame.buffer, frame.buffer + frame.len + 3), next);
            // The cut bytes must not linger for the next iteration, which writes another cut
            // frame.
            EXPECT_EQ(scanner.Held(), 0u);
        }
    }
}

TEST_F(FrameReadTest, SilenceIsAQuietFalse)
{
    LogCapture log(LogLevel::Trace, LogModule::WMBC);
    WMBC_ZV_Frame frame;
    // Nothing was written, so the read ends on its 50 ms limit and logs nothing, even at Trace.
    EXPECT_FALSE(Read(frame, 50));
    EXPECT_EQ(log.Text(), "");
}

TEST_F(FrameReadTest, StopTestEndsTheWaitForAStartByte)
{
    std::atomic<bool> stop{false};
    std::thread stopper(
        [&]
        {
            std::this_thread::sleep_for(100ms);
            stop = true;
        });
    WMBC_ZV_Frame frame;
    const auto start = std::chrono::steady_clock::now();
    // The fourth argument is polled during the wait. Once it returns true the read gives up long
    // before its 10000 ms limit, which is checked here as under 2 s.
    EXPECT_FALSE(scanner.ReadFrame(serial, frame, 10000, [&] { return stop.load(); }));
    const auto took = std::chrono::steady_clock::now() - start;
    stopper.join();
    EXPECT_LT(took, 2s);

    // And a frame that comes during the sliced wait is read whole.
    std::thread writer(
        [&]
        {
            std::this_thread::sleep_for(250ms);
            pty.Write(kAck);
        });
    // The writer sends 250 ms in. A stop test that stays false must not keep the sliced wait from
    // taking the whole frame.
    EXPECT_TRUE(scanner.ReadFrame(serial, frame, 2000, [] { return false; }));
    writer.join();
    EXPECT_EQ(frame.GetKind(), KindAck);
}

TEST_F(FrameReadTest, WriteFrameSendsTheFinishedBytes)
{
    LogCapture log(LogLevel::Trace, LogModule::WMBC);
    // An ack on ChannelData with flag 1 must be written as exactly the bytes of kAck. The log
    // shows the hex dump first, then the decoded line.
    WMBC_ZV_Frame(KindAck, ChannelData, 1).WriteFrame(serial);
    EXPECT_EQ(pty.Read(1s, kAck.size()), kAck);
    EXPECT_TRUE(log.Contains("snd:FF 03 58 85 7B F5 \nsnd:[dat][ack][1] 58 crc: 0x857b\n"));
}

TEST(WMBC_ZV_FrameWrite, FailedWriteIsAnErrorLineNotAnException)
{
    LogCapture log(LogLevel::Error, LogModule::WMBC);
    // Never opened, so the write fails. The failure must come back as an Error line naming the
    // source file, not as an exception.
    Serial closed;
    EXPECT_NO_THROW(WMBC_ZV_Frame(KindAck).WriteFrame(closed));
    EXPECT_TRUE(log.Contains("Failed to write frame")) << log.Text();
    EXPECT_TRUE(log.Contains("WMBC_ZV_Frame.cpp:")) << log.Text();
}


namespace
{

// A radio frame as the modem sends it; the number tells the frames apart.
std::vector<uint8_t> RadioFrame(uint8_t number, int flag, std::vector<uint8_t> tail = {0x78, 0x56, 0x34, 0x12})
{
    // Builds the frame with Init, Append, SetChannel, SetFlag and Finalize. It then copies len + 3
    // bytes, so the result is the byte stream exactly as written on the line.
    WMBC_ZV_Frame frame;
    frame.Init(KindData);
    // number goes in the fourth payload byte, so frames with equal tails still differ.
    std::vector<uint8_t> payload{0x0E, 0x44, 0x2D, number};
    payload.insert(payload.end(), tail.begin(), tail.end());
    frame.Append(payload.data(), int(payload.size()));
    frame.SetChannel(ChannelData);
    frame.SetFlag(flag);
    frame.Finalize();
    return std::vector<uint8_t>(frame.buffer, frame.buffer + frame.len + 3);
}

std::vector<uint8_t> Head(const std::vector<uint8_t> &bytes, size_t count)
{
    // count must not be larger than bytes.size().
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(count));
}

std::vector<uint8_t> Tail(const std::vector<uint8_t> &bytes, size_t from)
{
    return std::vector<uint8_t>(bytes.begin() + long(from), bytes.end());
}

// Bytes the modem writes, then a pause before the next piece.
struct Piece
{
    std::vector<uint8_t> bytes;
    // Sleep taken after the bytes are sent. Zero sends the next piece at once.
    std::chrono::milliseconds pauseAfter;
};

struct Stream
{
    std::string name;
    std::vector<Piece> pieces;
    // The radio frames that must come out, in this order.
    std::vector<std::vector<uint8_t>> good;
};

std::vector<Stream> Streams()
{
    // Flags alternate 0, 1, 0, 1, as a modem alternates the bit on successive frames.
    const std::vector<uint8_t> first = RadioFrame(1, 0);
    const std::vector<uint8_t> second = RadioFrame(2, 1);
    const std::vector<uint8_t> third = RadioFrame(3, 0);
    const std::vector<uint8_t> fourth = RadioFrame(4, 1);
    // A frame of which the rest never comes.
    const std::vector<uint8_t> cut = Head(RadioFrame(9, 1, std::vector<uint8_t>(20, 0x11)), 10);
    // The meter's id holds FF, after the pause.
    const std::vector<uint8_t> holdingFF = RadioFrame(5, 1, {0x78, 0xFF, 0x34, 0x12});
    std::vector<Stream> streams;
    // Only the gap between the cut frame and the next good frame changes. The cut frame is never
    // among the expected frames.
    for (int gap : {0, 20, 150})
    {
        streams.push_back({"cut frame, good frame " + std::to_string(gap) + " ms behind",
                           {{first, 20ms}, {cut, std::chrono::milliseconds(gap)}, {second, 20ms}, {third, 0ms}},
                           {first, second, third}});
    }
    // Length byte 0x80 announces far more bytes than follow. The scanner must not wait for them
    // and miss the frames behind.
    streams.push_back({"noise with a start byte and a large length",
                       {{first, 20ms}, {{0xFF, 0x80, 0x00, 0x11, 0x22}, 20ms}, {second, 20ms}, {third, 20ms}, {fourth, 0ms}},
                       {first, second, third, fourth}});
    // A pause in the middle of a good frame. At both lengths holdingFF must still come out whole
    // and be followed by frame 6.
    for (int pause : {80, 400})
    {
        streams.push_back({"good frame paused " + std::to_string(pause) + " ms after its fifth byte",
                           {{first, 20ms},
                            {Head(holdingFF, 5), std::chrono::milliseconds(pause)},
                            {Tail(holdingFF, 5) + RadioFrame(6, 0), 0ms}},
                           {first, holdingFF, RadioFrame(6, 0)}});
    }
    // A lone start byte just before a frame must not shift the frame boundaries.
    for (int gap : {0, 20})
    {
        streams.push_back({"start byte right before a good frame, " + std::to_string(gap) + " ms",
                           {{first, 20ms}, {{0xFF}, std::chrono::milliseconds(gap)}, {second, 20ms}, {third, 0ms}},
                           {first, second, third}});
    }
    return streams;
}

// The link reads what a modem wrote with real pauses: every good frame is handed over once, in
// order, and acknowledged, whatever bad bytes came between.
class FrameStreamTest : public ::testing::Test
{
protected:
    // The serial port is opened on the modem's device before the link is built on it.
    FrameStreamTest()
    {
        serial.Open(modem.DeviceName(), 115200);
        link = std::make_unique<WMBC_ZV>(serial);
    }
    // Releases the link before serial and modem are destroyed.
    ~FrameStreamTest() override { link.reset(); }

    ManualModem modem;
    Serial serial;
    std::unique_ptr<WMBC_ZV> link;
};

} // namespace

TEST_F(FrameStreamTest, EveryGoodFrameIsDeliveredOnceInOrderAndAcknowledged)
{
    // An event closes every stream: once it is in, everything before it has been read.
    uint8_t streamNumber = 0;
    for (const Stream &stream : Streams())
    {
        SCOPED_TRACE(stream.name);
        for (const Piece &piece : stream.pieces)
        {
            modem.SendRaw(piece.bytes);
            std::this_thread::sleep_for(piece.pauseAfter);
        }
        // The event carries the stream's number, so a stale event from an earlier stream cannot
        // end the wait.
        modem.SendData(ChannelEvent, {0xE0, ++streamNumber});
        WMBC_ZV_Frame frame;
        ASSERT_TRUE(link->WaitChannelFrame(ChannelEvent, frame, 5000));
        EXPECT_EQ(frame.GetData()[1], streamNumber);

        std::vector<std::vector<uint8_t>> delivered;
        // A zero wait drains the data queue without blocking. Everything was already queued before
        // the event.
        while (link->WaitChannelFrame(ChannelData, frame, 0))
        {
            delivered.emplace_back(frame.buffer, frame.buffer + frame.len + 3);
        }
        EXPECT_EQ(delivered, stream.good);

        // The acknowledgements, up to the event's: one per good frame, with its bit.
        std::vector<int> ackedBits;
        for (;;)
        {
            // Reads the frames the link wrote to the modem, in order, until the event's own ack.
            std::optional<WMBC_ZV_Frame> ack = modem.Next();
            ASSERT_TRUE(ack);
            ASSERT_EQ(ack->GetKind(), KindAck);
            if (ack->GetChannel() == ChannelEvent)
            {
                break;
            }
            EXPECT_EQ(ack->GetChannel(), ChannelData);
            ackedBits.push_back(ack->GetFlag());
        }
        std::vector<int> goodBits;
        for (const std::vector<uint8_t> &good : stream.good)
        {
            // Bit 3 of the control byte at index 2 holds the flag RadioFrame set. For first,
            // second and third the acks must therefore carry 0, 1, 0.
            goodBits.push_back((good[2] >> 3) & 1);
        }
        EXPECT_EQ(ackedBits, goodBits);
    }
}
