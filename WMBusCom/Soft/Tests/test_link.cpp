/*
 * Runs a WMBC_ZV link against ManualModem, the port's far end, which each case drives by hand.
 * Host calls such as SendWithAck and GetConfig run on a std::async thread. Meanwhile the main
 * thread takes the command frame the link wrote and then acknowledges it, answers it or stays
 * silent. The cases pin the alternating bit, the rejection of stale acks and answers, per-channel
 * receive queues, config reads and writes with their error texts, checkpoint interruption, and how
 * the reader behaves on teardown, under the read lock and on a dead port. Each case gets a fresh
 * link, and its first frame carries bit 0.
 */
#include "LogCapture.h"
#include "ManualModem.h"
#include "Serial.h"
#include "WMBC_Interface.h"
#include "WMBC_ZV.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace WMBusMod;
using namespace std::chrono_literals;

namespace
{

// The link on a port whose far end the test plays by hand.
class LinkTest : public ::testing::Test
{
protected:
    LinkTest()
    {
        serial.Open(modem.DeviceName(), 115200);
        link = std::make_unique<WMBC_ZV>(serial);
    }
    // Releases the link before serial and modem are destroyed.
    ~LinkTest() override { link.reset(); }

    // std::launch::async forces a real thread, so a host call blocked inside the link never stalls
    // the main thread that plays the modem.
    template <typename F> static auto Host(F f) { return std::async(std::launch::async, f); }

    // Sends one radio frame from the host side while the test plays the modem.
    auto SendRadioFrame()
    {
        // The returned future carries any exception SendWithAck throws. ErrorOf turns it into
        // text.
        return Host(
            [this]
            {
                WMBC_ZV_Frame frame = RadioFrame();
                link->SendWithAck(frame);
            });
    }

    // Runs one host call while the test answers its command frame with the given payload.
    template <typename F> void Exchange(F call, const std::vector<uint8_t> &payload)
    {
        // The host call starts first. NextData then waits for the command it writes, and get()
        // rethrows whatever the call threw.
        auto host = Host(call);
        auto command = modem.NextData();
        ASSERT_TRUE(command);
        modem.Answer(*command, payload);
        host.get();
    }

    static std::string ErrorOf(std::future<void> &host)
    {
        // Returns the exception text, or an empty string when the call succeeded, so cases compare
        // the outcome as a plain string.
        try
        {
            host.get();
        }
        catch (const std::exception &e)
        {
            return e.what();
        }
        return "";
    }

    WMBC_ZV_Frame RadioFrame()
    {
        WMBC_ZV_Frame frame;
        frame.Init(KindData);
        const uint8_t bytes[] = {0x0A, 0x44};
        frame.Append(bytes, 2);
        frame.SetChannel(ChannelData);
        return frame;
    }

    ManualModem modem;
    Serial serial;
    std::unique_ptr<WMBC_ZV> link;
};

} // namespace

TEST_F(LinkTest, AlternatingBitTogglesForEveryFrameSent)
{
    // The third step goes unacknowledged and still uses bit 0, so the next frame carries 1. A
    // timeout moves the bit on just as an ack does.
    const struct
    {
        bool acked;
        int bit;
    } steps[] = {{true, 0}, {true, 1}, {false, 0}, {true, 1}, {true, 0}};
    for (const auto &step : steps)
    {
        auto host = SendRadioFrame();
        auto sent = modem.NextData();
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->GetChannel(), ChannelData);
        EXPECT_EQ(sent->GetFlag(), step.bit);
        if (step.acked)
        {
            modem.Ack(*sent);
        }
        EXPECT_EQ(ErrorOf(host), step.acked ? "" : "ack not received");
    }
}

TEST_F(LinkTest, NakIsReportedAndTheBitStillMovesOn)
{
    auto host = SendRadioFrame();
    auto sent = modem.NextData();
    ASSERT_TRUE(sent);
    // A nak ends the send with "nak received". The next frame still moves on to bit 1.
    modem.Ack(*sent, KindNak);
    EXPECT_EQ(ErrorOf(host), "nak received");

    host = SendRadioFrame();
    sent = modem.NextData();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->GetFlag(), 1);
    modem.Ack(*sent);
    EXPECT_EQ(ErrorOf(host), "");
}

// A late acknowledgement belongs to the frame that timed out; the next frame must wait for its own.
TEST_F(LinkTest, LateAckDoesNotAnswerTheNextFrame)
{
    auto host = SendRadioFrame();
    auto first = modem.NextData();
    ASSERT_TRUE(first);
    EXPECT_EQ(ErrorOf(host), "ack not received");
    modem.Ack(*first); // arrives after the time-out
    // Gives the reader time to take the late ack before the next send starts.
    std::this_thread::sleep_for(50ms);

    host = SendRadioFrame();
    auto second = modem.NextData();
    ASSERT_TRUE(second);
    // A 300 ms wait must time out. The host finishing earlier would mean the old ack was accepted.
    EXPECT_EQ(host.wait_for(300ms), std::future_status::timeout) << "the stale ack was taken for this frame";
    modem.Ack(*second);
    EXPECT_EQ(ErrorOf(host), "");
}

TEST_F(LinkTest, DataFramesAreAcknowledgedAtOnceAndQueuedPerChannel)
{
    // Sent with flag 1. The link's ack comes straight back as the same six bytes as kAck in the
    // frame-read cases.
    modem.SendData(ChannelData, {0x0A, 0x44, 0x93}, 1);
    auto ack = modem.Next();
    ASSERT_TRUE(ack);
    EXPECT_EQ(std::vector<uint8_t>(ack->buffer, ack->buffer + 6),
              (std::vector<uint8_t>{0xFF, 0x03, 0x58, 0x85, 0x7B, 0xF5}));

    WMBC_ZV_Frame frame;
    // The control queue stays empty, and channel 3 gives nothing.
    EXPECT_FALSE(link->WaitChannelFrame(ChannelCtrl, frame, 0));
    ASSERT_TRUE(link->WaitChannelFrame(ChannelData, frame, 1000));
    EXPECT_EQ(frame.GetDataLength(), 3);
    EXPECT_EQ(frame.GetData()[2], 0x93);
    EXPECT_FALSE(link->WaitChannelFrame(ChannelData, frame, 0));
    EXPECT_FALSE(link->WaitChannelFrame(3, frame, 0));
}

TEST_F(LinkTest, RepeatedDataFrameIsQueuedAgainAndOrderIsKept)
{
    // The same payload with the same bit 0 twice: both copies are still queued, ahead of the frame
    // with bit 1.
    modem.SendData(ChannelData, {1}, 0);
    modem.SendData(ChannelData, {1}, 0);
    modem.SendData(ChannelData, {2}, 1);
    WMBC_ZV_Frame frame;
    for (uint8_t expected : {1, 1, 2})
    {
        ASSERT_TRUE(link->WaitChannelFrame(ChannelData, frame, 1000));
        EXPECT_EQ(frame.GetData()[0], expected);
    }
}

TEST_F(LinkTest, RadioFramesReachAWaitingTaskLongBeforeItsTimeOut)
{
    // Radio frames may be handed over a few together, but neither a lone frame on a quiet line
    // nor a burst may leave the task waiting for its own time-out.
    for (const int burst : {1, 25})
    {
        SCOPED_TRACE(burst);
        auto task = Host(
            [this, burst]
            {
                std::vector<int> got;
                WMBC_ZV_Frame frame;
                const auto start = std::chrono::steady_clock::now();
                // Stops after burst frames or when one wait runs out its 10000 ms.
                while (int(got.size()) < burst && link->WaitChannelFrame(ChannelData, frame, 10000))
                {
                    got.push_back(frame.GetData()[0]);
                }
                return std::make_pair(got, std::chrono::steady_clock::now() - start);
            });
        std::this_thread::sleep_for(50ms); // most likely the task is waiting by now
        std::vector<int> sent;
        for (int i = 0; i < burst; ++i)
        {
            // Bits alternate with i, as a modem would send them.
            modem.SendData(ChannelData, {uint8_t(i)}, i & 1);
            sent.push_back(i);
        }
        const auto [got, took] = task.get();
        EXPECT_EQ(got, sent);
        // Under 5 s, half the wait's own limit, so a frame that sat until the time-out fails here.
        EXPECT_LT(took, 5s);
    }
}

TEST_F(LinkTest, EventChannelIsAcknowledgedButDoesNotGrowWithoutBound)
{
    // 40 events are sent. Every one must be acknowledged, but the queue keeps only part of them,
    // and always the newest, so the last one read is 39.
    constexpr int sent = 40;
    for (int i = 0; i < sent; ++i)
    {
        modem.SendData(ChannelEvent, {uint8_t(i)}, i & 1);
    }
    for (int i = 0; i < sent; ++i)
    {
        auto ack = modem.Next();
        ASSERT_TRUE(ack) << "ack " << i;
        EXPECT_EQ(ack->GetKind(), KindAck);
        EXPECT_EQ(ack->GetChannel(), ChannelEvent);
    }
    WMBC_ZV_Frame frame;
    int kept = 0;
    int last = -1;
    while (link->WaitChannelFrame(ChannelEvent, frame, 0))
    {
        ++kept;
        last = frame.GetData()[0];
    }
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, sent);
    EXPECT_EQ(last, sent - 1) << "the newest events are the ones kept";
}

TEST_F(LinkTest, FramesOfUndefinedKindOrChannelAreDropped)
{
    // Each value is written straight into the control byte at buffer[2] before Finalize. The link
    // must neither acknowledge nor queue the frame.
    for (uint8_t control : {0x30, 0xC0})
    {
        WMBC_ZV_Frame frame;
        frame.Init(KindData);
        frame.buffer[2] = control;
        frame.Finalize();
        modem.Send(frame);
    }
    EXPECT_FALSE(modem.Next(200ms)) << "nothing is acknowledged";
    WMBC_ZV_Frame frame;
    for (int channel = 0; channel < 3; ++channel)
    {
        EXPECT_FALSE(link->WaitChannelFrame(channel, frame, 0));
    }
}

TEST_F(LinkTest, GetConfigReadsTheParameter)
{
    uint8_t out[4] = {};
    int length = 4;
    // length goes in as the buffer size (4) and comes back as the number of bytes copied (3).
    auto host = Host([&] { link->GetConfig(ParamId, out, length); });
    auto command = modem.NextData();
    ASSERT_TRUE(command);
    // The crc bytes are taken from the command itself, so only the other bytes are pinned.
    EXPECT_EQ(std::vector<uint8_t>(command->buffer, command->buffer + command->len + 3),
              (std::vector<uint8_t>{0xFF, 0x06, 0x00, 0x02, 0x0B, 0x00, command->buffer[6], command->buffer[7], 0xF5}));
    // The answer layout: first byte 0x01, second a status that must be 0, third the data length,
    // then the data.
    modem.Answer(*command, {0x01, 0x00, 0x03, 0x11, 0x22, 0x33});
    EXPECT_EQ(ErrorOf(host), "");
    EXPECT_EQ(length, 3);
    EXPECT_EQ(out[0], 0x11);
    EXPECT_EQ(out[2], 0x33);
}

TEST_F(LinkTest, TypedReadersAreLittleEndian)
{
    uint32_t u32 = 0xFFFFFFFF;
    // Two bytes are accepted for a 32-bit value and read low byte first, giving 0x1234.
    Exchange([&] { link->GetConfigUInt32(ParamMboxSize, u32); }, {0x01, 0x00, 0x02, 0x34, 0x12});
    EXPECT_EQ(u32, 0x1234u);
    uint16_t u16 = 0;
    // D2 then 6A reads as 0x6AD2.
    Exchange([&] { link->GetConfigUInt16(ParamIdManuf, u16); }, {0x01, 0x00, 0x02, 0xD2, 0x6A});
    EXPECT_EQ(u16, 0x6AD2);
    // An answer without a data byte is no number (a write or a delete answers so).
    uint8_t byte = 0xFF;
    // A zero-length answer throws WrongResponseSize and leaves byte at 0xFF.
    EXPECT_THROW(Exchange([&] { link->GetConfigByte(ParamIdType, byte); }, {0x01, 0x00, 0x00}), WrongResponseSize);
    EXPECT_EQ(byte, 0xFF);
    std::string text;
    // The text ends at the first zero byte, so six data bytes give "01.0".
    Exchange([&] { link->GetConfigString(ParamSwVersion, text); }, {0x01, 0x00, 0x06, '0', '1', '.', '0', 0, 'x'});
    EXPECT_EQ(text, "01.0");
}

// A number of another size than its parameter holds is not its value: the error names the
// parameter and both sizes, and the value read into stays as it was.
TEST_F(LinkTest, NumbersOfTheWrongSizeAreNamed)
{
    struct Case
    {
        int width; // 1, 2 or 4: the reader
        uint8_t param;
        std::vector<uint8_t> answer;
        const char *error;
    };
    // 1- and 2-byte readers need an exact size. The 4-byte reader takes 1 to 4 bytes, so only 0
    // and 5 fail.
    const Case cases[] = {
        {1, ParamIdVersion, {0x01, 0x00, 0x02, 0x07, 0x00}, "parameter 12 (id version): 2 bytes, expected 1"},
        {1, ParamIdType, {0x01, 0x00, 0x00}, "parameter 13 (id type): 0 bytes, expected 1"},
        {2, ParamIdManuf, {0x01, 0x00, 0x01, 0xD2}, "parameter 10 (id manuf.): 1 byte, expected 2"},
        {2, ParamIdManuf, {0x01, 0x00, 0x03, 0xD2, 0x6A, 0x00}, "parameter 10 (id manuf.): 3 bytes, expected 2"},
        {4, ParamId, {0x01, 0x00, 0x05, 1, 2, 3, 4, 5}, "parameter 11 (id): 5 bytes, expected 1 to 4"},
        {4, ParamStatsFrame, {0x01, 0x00, 0x00}, "parameter 50 (stats frame): 0 bytes, expected 1 to 4"},
    };
    for (const Case &c : cases)
    {
        // Filled with 0xEE so that any write on failure shows.
        uint32_t value = 0xEEEEEEEE;
        std::string error;
        Exchange(
            [&]
            {
                try
                {
                    if (c.width == 1)
                    {
                        uint8_t byte = 0xEE;
                        link->GetConfigByte(c.param, byte);
                        value = byte;
                    }
                    else if (c.width == 2)
                    {
                        uint16_t word = 0xEEEE;
                        link->GetConfigUInt16(c.param, word);
                        value = word;
                    }
                    else
                    {
                        link->GetConfigUInt32(c.param, value);
                    }
                }
                catch (const WrongResponseSize &e)
                {
                    error = e.what();
                }
            },
            c.answer);
        EXPECT_EQ(error, std::string("wrong response size for ") + c.error);
        EXPECT_EQ(value, 0xEEEEEEEEu) << c.error;
    }
}

TEST_F(LinkTest, BadAnswersRaiseClearErrors)
{
    struct Case
    {
        const char *name;
        bool asString;
        std::vector<uint8_t> payload;
        const char *error;
    };
    // A first byte other than 0x01 means no ack. A nonzero status fails with a text that depends
    // on the reader. Three data bytes exceed the 2-byte buffer. A payload cut before its status,
    // length or data is malformed.
    const Case cases[] = {
        {"not an ack", false, {0x02, 0x00, 0x00}, "ack not received"},
        {"status", false, {0x01, 0x05, 0x00}, "cmd failed"},
        {"status of a text read", true, {0x01, 0x05, 0x00}, "cmd id failure"},
        {"longer than asked", false, {0x01, 0x00, 0x03, 1, 2, 3}, "response to long"},
        {"empty payload", false, {}, "malformed response"},
        {"no status", false, {0x01}, "malformed response"},
        {"no length", true, {0x01, 0x00}, "malformed response"},
        {"length beyond the data", false, {0x01, 0x00, 0x09, 0x01}, "malformed response"},
    };
    for (const Case &c : cases)
    {
        // The sentinel must survive every case: no partial copy is made on error.
        uint8_t out[2] = {0xEE, 0xEE};
        auto host = Host(
            [&]
            {
                if (c.asString)
                {
                    std::string text;
                    link->GetConfigString(ParamHwVersion, text);
                }
                else
                {
                    int length = 2;
                    link->GetConfig(ParamHwVersion, out, length);
                }
            });
        auto command = modem.NextData();
        ASSERT_TRUE(command) << c.name;
        modem.Answer(*command, c.payload);
        EXPECT_EQ(ErrorOf(host), c.error) << c.name;
        EXPECT_EQ(out[0], 0xEE) << c.name << ": nothing copied";
    }
}

// The answer to a command that timed out must not be taken for the answer to the next one.
TEST_F(LinkTest, LateAnswerDoesNotAnswerTheNextCommand)
{
    uint8_t out[4] = {};
    int length = 4;
    auto host = Host([&] { link->GetConfig(ParamMode, out, length); });
    auto first = modem.NextData();
    ASSERT_TRUE(first);
    // Acked but never answered, so the call ends with "cmd timeout".
    modem.Ack(*first);
    EXPECT_EQ(ErrorOf(host), "cmd timeout");
    modem.SendData(ChannelCtrl, {0x01, 0x00, 0x01, 0xAA}); // the late answer
    ASSERT_TRUE(modem.Next());                             // our ack of it
    // Lets the reader take the late answer before the next command is sent.
    std::this_thread::sleep_for(50ms);

    length = 4;
    // Only 0x07 may come back. If 0xAA were returned, the stale answer would have been taken for
    // this command.
    Exchange([&] { link->GetConfig(ParamChannel, out, length); }, {0x01, 0x00, 0x01, 0x07});
    EXPECT_EQ(length, 1);
    EXPECT_EQ(out[0], 0x07);
}

// A caller that is asked to stop cuts the link's waits short through its checkpoint, whether the
// command waits for its acknowledgement or for its answer; what the modem still sends for it
// afterwards answers nothing else.
TEST_F(LinkTest, AnInterruptedWaitEndsAtOnceAndItsLateAnswerAnswersNothingElse)
{
    for (const bool acknowledged : {false, true})
    {
        SCOPED_TRACE(acknowledged ? "waiting for the answer" : "waiting for the acknowledgement");
        std::atomic<bool> stop{false};
        // Once stop is set, the checkpoint throws Interrupted. The link reaches it during its
        // waits, and the text comes back through the future.
        link->SetCheckpoint(
            [&stop]
            {
                if (stop)
                {
                    throw Interrupted("stopped");
                }
            });
        uint8_t out[4] = {};
        int length = 4;
        auto host = Host([&] { link->GetConfig(ParamMode, out, length); });
        auto first = modem.NextData();
        ASSERT_TRUE(first);
        if (acknowledged)
        {
            modem.Ack(*first);
        }
        stop = true;
        EXPECT_EQ(ErrorOf(host), "stopped");
        // Cleared so the follow-up exchange is not interrupted.
        stop = false;

        // The modem carries the command out all the same.
        if (!acknowledged)
        {
            // The command is acknowledged late in this branch too, so both branches leave the
            // modem in the same state.
            modem.Ack(*first);
        }
        modem.SendData(ChannelCtrl, {0x01, 0x00, 0x01, 0xAA});
        ASSERT_TRUE(modem.Next()); // our ack of it
        length = 4;
        Exchange([&] { link->GetConfig(ParamChannel, out, length); }, {0x01, 0x00, 0x01, 0x07});
        EXPECT_EQ(length, 1);
        EXPECT_EQ(out[0], 0x07);
    }
}

TEST_F(LinkTest, WriteConfigIfChangedWritesOnlyADifferentValue)
{
    const uint8_t mode = 4;
    struct Case
    {
        const char *name;
        std::vector<uint8_t> stored;
        bool writes;
    };
    // Only the first byte of the stored value is compared with the 1-byte value. A longer value
    // starting with 0x04 is left alone, while a different or empty one is rewritten.
    const Case cases[] = {{"same", {0x04}, false},
                          {"longer but starting alike", {0x04, 0x01}, false},
                          {"different", {0x05}, true},
                          {"shorter", {}, true}};
    for (const Case &c : cases)
    {
        LogCapture log(LogLevel::Warning, LogModule::WMBC);
        auto host = Host([&] { link->WriteConfigIfChanged(ParamMode, &mode, 1); });
        auto read = modem.NextData();
        ASSERT_TRUE(read) << c.name;
        EXPECT_EQ(read->GetData()[0], CmdRead) << c.name;
        // The length byte is the stored value's size, followed by the stored bytes.
        std::vector<uint8_t> answer = {0x01, 0x00, uint8_t(c.stored.size())};
        answer.insert(answer.end(), c.stored.begin(), c.stored.end());
        modem.Answer(*read, answer);
        if (c.writes)
        {
            auto write = modem.NextData();
            ASSERT_TRUE(write) << c.name;
            EXPECT_EQ(std::vector<uint8_t>(write->GetData(), write->GetData() + write->GetDataLength()),
                      (std::vector<uint8_t>{CmdWrite, ParamMode, 1, mode}))
                << c.name;
            modem.Answer(*write, {0x01, 0x00, 0x00});
        }
        EXPECT_EQ(ErrorOf(host), "") << c.name;
        // After the read, and the write if any, nothing else may follow within 100 ms.
        EXPECT_FALSE(modem.NextData(100ms)) << c.name << ": nothing more is sent";
        EXPECT_EQ(log.Text(), "") << c.name;
    }
}

TEST_F(LinkTest, WriteConfigIfChangedLogsARefusalInsteadOfRaising)
{
    LogCapture log(LogLevel::Warning, LogModule::WMBC);
    const uint8_t channel = 3;
    auto host = Host([&] { link->WriteConfigIfChanged(ParamChannel, &channel, 1); });
    auto read = modem.NextData();
    ASSERT_TRUE(read);
    // A nonzero status fails the read. WriteConfigIfChanged logs a warning and returns normally
    // instead of throwing.
    modem.Answer(*read, {0x01, 0x01, 0x00}); // the read fails
    EXPECT_EQ(ErrorOf(host), "");
    EXPECT_EQ(log.Text(), "Failed to write config id 21\n");
}

TEST_F(LinkTest, UpdateConfigWritesTheTextWithoutTerminator)
{
    auto host = Host([&] { link->UpdateConfig(ParamModuleDesc, "AB"); });
    auto read = modem.NextData();
    ASSERT_TRUE(read);
    // The stored "A" differs from "AB", so a write must follow.
    modem.Answer(*read, {0x01, 0x00, 0x01, 'A'});
    auto write = modem.NextData();
    ASSERT_TRUE(write);
    EXPECT_EQ(std::vector<uint8_t>(write->GetData(), write->GetData() + write->GetDataLength()),
              (std::vector<uint8_t>{CmdWrite, ParamModuleDesc, 2, 'A', 'B'}));
    modem.Answer(*write, {0x01, 0x00, 0x00});
    EXPECT_EQ(ErrorOf(host), "");
}

TEST_F(LinkTest, TeardownDoesNotSitOutTheReadTimeOut)
{
    const auto start = std::chrono::steady_clock::now();
    // Destroying the link must not wait out a read timeout; 2 s is the bound checked.
    link.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST_F(LinkTest, SerialReadLockKeepsTheReaderOffThePort)
{
    const auto start = std::chrono::steady_clock::now();
    // Taking the lock must return promptly. While it is held, the reader must not take the modem's
    // frame, so no ack appears.
    link->LockSerialRead();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    modem.SendData(ChannelData, {0x55});
    EXPECT_FALSE(modem.Next(200ms)) << "the reader read while the lock was held";
    link->UnlockSerialRead();
    // After unlocking, the queued frame is read and acknowledged.
    EXPECT_TRUE(modem.Next(2s)) << "the reader resumes";
}

namespace
{

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // User plus system CPU time of the whole process, in seconds.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

// With the device gone every read fails at once; the reader must not turn that into a busy loop.
TEST(WMBC_ZV, ReaderBacksOffWhenThePortFailsHard)
{
    Serial serial; // never opened: every read fails immediately
    WMBC_ZV link(serial);
    // Gives the reader time to start before the measurement.
    std::this_thread::sleep_for(100ms);
    const double before = CpuSeconds();
    std::this_thread::sleep_for(500ms);
    // Less than 0.1 s of CPU over a 0.5 s sleep means the reader pauses between failed reads.
    EXPECT_LT(CpuSeconds() - before, 0.1);

    WMBC_ZV_Frame frame;
    frame.Init(KindData);
    // Sending on the dead port must raise std::runtime_error, not block.
    EXPECT_THROW(link.SendWithAck(frame), std::runtime_error);
}
