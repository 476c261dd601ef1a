/*
 * Runs each link-fault case against a fresh modem emulator and collects what the program and the
 * modem did. RunLinkFaultCases starts one asynchronous task per case and gathers the results in
 * case order. RunOne sets up the emulator from LinkFaultIdentity and LinkFaultStats, then lets the
 * case's play step act before the program starts. It launches the program on the emulator's device
 * path and runs the attached step once the host talks to the modem or the limit passes. Output,
 * the final mode and channel, host commands and protocol violations are read after the run ends.
 */
#include "LinkFaultRun.h"

#include "ListenProcess.h"
#include "OutputText.h"

#include <future>
#include <sstream>
#include <thread>

const char *const LinkFaultModemInfo = "Tolvern version: 1.8\n"
                                       "Info: Link test modem\n"
                                       "Address: 3707785634126ad2\n"
                                       "Firmware version: 03.02.01\n"
                                       "Hardware version: HW 4.0\n";

const char *const LinkFaultStatistics = "received frames   : 11\n"
                                        "detected preambles: 22\n"
                                        "Sync. address     : 33\n"
                                        "CRC errors        : 44\n";

ModemEmu::ModemIdentity LinkFaultIdentity()
{
    ModemEmu::ModemIdentity identity;
    identity.description = "Link test modem";
    identity.swVersion = "03.02.01";
    identity.hwVersion = "HW 4.0";
    identity.serial = "SER-7";
    identity.manufacturer = 0x6AD2;
    identity.id = 0x78563412;
    identity.version = 0x07;
    identity.type = 0x37;
    identity.mode = 8;
    identity.channel = 9;
    return identity;
}

namespace
{

LinkFaultOutcome RunOne(const LinkFaultCase &c, std::chrono::seconds limit)
{
    ModemEmu::ModemEmulator modem;
    modem.SetIdentity(LinkFaultIdentity());
    modem.SetStats(LinkFaultStats[0], LinkFaultStats[1], LinkFaultStats[2], LinkFaultStats[3]);
    modem.Start();
    if (c.play)
    {
        c.play(modem);
    }

    // -p and the device path always come first, then the case's args split on whitespace; an empty
    // args string adds nothing.
    std::vector<std::string> words{"-p", modem.DevicePath()};
    std::istringstream in(c.args);
    for (std::string word; in >> word;)
    {
        words.push_back(word);
    }
    LinkFaultOutcome outcome;
    // The clock starts before the process is launched, so took includes the program's start-up.
    const auto start = std::chrono::steady_clock::now();
    ListenProcess run(words);
    if (c.attached)
    {
        // The attached step still runs if the host never attaches; the wait only stops at the
        // deadline, which eats into the same limit.
        const auto end = start + limit;
        while (!modem.HostAttached() && std::chrono::steady_clock::now() < end)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        c.attached(modem);
    }
    outcome.exitCode = run.WaitExit(limit);
    outcome.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // An exitCode of -1 means the run did not end within the limit; it is killed before its output
    // is read.
    if (outcome.exitCode == -1)
    {
        run.Kill();
    }
    outcome.out = NoLineNumbers(run.Output());
    outcome.mode = modem.Param(ModemEmu::ParamMode);
    outcome.channel = modem.Param(ModemEmu::ParamChannel);
    modem.Stop();
    outcome.commands = modem.Record().HostCommands();
    outcome.violations = modem.Record().ViolationText();
    return outcome;
}

} // namespace

std::vector<LinkFaultOutcome> RunLinkFaultCases(const std::vector<LinkFaultCase> &cases, std::chrono::seconds limit)
{
    std::vector<std::future<LinkFaultOutcome>> running;
    for (const LinkFaultCase &c : cases)
    {
        // Each case is captured by reference, which holds because every future is joined below
        // before returning; cases run side by side, so the call takes about as long as the slowest
        // one.
        running.push_back(std::async(std::launch::async, [&c, limit] { return RunOne(c, limit); }));
    }
    std::vector<LinkFaultOutcome> outcomes;
    for (auto &result : running)
    {
        // get() is called in case order, so outcomes[i] matches cases[i] whatever order the runs
        // finish in; an exception thrown inside a run is rethrown here.
        outcomes.push_back(result.get());
    }
    return outcomes;
}
