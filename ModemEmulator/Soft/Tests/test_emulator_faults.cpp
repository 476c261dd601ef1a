// Each fault injection taking effect, as a raw host on the line sees it.
#include "EmulatorFixture.h"

using namespace ModemEmu;

namespace
{

// The "mbox get" command sent throughout; each test compares only the bytes that come back, not
// what these two bytes encode.
const Bytes kMboxGet{0x06, 0x00};
// What the default modem answers to "mbox get" (8 free entries) on channel 0, bit 0.
const Bytes kGetAnswer = EncodeFrame(0, 0, 0, {0x01, 0x00, 0x01, 0x08});
// Link acknowledgement on channel 0 with bit 0, the first thing the modem sends for a host's first
// command frame, which also carries bit 0.
const Bytes kAck0 = EncodeFrame(1, 0, 0);

// A count of 1 hits one frame and is then used up; tests pass 0 for faults that stay until
// ClearFaults, as the silent-modem test shows.
Fault MakeFault(FaultKind kind, int count = 1)
{
    Fault fault;
    fault.kind = kind;
    fault.count = count;
    return fault;
}

// A fixed radio frame, used wherever a test needs something to put in the mailbox or to receive
// over the air; no check depends on its fields.
Bytes MeterFrame()
{
    return RadioFrame::Build(Header(0x44, 0x78563412, 0x7A, 1, 7), {0x2F, 0x2F, 0x01});
}

// Whole milliseconds elapsed, truncated, so the delay checks below keep a 10 ms margin under the
// configured delay.
long MsSince(std::chrono::steady_clock::time_point start)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

} // namespace

TEST_F(EmulatorTest, ManglingFaultsChangeTheBytesOnTheLine)
{
    Bytes badCrc = kGetAnswer;
    // The expected BadCrc output is the clean answer with its second-to-last byte inverted.
    badCrc[badCrc.size() - 2] ^= 0xFF;
    Bytes badAckCrc = kAck0;
    badAckCrc[badAckCrc.size() - 2] ^= 0xFF;
    Fault garbage = MakeFault(FaultKind::Garbage);
    garbage.garbage = {0x11, 0x22, 0x33};
    Fault cut = MakeFault(FaultKind::CutShort);
    // Only the first 5 bytes of the answer reach the line, as the expected bytes in the third case
    // show.
    cut.keepBytes = 5;
    Fault ackCrc = MakeFault(FaultKind::BadCrc);
    // With onAcks the fault hits the link acknowledgement, and the answer behind it arrives
    // intact.
    ackCrc.onAcks = true;

    struct Case
    {
        const char *name;
        Fault fault;
        // The acknowledgement always precedes the answer, so every expected line begins with kAck0
        // or its mangled form.
        Bytes line; // everything the host reads for one "mbox get"
    };
    const Case cases[] = {
        {"bad crc on the answer", MakeFault(FaultKind::BadCrc),
         [&]
         {
             Bytes b = kAck0;
             b.insert(b.end(), badCrc.begin(), badCrc.end());
             return b;
         }()},
        {"garbage before the answer", garbage,
         [&]
         {
             Bytes b = kAck0;
             b.insert(b.end(), {0x11, 0x22, 0x33});
             b.insert(b.end(), kGetAnswer.begin(), kGetAnswer.end());
             return b;
         }()},
        {"answer cut short", cut,
         [&]
         {
             Bytes b = kAck0;
             b.insert(b.end(), kGetAnswer.begin(), kGetAnswer.begin() + 5);
             return b;
         }()},
        {"bad crc on the link acknowledgement", ackCrc,
         [&]
         {
             Bytes b = badAckCrc;
             b.insert(b.end(), kGetAnswer.begin(), kGetAnswer.end());
             return b;
         }()},
    };
    for (const Case &c : cases)
    {
        // A fresh emulator each time: the modem's alternating bit must start at 0.
        ModemEmulator fresh;
        fresh.Start();
        PtyClient host(fresh.DevicePath());
        fresh.InjectFault(c.fault);
        host.Write(EncodeFrame(0, 0, 0, kMboxGet));
        EXPECT_EQ(host.ReadAll(150ms), c.line) << c.name;
        // Each fault here has a count of 1, so hitting one frame must use it up.
        EXPECT_EQ(fresh.PendingFaults(), 0u) << c.name;
    }
}

TEST_F(EmulatorTest, FaultCountAndFiltersPickTheFramesHit)
{
    // Two bad answers, then good ones again.
    modem.InjectFault(MakeFault(FaultKind::BadCrc, 2));
    for (int i = 0; i < 3; ++i)
    {
        client->Write(EncodeFrame(0, 0, i & 1, kMboxGet));
        // The link acknowledgement comes through untouched, since BadCrc without onAcks hits data
        // frames only.
        ASSERT_TRUE(client->ReadFrame());
        auto answer = client->ReadFrame();
        ASSERT_TRUE(answer);
        const bool good = *answer == EncodeFrame(0, 0, i & 1, {0x01, 0x00, 0x01, 0x08});
        EXPECT_EQ(good, i == 2) << "answer " << i;
        client->Ack(*answer);
    }

    // Only reads of parameter 3 lose their answer.
    Fault noAnswer = MakeFault(FaultKind::NoAnswer, 0);
    noAnswer.param = 3;
    modem.InjectFault(noAnswer);
    // A read of parameter 1 does not match the filter and is still answered in full.
    EXPECT_EQ(Command({0x02, 1, 0x00}).size(), 9u);
    client->Write(EncodeFrame(0, 0, 1, {0x02, 3, 0x00}));
    ASSERT_TRUE(client->ReadFrame());
    // Only the acknowledgement arrives; the filtered answer never does, and with count 0 the fault
    // stays.
    EXPECT_TRUE(client->ReadAll(150ms).empty());

    // A channel filter keeps the radio frames whole and spoils the answers only.
    modem.ClearFaults();
    // A channel-1 filter: the channel-0 answer below comes back whole, while the radio frame no
    // longer equals a clean encoding of its own payload.
    Fault onRadio = MakeFault(FaultKind::BadCrc, 0);
    onRadio.channel = 1;
    modem.InjectFault(onRadio);
    EXPECT_EQ(Command(kMboxGet), (Bytes{0x01, 0x00, 0x01, 0x08}));
    modem.ReceiveRadio(MeterFrame());
    auto radio = client->ReadFrame();
    ASSERT_TRUE(radio);
    EXPECT_NE(*radio, EncodeFrame(0, 1, 0, PayloadOf(*radio)));
}

TEST_F(EmulatorTest, AManglingFaultWithACommandFilterHitsThatCommandsAnswerOnly)
{
    Fault cut = MakeFault(FaultKind::CutShort);
    // Channel, command and parameter must all match before the fault takes effect.
    cut.channel = 0;
    cut.command = 0x02;
    cut.param = ParamMode;
    cut.keepBytes = 4;
    modem.InjectFault(cut);
    // Other commands, a read of another parameter among them, are answered whole.
    EXPECT_EQ(Command(kMboxGet), (Bytes{0x01, 0x00, 0x01, 0x08}));
    EXPECT_EQ(Command({0x02, ParamChannel, 0x00}), (Bytes{0x01, 0x00, 0x01, modem.Param(ParamChannel)[0]}));
    // The two non-matching commands left the fault unused.
    EXPECT_EQ(modem.PendingFaults(), 1u);

    // The read of the mode is acknowledged whole; its answer stops after 4 bytes.
    client->Write(EncodeFrame(0, 0, 0, {0x02, ParamMode, 0x00}));
    const Bytes answer = EncodeFrame(0, 0, 0, {0x01, 0x00, 0x01, modem.Param(ParamMode)[0]});
    Bytes line = kAck0;
    line.insert(line.end(), answer.begin(), answer.begin() + 4);
    EXPECT_EQ(client->ReadAll(150ms), line);
    EXPECT_EQ(modem.PendingFaults(), 0u);
}

TEST_F(EmulatorTest, MissingAcknowledgementDropsTheFrame)
{
    // The dropped frame is neither acknowledged nor carried out, so nothing reaches the mailbox.
    modem.InjectFault(MakeFault(FaultKind::NoAck));
    client->Write(EncodeFrame(0, 0, 0, MboxAdd(MeterFrame())));
    EXPECT_TRUE(client->ReadAll(200ms).empty());
    EXPECT_TRUE(modem.MailboxEntries().empty());
    // The link goes on with the next frame.
    client->Write(EncodeFrame(0, 0, 1, kMboxGet));
    EXPECT_EQ(client->ReadFrame(), EncodeFrame(1, 0, 1));
}

TEST_F(EmulatorTest, NakRefusesTheFrame)
{
    modem.InjectFault(MakeFault(FaultKind::Nak));
    client->Write(EncodeFrame(0, 0, 1, MboxAdd(MeterFrame())));
    // The refusal carries the bit of the refused frame, and the command is not carried out.
    EXPECT_EQ(client->ReadAll(200ms), EncodeFrame(2, 0, 1));
    EXPECT_TRUE(modem.MailboxEntries().empty());
}

TEST_F(EmulatorTest, LateAcknowledgementComesAfterItsDelayAndTheAnswerAfterIt)
{
    Fault late = MakeFault(FaultKind::LateAck);
    late.delay = 300ms;
    modem.InjectFault(late);
    const auto start = std::chrono::steady_clock::now();
    client->Write(EncodeFrame(0, 0, 0, kMboxGet));
    EXPECT_EQ(client->ReadFrame(), kAck0);
    // The acknowledgement is held back for the fault's delay, and the answer still comes after it.
    EXPECT_GE(MsSince(start), 290);
    EXPECT_EQ(client->ReadFrame(), kGetAnswer);
}

TEST_F(EmulatorTest, MissingAnswerStillCarriesOutTheCommand)
{
    modem.InjectFault(MakeFault(FaultKind::NoAnswer));
    client->Write(EncodeFrame(0, 0, 0, MboxAdd(MeterFrame())));
    // The command is acknowledged and carried out, yet no answer follows within 200 ms.
    EXPECT_EQ(client->ReadAll(200ms), kAck0);
    EXPECT_EQ(modem.MailboxEntries().size(), 1u);
}

TEST_F(EmulatorTest, LateAnswerFollowsAPromptAcknowledgement)
{
    Fault late = MakeFault(FaultKind::LateAnswer);
    late.delay = 300ms;
    modem.InjectFault(late);
    const auto start = std::chrono::steady_clock::now();
    client->Write(EncodeFrame(0, 0, 0, kMboxGet));
    EXPECT_EQ(client->ReadFrame(), kAck0);
    // The acknowledgement is prompt; only the answer waits out the 300 ms.
    EXPECT_LT(MsSince(start), 250);
    EXPECT_EQ(client->ReadFrame(), kGetAnswer);
    EXPECT_GE(MsSince(start), 290);
}

TEST_F(EmulatorTest, SilentModemSaysNothingUntilCleared)
{
    Attach();
    modem.InjectFault(MakeFault(FaultKind::Silent, 0));
    client->Write(EncodeFrame(0, 0, 1, kMboxGet));
    modem.ReceiveRadio(MeterFrame());
    modem.SetPeriodicEvent(20ms, {0xE0});
    EXPECT_TRUE(client->ReadAll(200ms).empty());
    // The host's frames are still on record.
    EXPECT_EQ(modem.Record().HostCommands().size(), 2u);
    EXPECT_TRUE(modem.Record().HasEvent("silent modem kept back a frame on channel 1"));

    modem.ClearFaults();
    // Events are switched off before the check, so the next frame read has to be the
    // acknowledgement.
    modem.SetPeriodicEvent(0ms, {});
    client->Write(EncodeFrame(0, 0, 0, kMboxGet));
    EXPECT_EQ(client->ReadFrame(), kAck0);
}

TEST_F(EmulatorTest, SilenceForACountOfFramesEndsByItself)
{
    // A silence with count 1 swallows one host frame, and the next frame is handled normally.
    modem.InjectFault(MakeFault(FaultKind::Silent, 1));
    client->Write(EncodeFrame(0, 0, 0, kMboxGet));
    EXPECT_TRUE(client->ReadAll(150ms).empty());
    client->Write(EncodeFrame(0, 0, 1, kMboxGet));
    EXPECT_EQ(client->ReadFrame(), EncodeFrame(1, 0, 1));
}

TEST_F(EmulatorTest, BurstOfEventsGoesAheadOfTheAnswer)
{
    Attach();
    Fault burst = MakeFault(FaultKind::EventBurst);
    burst.events = 3;
    modem.InjectFault(burst);
    client->Write(EncodeFrame(0, 0, 1, kMboxGet));
    EXPECT_EQ(client->ReadFrame(), EncodeFrame(1, 0, 1));
    // The three events go out on channel 2 one at a time with alternating bits, each only after
    // the host acknowledged the one before.
    for (uint8_t i = 0; i < 3; ++i)
    {
        const std::optional<Bytes> event = client->ReadFrame();
        ASSERT_TRUE(event);
        EXPECT_EQ(*event, EncodeFrame(0, 2, i & 1, {0xE2, i}));
        client->Ack(*event);
    }
    // The answer is queued behind the burst, so it comes only once channel 2 has nothing left to
    // send.
    EXPECT_EQ(client->ReadFrame(), EncodeFrame(0, 0, 1, {0x01, 0x00, 0x01, 0x08}));
    // In the text form the third field after the kind sets the number of events.
    EXPECT_EQ(ParseFault("event-burst@0:1:20").events, 20u);
}

// What an earlier host never read waits in the line for the next one.
TEST(EmulatorLine, BytesLeftInTheLineBeforeTheHostOpensIt)
{
    ModemEmulator modem;
    modem.Start();
    const Bytes stale = EncodeFrame(0, 0, 0, {0x01, 0x00, 0x00});
    // The frame is written before any host opens the line, so the first reader gets it as the
    // first frame.
    ASSERT_TRUE(modem.LeaveInLine(stale));
    PtyClient client(modem.DevicePath());
    EXPECT_EQ(client.ReadFrame(), stale);
}

// Unplugged after the host acknowledged two data frames: the host's reads end, as on a removed device.
TEST(EmulatorLine, DeviceVanishesAfterItsAcknowledgedFrames)
{
    ModemEmulator modem;
    // Set before Start so that the count covers every acknowledged frame from the beginning.
    modem.VanishAfterAcknowledged(2);
    modem.Start();
    PtyClient client(modem.DevicePath());
    for (uint8_t bit = 0; bit < 2; ++bit)
    {
        EXPECT_FALSE(modem.Vanished());
        client.Command(kMboxGet, bit);
    }
    // The device vanishes on its own, after the second acknowledgement, so the test polls for up
    // to 5 s.
    ASSERT_TRUE(modem.Record().WaitUntil([&] { return modem.Vanished(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(client.ReadAll(std::chrono::milliseconds(50)).empty());
    EXPECT_TRUE(modem.Record().HasEvent("device vanished after 2 acknowledged frames"));
}
