// Tolvern --listen on a busy line after an answer of the set-up went astray: a frame that fails
// costs only its own bytes, so every radio frame the modem sent is printed and acknowledged.
#include "ListenModem.h"
#include "ListenProcess.h"
#include "ModemEmulator.h"
#include "OutputText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

namespace
{

using ModemEmu::Fault;
using ModemEmu::FaultKind;
using namespace std::chrono_literals;

// A meter every 50 ms, long enough to run through the set-up and well into the listen.
constexpr uint8_t FrameCount = 120;

Bytes Numbered(uint8_t access)
{
    return MeterFrame(0x44, access, MeterData());
}

// The access numbers of the meter frames the modem sent the host, in order.
std::vector<int> AccessNumbersSent(ModemEmu::ModemEmulator &modem)
{
    std::vector<int> sent;
    for (const ModemEmu::ModemFrame &frame : modem.Record().SentFrames(1))
    {
        // The modem hands the air frame over behind its own length byte and before the signal.
        const Bytes &payload = frame.Payload();
        for (int access = 1; access <= FrameCount; ++access)
        {
            const Bytes air = Numbered(uint8_t(access));
            if (payload.size() == air.size() + 1 && std::equal(air.begin() + 1, air.end(), payload.begin() + 1))
            {
                sent.push_back(access);
                break;
            }
        }
    }
    return sent;
}

std::string AccessLine(int access)
{
    return "<AccessNumber>" + std::to_string(access) + "</AccessNumber>";
}

struct Damage
{
    const char *name;
    Fault fault;
};

Fault CutVersionAnswer()
{
    // The answer to the version probe, the first of the set-up, stops after its sixth byte; the
    // meter's next frame follows it within 50 ms.
    Fault fault;
    fault.kind = FaultKind::CutShort;
    fault.channel = 0;
    fault.keepBytes = 6;
    return fault;
}

Fault LostVersionAnswer()
{
    Fault fault;
    fault.kind = FaultKind::NoAnswer;
    fault.channel = 0;
    fault.command = ModemEmu::CmdRead;
    fault.param = 3;
    return fault;
}

} // namespace

TEST(ListenLineFaults, EveryRadioFrameIsPrintedAfterADamagedAnswer)
{
    const Damage damages[] = {{"answer cut short", CutVersionAnswer()}, {"answer lost", LostVersionAnswer()}};
    for (const Damage &damage : damages)
    {
        SCOPED_TRACE(damage.name);
        ModemEmu::ModemEmulator modem;
        ModemEmu::MeterConfig meter;
        for (int access = 1; access <= FrameCount; ++access)
        {
            meter.frames.push_back(Numbered(uint8_t(access)));
        }
        meter.period = 50ms;
        meter.firstDelay = 10ms;
        meter.repeat = false;
        modem.AddMeter(meter);
        modem.InjectFault(damage.fault);
        modem.Start();
        ListenProcess program({"-p", modem.DevicePath(), "-l"});

        // The meter's last frame goes out only if the modem never stopped sending to the host.
        const bool lastSent = modem.Record().WaitUntil(
            [&] { return !AccessNumbersSent(modem).empty() && AccessNumbersSent(modem).back() == FrameCount; }, 30s);
        EXPECT_TRUE(lastSent) << "sent: " << AccessNumbersSent(modem).size() << "\n" << program.Output();
        const std::vector<int> sent = AccessNumbersSent(modem);
        EXPECT_TRUE(program.WaitFor([&](const std::string &out) { return out.find(AccessLine(FrameCount)) != std::string::npos; },
                                    10s));
        program.Kill();
        modem.Stop();

        // Only the frames before the run spoke to the modem are missing from what was sent.
        ASSERT_FALSE(sent.empty());
        EXPECT_GT(sent.size(), size_t(FrameCount) / 2);
        const std::string out = program.Output();
        for (int access : sent)
        {
            EXPECT_EQ(CountOf(out, AccessLine(access)), 1u) << "frame " << access << " printed once";
        }
        EXPECT_EQ(CountOf(out, "</mbus>\n"), sent.size());
        EXPECT_FALSE(modem.Record().HasEvent("host stopped acknowledging"));
        EXPECT_EQ(modem.Record().ViolationText(), "");
    }
}
