// The modem's link rules on a clock of our own, without a pty.
#include "ModemCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace ModemEmu;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

namespace
{

class CoreTest : public ::testing::Test
{
protected:
    CoreTest()
        : core(
              record, [this](const Bytes &bytes) { line.push_back(bytes); }, [this] { ++flushes; })
    {
        CoreConfig config;
        config.answerDelay = 0ms;
        core.Config() = config;
    }

    void Host(const Bytes &bytes) { core.OnBytes(bytes.data(), bytes.size(), now); }
    void Advance(std::chrono::milliseconds by)
    {
        now += by;
        core.Tick(now);
    }
    bool Noted(const std::string &event) const
    {
        const std::vector<RecordNote> events = record.Events();
        return std::any_of(events.begin(), events.end(), [&](const RecordNote &note) { return note.text == event; });
    }
    Bytes Take()
    {
        if (line.empty())
            return {};
        Bytes first = line.front();
        line.erase(line.begin());
        return first;
    }

    HostRecord record;
    std::vector<Bytes> line;
    int flushes = 0;
    Clock::time_point now = Clock::time_point{} + 1h;
    ModemCore core;
};

const Bytes kRadio{0x0A, 0x44, 0xD2, 0x6A, 0x12, 0x34, 0x56, 0x78, 0x01, 0x07, 0x78};

Bytes Frame(FrameKind kind, uint8_t channel, uint8_t bit, Bytes payload = {})
{
    return ModemFrame(kind, channel, bit, std::move(payload)).Encode();
}

Bytes Delivered()
{
    Bytes payload = kRadio;
    payload[0] = 0x0B;
    payload.push_back(0xC4);
    return payload;
}

} // namespace

TEST_F(CoreTest, SendsOneFramePerChannelUntilTheHostAcknowledgesIt)
{
    Host(Frame(FrameKind::Data, 0, 0, {0x06, 0x00}));
    Take(); // link acknowledgement
    Advance(0ms);
    EXPECT_EQ(Take(), Frame(FrameKind::Data, 0, 0, {0x01, 0x00, 0x01, 0x08}));
    core.ReceiveRadio(kRadio, 0xC4, now);
    core.ReceiveRadio(kRadio, 0xC4, now);
    // Channel 1 runs beside channel 0, but its second frame waits for the first one's ack.
    EXPECT_EQ(Take(), Frame(FrameKind::Data, 1, 0, Delivered()));
    EXPECT_TRUE(line.empty());
    Host(Frame(FrameKind::Ack, 1, 0));
    EXPECT_EQ(Take(), Frame(FrameKind::Data, 1, 1, Delivered()));
    Host(Frame(FrameKind::Ack, 1, 1));
    Host(Frame(FrameKind::Ack, 0, 0));
    EXPECT_TRUE(line.empty());
    EXPECT_TRUE(record.Violations().empty());
}

namespace
{

// A module that keeps the frames the modem hands it, and says nothing.
class ListeningModule : public ScriptedModule
{
public:
    static RadioAddress At() { return RadioFrame::MakeAddress(0x11223344, 0x6AD2, 0x01, 0x07); }
    std::string Name() const override { return "listening"; }
    RadioAddress Address() const override { return At(); }
    void OnHostFrame(const HostRadioFrame &frame, RadioWorld &) override { received.push_back(frame); }

    std::vector<HostRadioFrame> received;
};

Fault OnDelete(FaultKind kind)
{
    Fault fault;
    fault.kind = kind;
    fault.channel = 0;
    fault.command = CmdMboxDel;
    return fault;
}

} // namespace

// The module wakes just as the host's delete of its message comes in: it gets the message whatever
// the delivery, and the delete then finds nothing, however its own fault plays out. Once the fault
// is spent, the next delete takes the next message back.
TEST_F(CoreTest, AHandOverGivesTheModuleItsMailAsTheCommandArrives)
{
    core.Config().delivery = MailboxDelivery::Never;
    auto module = std::make_shared<ListeningModule>();
    core.AddModule(module, now);
    RadioHeader header;
    header.c = 0x7B;
    header.ci = 0xA2;
    header.transport = ListeningModule::At();
    const Bytes request = RadioFrame::Build(header, {0x2F, 0x2F});
    Bytes add{CmdMboxAdd, static_cast<uint8_t>(request.size())};
    add.insert(add.end(), request.begin(), request.end());

    uint8_t hostBit = 0;
    uint8_t modemBit = 0;
    // One command: its acknowledgement unless it is lost, and its answer unless there is none (the
    // host acknowledges it).
    const auto exchange = [&](const Bytes &command, bool acknowledged, std::optional<Bytes> answer)
    {
        std::vector<Bytes> expected;
        if (acknowledged)
            expected.push_back(Frame(FrameKind::Ack, 0, hostBit));
        if (answer)
            expected.push_back(Frame(FrameKind::Data, 0, modemBit, *answer));
        Host(Frame(FrameKind::Data, 0, hostBit, command));
        hostBit ^= 1;
        Advance(0ms);
        std::vector<Bytes> back;
        while (!line.empty())
            back.push_back(Take());
        if (answer)
        {
            Host(Frame(FrameKind::Ack, 0, modemBit));
            modemBit ^= 1;
        }
        if (back == expected)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << back.size() << " frames came back, not the " << expected.size() << " expected";
    };
    const Bytes check{CmdMboxCheck, 0x01, 0x01};
    const auto deleteOf = [](uint8_t id) { return Bytes{CmdMboxDel, 0x01, id}; };
    const auto added = [](uint8_t id) { return Bytes{0x01, 0x00, 0x01, id}; };

    core.InjectFault(OnDelete(FaultKind::HandOver));
    core.InjectFault(OnDelete(FaultKind::NoAck));
    EXPECT_TRUE(exchange(add, true, added(1)));
    // Other commands leave the mail where it is.
    EXPECT_TRUE(exchange(check, true, Bytes{0x01, 0x00, 0x01, 0x00}));
    EXPECT_TRUE(module->received.empty());

    // The delete never gets through, and the module took the message meanwhile.
    EXPECT_TRUE(exchange(deleteOf(1), false, std::nullopt));
    ASSERT_EQ(module->received.size(), 1u);
    EXPECT_EQ(module->received[0].path, RadioPath::Mailbox);
    EXPECT_EQ(module->received[0].messageId, 1);
    EXPECT_EQ(module->received[0].bytes, request);
    EXPECT_TRUE(core.GetMailbox().Entries().empty());

    // The module takes the next message just before the delete, whose answer is lost.
    core.InjectFault(OnDelete(FaultKind::HandOver));
    core.InjectFault(OnDelete(FaultKind::NoAnswer));
    EXPECT_TRUE(exchange(add, true, added(2)));
    EXPECT_TRUE(exchange(deleteOf(2), true, std::nullopt));
    EXPECT_EQ(module->received.size(), 2u);
    EXPECT_FALSE(record.HasEvent("withdrawn by the host"));

    // Both faults spent: the delete takes the message back before the module ever gets it.
    EXPECT_TRUE(exchange(add, true, added(3)));
    EXPECT_TRUE(exchange(deleteOf(3), true, Bytes{0x01, 0x00, 0x00}));
    EXPECT_EQ(module->received.size(), 2u);
    EXPECT_TRUE(record.HasEvent("mailbox message 3 withdrawn by the host"));
    EXPECT_TRUE(record.Violations().empty());
    EXPECT_EQ(core.PendingFaults(), 0u);
}

TEST_F(CoreTest, MovesOnAfterTheAckTimeoutAndDropsAGoneHost)
{
    Host(Frame(FrameKind::Data, 0, 0, {0x06, 0x00}));
    Advance(0ms);
    line.clear();
    core.ReceiveRadio(kRadio, 0xC4, now);
    core.ReceiveRadio(kRadio, 0xC4, now);
    core.ReceiveRadio(kRadio, 0xC4, now);
    EXPECT_EQ(Take(), Frame(FrameKind::Data, 1, 0, Delivered()));
    Advance(999ms);
    EXPECT_TRUE(line.empty());
    Advance(1ms);
    // The answer on channel 0 was not acknowledged either: two misses take the host as gone.
    EXPECT_TRUE(record.HasEvent("host did not acknowledge frame on channel 1 with bit 0"));
    EXPECT_FALSE(core.HostAttached());
    EXPECT_EQ(flushes, 1);
    EXPECT_TRUE(line.empty()); // the queued radio frames went with it

    // A new host is served again, with the bit carrying on.
    Host(Frame(FrameKind::Data, 0, 0, {0x06, 0x00}));
    Take();
    core.ReceiveRadio(kRadio, 0xC4, now);
    EXPECT_EQ(Take(), Frame(FrameKind::Data, 1, 1, Delivered()));
}

// The modem takes the host as gone in the same look at its clock that sent a frame on another
// channel: a host that was there after all acknowledges that frame, which is no fault of the host's.
TEST_F(CoreTest, AFrameSentJustBeforeTheHostIsTakenAsGoneMayStillBeAcknowledged)
{
    Host(Frame(FrameKind::Data, 0, 0, {0x06, 0x00}));
    Host(Frame(FrameKind::Data, 0, 1, {0x06, 0x00}));
    Advance(0ms);
    line.clear();
    core.ReceiveRadio(kRadio, 0xC4, now);
    line.clear();
    // Channel 0's first answer times out and its second goes out; channel 1's frame times out too.
    Advance(1000ms);
    EXPECT_FALSE(core.HostAttached());
    EXPECT_EQ(Take(), Frame(FrameKind::Data, 0, 1, {0x01, 0x00, 0x01, 0x08}));
    Host(Frame(FrameKind::Ack, 0, 1));
    EXPECT_TRUE(record.Violations().empty());
    EXPECT_TRUE(record.HasEvent("late acknowledgement of a frame given up"));
    // Once only: a second acknowledgement of it is the host's fault.
    Host(Frame(FrameKind::Ack, 0, 1));
    EXPECT_EQ(record.Violations().size(), 1u);
}

// A run ends with a radio frame and an event on their way to it; the next run opens the port,
// which drops them, and speaks before their time-outs run out. Those two misses are owed by a
// host that is no longer there, and the one that is there must not be taken as gone for them;
// what the new host leaves unacknowledged after speaking still counts.
TEST_F(CoreTest, OnlyAcknowledgementsOwedSinceTheHostLastSpokeTakeItAsGone)
{
    const Bytes event{0xE1, 0x01};
    Host(Frame(FrameKind::Data, 0, 0, {0x06, 0x00}));
    Advance(0ms);
    Host(Frame(FrameKind::Ack, 0, 0));
    line.clear();
    core.ReceiveRadio(kRadio, 0xC4, now);
    core.ReceiveRadio(kRadio, 0xC4, now); // waits behind the first
    core.QueueDataFrame(2, event, now);
    EXPECT_EQ(Take(), Frame(FrameKind::Data, 1, 0, Delivered()));
    EXPECT_EQ(Take(), Frame(FrameKind::Data, 2, 0, event));

    // The next run speaks 0.5 s later and acknowledges all it hears.
    Advance(500ms);
    Host(Frame(FrameKind::Data, 0, 0, {0x06, 0x00}));
    Advance(0ms);
    EXPECT_EQ(Take(), Frame(FrameKind::Ack, 0, 0));
    EXPECT_EQ(Take(), Frame(FrameKind::Data, 0, 1, {0x01, 0x00, 0x01, 0x08}));
    Host(Frame(FrameKind::Ack, 0, 1));
    // Both frames of the earlier run time out in one look at the clock.
    Advance(500ms);
    EXPECT_TRUE(Noted("host did not acknowledge frame on channel 1 with bit 0, sent before the host's latest frame"));
    EXPECT_TRUE(Noted("host did not acknowledge frame on channel 2 with bit 0, sent before the host's latest frame"));
    EXPECT_TRUE(core.HostAttached());
    EXPECT_FALSE(record.HasEvent("host stopped acknowledging"));
    EXPECT_EQ(flushes, 0);
    // The radio frame behind them is not held back.
    EXPECT_EQ(Take(), Frame(FrameKind::Data, 1, 1, Delivered()));

    // This host now stops acknowledging: one miss of its own is not enough, two are.
    Advance(500ms);
    core.QueueDataFrame(2, event, now);
    EXPECT_EQ(Take(), Frame(FrameKind::Data, 2, 1, event));
    Advance(500ms);
    EXPECT_TRUE(Noted("host did not acknowledge frame on channel 1 with bit 1"));
    EXPECT_TRUE(core.HostAttached());
    Advance(500ms);
    EXPECT_FALSE(core.HostAttached());
    EXPECT_TRUE(record.HasEvent("host stopped acknowledging"));
    EXPECT_EQ(flushes, 1);
    core.ReceiveRadio(kRadio, 0xC4, now);
    EXPECT_TRUE(line.empty());
    EXPECT_TRUE(record.Violations().empty());
}

TEST_F(CoreTest, NotesARepeatedHostBitWithoutRefusingTheFrame)
{
    Host(Frame(FrameKind::Data, 0, 1, {0x06, 0x00}));
    Host(Frame(FrameKind::Data, 0, 1, {0x06, 0x00}));
    EXPECT_TRUE(record.HasEvent("host repeated alternating bit 1 on channel 0"));
    EXPECT_EQ(record.HostCommands().size(), 2u);
    EXPECT_EQ(Take(), Frame(FrameKind::Ack, 0, 1));
    EXPECT_EQ(Take(), Frame(FrameKind::Ack, 0, 1));
}
