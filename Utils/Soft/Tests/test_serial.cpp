/*
 * Tests Serial against a pseudo-terminal from TestPty. Each fixture test opens the slave end at
 * 115200 in SetUp, feeds bytes in with pty.Send and collects what Serial wrote with pty.Receive.
 * Time-outs are given in microseconds, and ReadText turns a failed read into "<failed>" so results
 * compare as strings. Line settings are checked through a separate open of the device, so they
 * show what the device holds. The SerialOpen, stress and concurrency tests build their own port
 * for failed and refused opens and for threaded reads and writes.
 */
#include "Serial.h"
#include "SystemException.h"
#include "TestPty.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <random>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace
{

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class SerialTest : public ::testing::Test
{
protected:
    // Open throws on failure, so its result is not checked: a failed open fails the test through
    // the exception.
    void SetUp() override { serial.Open(pty.SlaveName(), 115200); }

    // The line settings as the device holds them.
    termios Settings() const
    {
        // O_NONBLOCK keeps this open from waiting on the line, and O_NOCTTY keeps the terminal
        // from becoming the test's controlling terminal.
        const int fd = ::open(pty.SlaveName().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        termios settings{};
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::tcgetattr(fd, &settings), 0);
        ::close(fd);
        return settings;
    }

    std::string ReadText(unsigned int count, std::int32_t timeoutUs)
    {
        std::string buffer(count, '\0');
        // Read leaves count unchanged on success, so the returned text has exactly count bytes.
        unsigned int got = count;
        if (serial.ReadWithTimeout(reinterpret_cast<unsigned char *>(&buffer[0]), got, timeoutUs) != 0)
            return "<failed>";
        buffer.resize(got);
        return buffer;
    }

    TestPty pty;
    Serial serial;
};

TEST_F(SerialTest, OpenConfiguresARawEightNoneOneLine)
{
    const termios settings = Settings();
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(settings.c_cflag & PARENB);
    EXPECT_FALSE(settings.c_cflag & CSTOPB);
    EXPECT_FALSE(settings.c_cflag & CRTSCTS);
    EXPECT_FALSE(settings.c_lflag & (ECHO | ICANON | ISIG));
    EXPECT_FALSE(settings.c_iflag & (ICRNL | INLCR | IXON));
    EXPECT_FALSE(settings.c_oflag & OPOST);
    EXPECT_EQ(cfgetispeed(&settings), static_cast<speed_t>(B115200));
    EXPECT_EQ(serial.GetDeviceName(), pty.SlaveName());
}

TEST_F(SerialTest, BytesPassUntranslatedAndAreNotEchoed)
{
    const std::string frame("\xFF\x0D\x0A\x03\x11\x13\x00\xF5", 8);
    pty.Send(frame);
    // pty.Receive must then give nothing back: the port echoed none of what it read.
    EXPECT_EQ(ReadText(8, 1000000), frame);
    EXPECT_EQ(pty.Receive(20), "");

    serial.Write(reinterpret_cast<const unsigned char *>(frame.data()), frame.size());
    serial.WriteByte(0x16);
    EXPECT_EQ(pty.Receive(100), frame + "\x16");
}

TEST_F(SerialTest, TimeOutReturnsFailureAndDoesNotDisturbTheNextRead)
{
    unsigned char byte = 0;
    unsigned int count = 1;
    const auto start = Clock::now();
    // 10000 us is 10 ms. The elapsed check allows 9 ms for clock rounding, and the failure sets
    // count to 0.
    EXPECT_EQ(serial.ReadWithTimeout(&byte, count, 10000), -1);
    EXPECT_GE(Clock::now() - start, milliseconds(9));
    EXPECT_EQ(count, 0u);

    // The time-out stays in force, and the next byte is read exactly once.
    pty.Send("A");
    count = 1;
    // Read keeps the 10 ms time-out set above.
    EXPECT_EQ(serial.Read(&byte, count), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(byte, 'A');
    count = 1;
    // Nothing was sent, so this fails after 10 ms. That shows 'A' was delivered once and that the
    // time-out still holds, since a limit of 0 would wait here forever.
    EXPECT_EQ(serial.ReadByte(&byte), -1);
}

TEST_F(SerialTest, AShortReadFailsButKeepsItsBytesForTheNextRead)
{
    pty.Send("ab");
    unsigned char buffer[3] = {};
    unsigned int count = 3;
    // It asks for 3 bytes while only 2 came, so it fails after 20 ms and keeps "ab" back.
    EXPECT_EQ(serial.ReadWithTimeout(buffer, count, 20000), -1);
    EXPECT_EQ(count, 0u);

    pty.Send("c");
    // The kept bytes come before the later "c": one byte gives "a", the next two give "bc".
    EXPECT_EQ(ReadText(1, 20000), "a");
    EXPECT_EQ(ReadText(2, 20000), "bc");
}

TEST_F(SerialTest, BytesTakenAheadAreDeliveredInOrderEvenAfterTheFarEndClosed)
{
    // The first read takes the whole burst from the line; the rest waits for the next reads.
    pty.Send("abcdef");
    // This read takes the whole six-byte burst from the line, which is under ReadAheadSize, and
    // delivers one byte. The other five stay held back.
    EXPECT_EQ(ReadText(1, 1000000), "a");
    pty.CloseMaster();
    // The far end is closed, yet the held bytes still arrive, because reads are served from what
    // was kept before the line is asked.
    EXPECT_EQ(ReadText(2, 20000), "bc");
    EXPECT_EQ(ReadText(3, 20000), "def");

    // Nothing is left: the next read fails at once instead of waiting out its time-out.
    const auto start = Clock::now();
    // 10000000 us is 10 s, so finishing under 5 s shows the closed far end ended the read at once.
    EXPECT_EQ(ReadText(1, 10000000), "<failed>");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

TEST_F(SerialTest, AReadLongerThanOneTakeFromTheLineGetsEveryByte)
{
    std::string burst;
    for (int i = 0; i < 3000; ++i)
        burst.push_back(static_cast<char>(i * 7));
    pty.Send(burst);
    // 3000 bytes exceed ReadAheadSize (1024), so the read must take from the line at least three
    // times (1024 + 1024 + 952) and join the parts in order.
    EXPECT_TRUE(ReadText(3000, 2000000) == burst);
}

TEST_F(SerialTest, ZeroTimeOutWaitsWithoutALimit)
{
    std::thread late(
        [this]
        {
            std::this_thread::sleep_for(milliseconds(150));
            pty.Send("xyz");
        });
    // A time-out of 0 means no limit, so the read waits out the 150 ms until the thread sends.
    EXPECT_EQ(ReadText(3, 0), "xyz");
    late.join();
}

TEST_F(SerialTest, CloseAndOpenResetTheTimeOut)
{
    // This leaves a 10 ms time-out in force.
    EXPECT_EQ(ReadText(1, 10000), "<failed>");
    pty.Send("q"); // read before the close: held bytes are dropped with it
    EXPECT_EQ(serial.Close(), 0);
    pty.Receive(10);
    // Close reset the time-out to 0 and the Read below sets none. It must therefore wait the 100
    // ms for "z" and succeed, where 10 ms would have failed.
    serial.Open(pty.SlaveName(), 115200);

    std::thread late(
        [this]
        {
            std::this_thread::sleep_for(milliseconds(100));
            pty.Send("z");
        });
    unsigned char byte = 0;
    unsigned int count = 1;
    EXPECT_EQ(serial.Read(&byte, count), 0);
    late.join();
    EXPECT_EQ(count, 1u);
}

TEST_F(SerialTest, ReadsFailWhenTheFarEndHasClosed)
{
    // A plain time-out must not mark the line lost.
    EXPECT_EQ(ReadText(1, 10000), "<failed>");
    EXPECT_FALSE(serial.LineLost()) << "a time-out is no hang-up";
    pty.CloseMaster();
    const auto start = Clock::now();
    for (int i = 0; i < 3; ++i)
    {
        unsigned char byte = 0;
        unsigned int count = 1;
        // Every read after the close fails with count 0: a lost line keeps failing instead of
        // waiting.
        EXPECT_EQ(serial.ReadWithTimeout(&byte, count, 10000000), -1);
        EXPECT_EQ(count, 0u);
    }
    // A hang-up is reported at once, not after the 10 s time-out.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    // A failed read sets LineLost, and only the next Open clears it.
    EXPECT_TRUE(serial.LineLost());
}

// What an earlier run left in the line, and what a short read kept back, is gone after a flush;
// what comes afterwards is read.
TEST_F(SerialTest, FlushDropsWhatTheLineHeld)
{
    pty.Send("ab");
    // This keeps "ab" back, so the flush must drop the held-back bytes as well as the line's.
    EXPECT_EQ(ReadText(3, 20000), "<failed>"); // keeps "ab" back
    pty.Send("old");
    // The sleep gives "old" time to reach the port, so the flush discards it rather than it
    // arriving later.
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(serial.Flush(2), 0);
    // Nothing of "ab" or "old" may be read now.
    EXPECT_EQ(ReadText(1, 20000), "<failed>");
    pty.Send("new");
    EXPECT_EQ(ReadText(3, 200000), "new");
}

TEST_F(SerialTest, FlowControlAndStopBitOptions)
{
    // Flow control mode 0 is hardware, and any other value means none. For stop bits, 1 means two
    // and any other value means one.
    serial.SetFlowControl(0);
    EXPECT_TRUE(Settings().c_cflag & CRTSCTS);
    serial.SetFlowControl(1);
    EXPECT_FALSE(Settings().c_cflag & CRTSCTS);
    serial.SetStopBits(1);
    EXPECT_TRUE(Settings().c_cflag & CSTOPB);
    serial.SetStopBits(0);
    EXPECT_FALSE(Settings().c_cflag & CSTOPB);
    serial.SetBaudRate(9600);
    // The cast binds the temporary from Settings so that its address can be passed.
    EXPECT_EQ(cfgetospeed(&static_cast<const termios &>(Settings())), static_cast<speed_t>(B9600));
}

TEST_F(SerialTest, ClosedPortFailsReadsAndWrites)
{
    serial.Close();
    unsigned char byte = 0;
    unsigned int count = 1;
    // On a closed port the read fails with count 0 without throwing, while the write below throws.
    EXPECT_EQ(serial.ReadWithTimeout(&byte, count, 1000), -1);
    EXPECT_EQ(count, 0u);
    try
    {
        serial.WriteByte(1);
        FAIL() << "write on a closed port did not throw";
    }
    catch (const SystemException &e)
    {
        EXPECT_EQ(std::string(e.what()), std::string("write: ") + std::strerror(EBADF));
    }
}

TEST(SerialOpen, MissingDeviceThrowsTheSystemsMessage)
{
    Serial serial;
    try
    {
        serial.Open("/dev/tolvern-no-such-port", 115200);
        FAIL() << "open did not throw";
    }
    catch (const std::runtime_error &e)
    {
        // The message is the "open" tag followed by the system's text for a missing file.
        EXPECT_EQ(std::string(e.what()), std::string("open: ") + std::strerror(ENOENT));
    }
    EXPECT_FALSE(serial.IsOpen());
    // A first open that failed sets no name.
    EXPECT_EQ(serial.GetDeviceName(), "");
}

TEST(SerialOpen, AFailedReopenKeepsTheOldName)
{
    TestPty pty;
    Serial serial;
    serial.Open(pty.SlaveName(), 115200);
    // A failed open of an already open Serial leaves it closed and keeps the name from the last
    // successful open.
    EXPECT_THROW(serial.Open("/dev/tolvern-no-such-port", 115200), SystemException);
    EXPECT_FALSE(serial.IsOpen());
    EXPECT_EQ(serial.GetDeviceName(), pty.SlaveName());
}

// A port is one process's (one Serial's) at a time: a second open is refused, naming the port,
// without touching the line settings of the first; once the first lets go, it opens as before.
TEST(SerialOpen, APortInUseIsRefusedUntilItsOwnerLetsGo)
{
    TestPty pty;
    Serial owner;
    owner.Open(pty.SlaveName(), 115200);
    // This speed differs from the 115200 a second Open would set, so any change made by the
    // refused open shows below.
    owner.SetBaudRate(9600);

    Serial second;
    try
    {
        second.Open(pty.SlaveName(), 115200);
        FAIL() << "open did not throw";
    }
    catch (const SystemException &e)
    {
        EXPECT_EQ(std::string(e.what()), "open: " + pty.SlaveName() + " is in use by another program");
    }
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(second.GetDeviceName(), "");
    termios settings{};
    const int fd = ::open(pty.SlaveName().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::tcgetattr(fd, &settings), 0);
    ::close(fd);
    EXPECT_EQ(cfgetispeed(&settings), static_cast<speed_t>(B9600)) << "the refused open changed the line";

    owner.Close();
    // Once the owner has closed the port, it opens normally.
    EXPECT_NO_THROW(second.Open(pty.SlaveName(), 115200));
    EXPECT_TRUE(second.IsOpen());
}

// Another program holds the port with its own settings (a terminal at 9600 7E1, canonical, with
// echo) and its lock: a refused open leaves every one of them as they were.
TEST(SerialOpen, ARefusedOpenLeavesTheHoldersSettingsAlone)
{
    TestPty pty;
    const int holder = ::open(pty.SlaveName().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    // The holder takes an exclusive flock without waiting, as another program holding the port
    // would.
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    termios held{};
    ASSERT_EQ(::tcgetattr(holder, &held), 0);
    // Seven data bits, even parity (PARODD cleared) and one stop bit, plus canonical input, echo,
    // signals and output processing: far from the raw 8N1 that Open sets.
    held.c_cflag = (held.c_cflag & ~(CSIZE | PARODD | CSTOPB)) | CS7 | PARENB | CREAD;
    held.c_iflag |= ICRNL | INPCK;
    held.c_oflag |= OPOST | ONLCR;
    held.c_lflag |= ICANON | ECHO | ECHOE | ISIG;
    ASSERT_EQ(::cfsetispeed(&held, B9600), 0);
    ASSERT_EQ(::cfsetospeed(&held, B9600), 0);
    ASSERT_EQ(::tcsetattr(holder, TCSANOW, &held), 0);
    // The settings are read back because tcsetattr may apply only part of a request, so the
    // comparison is against what the device actually holds.
    ASSERT_EQ(::tcgetattr(holder, &held), 0);

    Serial refused;
    EXPECT_THROW(refused.Open(pty.SlaveName(), 115200), SystemException);
    EXPECT_FALSE(refused.IsOpen());

    termios after{};
    ASSERT_EQ(::tcgetattr(holder, &after), 0);
    ::close(holder);
    EXPECT_EQ(after.c_iflag, held.c_iflag);
    EXPECT_EQ(after.c_oflag, held.c_oflag);
    EXPECT_EQ(after.c_cflag, held.c_cflag);
    EXPECT_EQ(after.c_lflag, held.c_lflag);
    EXPECT_EQ(cfgetispeed(&after), cfgetispeed(&held));
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&held));
}

// Bytes sent with random gaps and read back with 1 ms time-outs arrive exactly
// once and in order, whether they are read one at a time or in small blocks.
TEST(SerialStress, BytesWithRandomGapsArriveExactlyOnceInOrder)
{
    constexpr size_t kBytes = 1500;
    TestPty pty;
    Serial serial;
    serial.Open(pty.SlaveName(), 115200);

    std::string sent;
    for (size_t i = 0; i < kBytes; ++i)
        sent.push_back(static_cast<char>((i * 31 + i / 256) & 0xFF));

    std::atomic<bool> writerDone{false};
    std::thread writer(
        [&]
        {
            std::mt19937 random(12345);
            // The gaps of 0 to 1500 us straddle the reader's 1 ms time-out, so some reads time out
            // and others succeed.
            std::uniform_int_distribution<int> gap(0, 1500);
            std::uniform_int_distribution<size_t> burst(1, 6);
            for (size_t at = 0; at < kBytes;)
            {
                const size_t n = std::min(burst(random), kBytes - at);
                pty.Send(sent.substr(at, n));
                at += n;
                std::this_thread::sleep_for(std::chrono::microseconds(gap(random)));
            }
            writerDone = true;
        });

    std::string received;
    std::mt19937 random(777);
    std::uniform_int_distribution<unsigned int> size(1, 4);
    int timeOuts = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    int idleAfterWriter = 0;
    // The loop ends when all bytes are in, after 60 s, or after 200 failures in a row once the
    // writer is done, so lost bytes end the test instead of hanging it.
    while (received.size() < kBytes && Clock::now() < deadline && idleAfterWriter < 200)
    {
        unsigned char buffer[4];
        // It never asks for more than is still to come.
        unsigned int count = std::min<unsigned int>(size(random), kBytes - received.size());
        if (serial.ReadWithTimeout(buffer, count, 1000) == 0)
        {
            received.append(reinterpret_cast<char *>(buffer), count);
            idleAfterWriter = 0;
        }
        else
        {
            EXPECT_EQ(count, 0u);
            ++timeOuts;
            if (writerDone)
                ++idleAfterWriter;
        }
    }
    writer.join();
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent) << "bytes lost, doubled or out of order";
    // This makes sure the time-out path actually ran.
    EXPECT_GT(timeOuts, 0) << "the gaps never made a read time out";
}

TEST(SerialConcurrency, WritesFromTwoThreadsGoOutWhole)
{
    TestPty pty;
    Serial serial;
    serial.Open(pty.SlaveName(), 115200);
    std::string reader;
    std::atomic<bool> stop{false};
    std::thread drain(
        [&]
        {
            while (!stop)
                reader += pty.Receive(5);
            // One last receive after stop collects what was still in transit.
            reader += pty.Receive(20);
        });
    auto write = [&serial](unsigned char value)
    {
        const std::vector<unsigned char> block(64, value);
        for (int i = 0; i < 50; ++i)
            serial.Write(block.data(), static_cast<unsigned int>(block.size()));
    };
    std::thread a(write, 'a');
    std::thread b(write, 'b');
    a.join();
    b.join();
    stop = true;
    drain.join();
    ASSERT_EQ(reader.size(), 2u * 50 * 64);
    for (size_t at = 0; at < reader.size(); at += 64)
        EXPECT_EQ(reader.substr(at, 64), std::string(64, reader[at])) << "block at " << at;
}

} // namespace
