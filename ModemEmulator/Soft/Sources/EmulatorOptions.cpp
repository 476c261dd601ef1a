/*
 * Turns the program's argument list into an EmulatorOptions value and later pushes that value into
 * a ModemEmulator. Parse looks each argument up in the kOptions table. Each entry sets a plain
 * field, adds a module configuration to one of the per-kind lists, or changes the module added
 * last, which lastModule names by kind and index. Settings such as --key, --name or --period
 * therefore act on the nearest module option before them, and throw when there is none. After the
 * loop the shared module key fills in each non-meter module that lacks its own, and meters and
 * installing modules are built once so their frames are checked.
 */
#include "EmulatorOptions.h"

#include "HexBytes.h"
#include "ModuleGroup.h"

#include <algorithm>
#include <stdexcept>
#include <type_traits>

namespace ModemEmu
{

namespace
{

// Accepts only a whole unsigned number in the given base that is at most max, and throws
// std::invalid_argument naming the option otherwise. For example, with base 10 and max 255, "200"
// gives 200. "2x" stops after one character, so used (1) differs from the size (2), and "300"
// exceeds max; both throw.
uint64_t ParseUnsigned(const std::string &option, const std::string &text, int base, uint64_t max)
{
    size_t used = 0;
    unsigned long long value = 0;
    try
    {
        // A leading minus is refused here because std::stoull would accept it and wrap the value.
        // Empty text is skipped, so used stays 0 and the check below rejects it.
        if (!text.empty() && text[0] != '-')
            value = std::stoull(text, &used, base);
    }
    catch (const std::exception &)
    {
        // Out-of-range and non-numeric text end up as the same bad-value error as trailing
        // characters.
        used = 0;
    }
    if (used == 0 || used != text.size() || value > max)
        throw std::invalid_argument(option + ": bad value '" + text + "'");
    return value;
}

std::chrono::milliseconds ParseMs(const std::string &option, const std::string &text)
{
    // Durations are capped at one day: 24 * 3600 * 1000 = 86,400,000 ms.
    return std::chrono::milliseconds(ParseUnsigned(option, text, 10, 24ULL * 3600 * 1000));
}

// Splits the text at each comma and parses every piece as hex, so "0A11,0B22" gives two frames.
// The result always has at least one element, because the last piece (the whole text when there is
// no comma) is always pushed. A piece ParseHex refuses is reported with the option name in front.
std::vector<std::vector<uint8_t>> ParseFrameList(const std::string &option, const std::string &text)
{
    std::vector<std::vector<uint8_t>> frames;
    size_t start = 0;
    for (;;)
    {
        const size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        try
        {
            frames.push_back(ParseHex(item));
        }
        catch (const std::invalid_argument &e)
        {
            throw std::invalid_argument(option + ": " + e.what());
        }
        if (comma == std::string::npos)
            break;
        // Continue just after the comma; a trailing comma leaves an empty last piece for ParseHex.
        start = comma + 1;
    }
    return frames;
}

} // namespace

// Only the help text: which names are recognized is decided by the kOptions table below, not by
// this string.
const char *EmulatorOptions::Usage()
{
    return "Usage: modem-emulator [options]\n"
           "Plays the wireless M-Bus radio modem on a pseudo-terminal and prints its device path.\n"
           "  --link PATH               also make a symbolic link PATH to the device\n"
           "  --time-limit SECONDS      stop after this time (default: run until SIGINT/SIGTERM)\n"
           "  --record FILE             write what the host sent and did to FILE at the end\n"
           "Modem identity and parameters:\n"
           "  --hw-version TEXT  --description TEXT  --sw-version TEXT  --serial TEXT\n"
           "  --manufacturer HEX        2 bytes, e.g. 6AD2\n"
           "  --id HEX                  identification number, e.g. 00112233\n"
           "  --id-version HEX  --id-type HEX\n"
           "  --mode N  --channel N\n"
           "  --param ID=HEX            any parameter's raw value\n"
           "  --mailbox N               mailbox capacity\n"
           "  --stats A,B,C,D           counters of parameters 50 to 53\n"
           "  --event-period MS  --event HEX   periodic channel-2 event frames\n"
           "  --ack-timeout MS  --answer-delay MS\n"
           "  --no-host-wait            send radio frames before the host has spoken\n"
           "  --mailbox-delivery on-transmit|immediate|paced|never\n"
           "  --mailbox-pace MS         paced delivery: one mailbox frame handed out every MS (default 100)\n"
           "Radio modules:\n"
           "  --meter HEX[,HEX...]      a meter sending these air frames (L counting the bytes after it)\n"
           "  --period MS  --first-delay MS  --once\n"
           "                            settings of the meter named last\n"
           "  --commissioned            a module at 0x12345678d26a0107 that answers configuration read,\n"
           "                            write and check, log and missing-frame requests; it holds send\n"
           "                            period 120, mode 1, power 14 and index 1234 and sends a frame\n"
           "                            every 2 s (index 300, firmware 1.2, battery 3.60 V), after which\n"
           "                            it takes its requests\n"
           "  --beacon MS               period of the commissioned module's own frames (0: none)\n"
           "  --plain-answers           the commissioned module answers unencrypted\n"
           "  --fillers N               it puts N idle fillers (2F) before each record of its answers\n"
           "                            and after the last\n"
           "  --firmware-receiver       a module at 0x12345678d26a0107 taking a firmware update: it checks\n"
           "                            size and MD5 and reports the status; ready again afterwards. Its\n"
           "                            mail goes with the frames of a module at its address (the\n"
           "                            commissioned module's by default); alone it needs\n"
           "                            --mailbox-delivery immediate\n"
           "  --installing              a module at 0x11223344d26a0207 asking for installation: seven\n"
           "                            SND-IR, two of them for tracking, each again after 30 s unanswered\n"
           "  --concentrator            a concentrator answering test frames (--send-frame, radio test);\n"
           "                            give it again for more, each at the next address from 0x01009900d26a0131\n"
           "  --all-modules             one commissioned module, firmware receiver and installing module,\n"
           "                            and two concentrators\n"
           "  --key HEX32  --signal HEX  --name TEXT  --address HEX16\n"
           "                            settings of the module named last (--key: mode 5 for a meter)\n"
           "  --module-key HEX32        key of the modules above without a --key of their own\n"
           "                            (default: Tolvern's default key 7C1CACFF3E23D4EE9F871E5DF6FBF000)\n"
           "Faults:\n"
           "  --fault KIND[@CHANNEL][:COUNT[:ARG]]   bad-crc, garbage, cut-short, no-ack, late-ack, nak,\n"
           "                            late-answer, no-answer, silent, event-burst, hand-over; COUNT 0 =\n"
           "                            until the end; the ARG of no-answer and hand-over limits it to one\n"
           "                            command (read, write, mbox-add, mbox-del, mbox-get, mbox-check)\n";
}

namespace
{

using Kind = EmulatorOptions::ModuleKind;

// One byte in the given base; values above 0xFF are refused rather than truncated.
uint8_t Byte(const std::string &option, const std::string &text, int base)
{
    return static_cast<uint8_t>(ParseUnsigned(option, text, base, 0xFF));
}

MeterConfig &LastMeter(EmulatorOptions &options, const std::string &option)
{
    // Only valid when the last module option created a meter. That meter is then the back of
    // meters, since lastModule is only ever set by AddModule to the newest element of its list.
    if (!options.lastModule || options.lastModule->kind != Kind::Meter)
        throw std::invalid_argument(option + ": give --meter first");
    return options.meters.back();
}

// Calls set with the configuration of the module given last.
template <typename Set> void SetLastModule(EmulatorOptions &o, const std::string &option, Set set)
{
    // Per-module settings that come before any module option have nothing to act on.
    if (!o.lastModule)
        throw std::invalid_argument(option + ": give a module first");
    // The index stays valid because the lists only grow during parsing.
    const size_t index = o.lastModule->index;
    switch (o.lastModule->kind)
    {
    // set is a generic lambda instantiated for each configuration type, so every field it touches
    // must exist in all five of them.
    case Kind::Meter:
        set(o.meters[index]);
        break;
    case Kind::Commissioned:
        set(o.commissioned[index]);
        break;
    case Kind::FirmwareReceiver:
        set(o.firmwareReceivers[index]);
        break;
    case Kind::Installing:
        set(o.installing[index]);
        break;
    case Kind::Concentrator:
        set(o.concentrators[index]);
        break;
    }
}

// The module address text as Tolvern takes it: 16 hex digits, the bytes in the order they go on the air.
RadioAddress ParseAddress(const std::string &option, const std::string &text)
{
    // An optional 0x or 0X prefix is dropped. What remains must be exactly 16 characters that
    // ParseHex turns into 8 bytes, which are copied in the order given.
    const std::string digits = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0 ? text.substr(2) : text;
    std::vector<uint8_t> bytes;
    try
    {
        // A ParseHex failure leaves bytes empty, so it falls into the same length error below.
        bytes = ParseHex(digits);
    }
    catch (const std::invalid_argument &)
    {
    }
    if (digits.size() != 16 || bytes.size() != 8)
        throw std::invalid_argument(option + ": expected 16 hex digits, got '" + text + "'");
    RadioAddress address{};
    std::copy(bytes.begin(), bytes.end(), address.begin());
    return address;
}

void SetKey(EmulatorOptions &o, const std::string &option, const std::string &text)
{
    // The key is parsed before the module lookup, so a bad key is reported even when no module was
    // given.
    const AesKey key = Aes128Cbc::ParseKey(text);
    SetLastModule(o, option, [&](auto &config) { config.key = key; });
    // Non-meter modules that got their own key are remembered so that ApplyModuleKey skips them.
    // Meters never receive the module key, so they need no entry.
    if (o.lastModule->kind != Kind::Meter)
        o.ownKeys.push_back(*o.lastModule);
}

void SetSignal(EmulatorOptions &o, const std::string &option, const std::string &text)
{
    // Parsed as one hex byte.
    const uint8_t signal = Byte(option, text, 16);
    SetLastModule(o, option,
                  [&](auto &config)
                  {
                      // An installing module keeps a signal per scripted frame rather than one, so
                      // every frame gets the new value; the other kinds have a single signal
                      // field.
                      if constexpr (std::is_same_v<std::decay_t<decltype(config)>, InstallingConfig>)
                      {
                          for (InstallFrame &frame : config.frames)
                              frame.signal = signal;
                      }
                      else
                          config.signal = signal;
                  });
}

template <typename Config> void AddModule(EmulatorOptions &o, Kind kind, std::vector<Config> &list, Config config)
{
    list.push_back(std::move(config));
    // The new configuration becomes the module that later per-module options change.
    o.lastModule = EmulatorOptions::ModuleRef{kind, list.size() - 1};
}

// The default key every programmed non-meter module starts with; --module-key or --key replace it.
const AesKey kTolvernKey = Aes128Cbc::ParseKey("7C1CACFF3E23D4EE9F871E5DF6FBF000");

// The items of the example templates, and what the module logged. The items are the maker's own
// (vendor-specific VIF 0xFF and an extension): the GUI finds a template row by that extension.
CommissionedConfig ProgramCommissioned()
{
    // Starts from the default key with fixed hex records for configuration, logs and beacon data.
    // The beacon starts after 500 ms and repeats every 2 s unless --beacon changes the period.
    CommissionedConfig config;
    config.key = kTolvernKey;
    config.configuration = ParseHex("04FF3A78000000 01FF0E01 02FF3B0E00 04FF13D2040000");
    config.logs = ParseHex("046D1E0A412C 02FD170500");
    // Its own frames say what the GUI's module information shows: index 300, firmware 1.2 and a
    // battery of 3.60 V (the maker's record 0x46, in millivolts).
    config.beaconData = ParseHex("04132C010000 02FD0E0201 02FF46100E");
    config.beaconPeriod = std::chrono::milliseconds(2000);
    config.beaconFirstDelay = std::chrono::milliseconds(500);
    return config;
}

FirmwareReceiverConfig ProgramFirmwareReceiver()
{
    FirmwareReceiverConfig config;
    config.key = kTolvernKey;
    return config;
}

InstallingConfig ProgramInstalling()
{
    InstallingConfig config;
    config.key = kTolvernKey;
    // Seven scripted InstallFrame values; SetSignal later rewrites their signal fields.
    config.frames = {{0x8B, 0xC4}, {0x7A, 0xB0}, {0x7A, 0xA0}, {0x8B, 0x90}, {0x7A, 0xC4}, {0x7A, 0xB8}, {0x7A, 0xC4}};
    // Longer than the longest pause before an SND-NKE, so that a request being answered is not sent twice.
    config.retry = std::chrono::seconds(30);
    config.cycle = true;
    return config;
}

// The n-th concentrator (from 0): each further one farther away and slower to answer.
ConcentratorConfig ProgramConcentrator(size_t n)
{
    ConcentratorConfig config;
    // step repeats every four concentrators. For n = 1, step is 1, giving uplinkRssi 0x6A, signal
    // 0xCE and a 400 ms delay. n = 3 gives 0x2A, 0xEE and 1000 ms, and n = 4 wraps back to the
    // values of n = 0.
    const auto step = static_cast<uint8_t>(n % 4);
    config.name = "concentrator " + std::to_string(n + 1);
    // Each concentrator gets the next number in the address's first field (0x00990001 + n), a name
    // numbered from 1 and a uid one higher than the one before.
    config.address = RadioFrame::MakeAddress(static_cast<uint32_t>(0x00990001 + n), 0x6AD2, 0x01, 0x31);
    config.key = kTolvernKey;
    config.uid = static_cast<uint32_t>(0x12345678 + n);
    config.uplinkRssi = static_cast<uint8_t>(0x8A - 0x20 * step);
    config.signal = static_cast<uint8_t>(0xBE + 0x10 * step);
    config.delay = std::chrono::milliseconds(100 + 300 * step);
    return config;
}

void AddCommissioned(EmulatorOptions &o, const std::string &, const std::string &)
{
    // The add functions take option and value only to fit the Apply signature of the option table;
    // they ignore both.
    AddModule(o, Kind::Commissioned, o.commissioned, ProgramCommissioned());
}

void AddFirmwareReceiver(EmulatorOptions &o, const std::string &, const std::string &)
{
    AddModule(o, Kind::FirmwareReceiver, o.firmwareReceivers, ProgramFirmwareReceiver());
}

void AddInstalling(EmulatorOptions &o, const std::string &, const std::string &)
{
    AddModule(o, Kind::Installing, o.installing, ProgramInstalling());
}

void AddConcentrator(EmulatorOptions &o, const std::string &, const std::string &)
{
    // The current count becomes the new concentrator's number, so each --concentrator gets the
    // next address and delay.
    AddModule(o, Kind::Concentrator, o.concentrators, ProgramConcentrator(o.concentrators.size()));
}

void AddAllModules(EmulatorOptions &o, const std::string &option, const std::string &value)
{
    // Adds five modules in this order, leaving the second concentrator as the module that any
    // following per-module option changes.
    AddCommissioned(o, option, value);
    AddFirmwareReceiver(o, option, value);
    AddInstalling(o, option, value);
    AddConcentrator(o, option, value);
    AddConcentrator(o, option, value);
}

CommissionedConfig &LastCommissioned(EmulatorOptions &options, const std::string &option)
{
    // Same rule as LastMeter: the last module option must have been --commissioned.
    if (!options.lastModule || options.lastModule->kind != Kind::Commissioned)
        throw std::invalid_argument(option + ": give --commissioned first");
    return options.commissioned.back();
}

void ParseStats(EmulatorOptions &o, const std::string &option, const std::string &text)
{
    // Exactly four comma-separated decimal counters, each up to 0xFFFFFFFF.
    std::array<uint32_t, 4> counters{};
    size_t start = 0;
    for (size_t n = 0; n < 4; ++n)
    {
        const size_t comma = text.find(',', start);
        // The first three counters must each end at a comma and the fourth must not. "1,2,3" fails
        // at n = 2 (no third comma), and "1,2,3,4,5" fails at n = 3 (a fourth comma is found).
        if ((n < 3) == (comma == std::string::npos))
            throw std::invalid_argument(option + ": expected four counters A,B,C,D");
        // For the last counter comma is npos, so the length is huge and substr takes the rest of
        // the text.
        counters[n] = static_cast<uint32_t>(ParseUnsigned(option, text.substr(start, comma - start), 10, 0xFFFFFFFF));
        start = comma + 1;
    }
    o.stats = counters;
}

void ParseRawParam(EmulatorOptions &o, const std::string &option, const std::string &text)
{
    const size_t eq = text.find('=');
    if (eq == std::string::npos)
        throw std::invalid_argument(option + ": expected ID=HEX");
    // The id is decimal, at most 53, and must name an existing parameter.
    const uint8_t id = static_cast<uint8_t>(ParseUnsigned(option, text.substr(0, eq), 10, 53));
    if (!ModemParams::Exists(id))
        throw std::invalid_argument(option + ": no parameter " + std::to_string(id));
    // Only the first comma-separated piece of the value is kept, though every piece must be valid
    // hex. Raw parameters are kept in the order given and applied in that order.
    o.rawParams.emplace_back(id, ParseFrameList(option, text.substr(eq + 1)).front());
}

void ParseDelivery(EmulatorOptions &o, const std::string &option, const std::string &text)
{
    struct Named
    {
        const char *name;
        MailboxDelivery delivery;
    };
    static constexpr Named kDeliveries[] = {{"on-transmit", MailboxDelivery::OnModuleTransmit},
                                            {"immediate", MailboxDelivery::Immediate},
                                            {"paced", MailboxDelivery::Paced},
                                            {"never", MailboxDelivery::Never}};
    // Exact, case-sensitive match against the four names; anything else throws.
    for (const Named &entry : kDeliveries)
    {
        if (text == entry.name)
        {
            o.core.delivery = entry.delivery;
            return;
        }
    }
    throw std::invalid_argument(option + ": bad value '" + text + "'");
}

void AddMeter(EmulatorOptions &o, const std::string &option, const std::string &text)
{
    MeterConfig config;
    config.frames = ParseFrameList(option, text);
    // Meters are named meter1, meter2 and so on by their position, until --name replaces the name.
    config.name = "meter" + std::to_string(o.meters.size() + 1);
    AddModule(o, Kind::Meter, o.meters, std::move(config));
}

using Apply = void (*)(EmulatorOptions &, const std::string &option, const std::string &value);

// One row of the option table: the exact option name, whether the next argument is its value, and
// the function that applies it.
struct OptionEntry
{
    const char *name;
    bool takesValue;
    Apply apply;
};

using O = EmulatorOptions;
using S = const std::string &;

// Captureless lambdas convert to Apply function pointers, which lets the whole table be constexpr.
// Each Apply gets the option name, used in error messages, and the value, or an empty string for
// options that take none.
constexpr OptionEntry kOptions[] = {
    {"-h", false, [](O &o, S, S) { o.help = true; }},
    {"--help", false, [](O &o, S, S) { o.help = true; }},
    {"--link", true, [](O &o, S, S v) { o.linkPath = v; }},
    {"--record", true, [](O &o, S, S v) { o.recordPath = v; }},
    {"--time-limit", true,
     [](O &o, S n, S v) { o.timeLimitSeconds = static_cast<unsigned>(ParseUnsigned(n, v, 10, 7 * 24 * 3600)); }},
    {"--hw-version", true, [](O &o, S, S v) { o.identity.hwVersion = v; }},
    {"--description", true, [](O &o, S, S v) { o.identity.description = v; }},
    {"--sw-version", true, [](O &o, S, S v) { o.identity.swVersion = v; }},
    {"--serial", true, [](O &o, S, S v) { o.identity.serial = v; }},
    {"--manufacturer", true,
     [](O &o, S n, S v) { o.identity.manufacturer = static_cast<uint16_t>(ParseUnsigned(n, v, 16, 0xFFFF)); }},
    {"--id", true, [](O &o, S n, S v) { o.identity.id = static_cast<uint32_t>(ParseUnsigned(n, v, 16, 0xFFFFFFFF)); }},
    {"--id-version", true, [](O &o, S n, S v) { o.identity.version = Byte(n, v, 16); }},
    {"--id-type", true, [](O &o, S n, S v) { o.identity.type = Byte(n, v, 16); }},
    {"--mode", true, [](O &o, S n, S v) { o.identity.mode = Byte(n, v, 10); }},
    {"--channel", true, [](O &o, S n, S v) { o.identity.channel = Byte(n, v, 10); }},
    {"--param", true, ParseRawParam},
    {"--mailbox", true, [](O &o, S n, S v) { o.mailboxCapacity = ParseUnsigned(n, v, 10, 255); }},
    {"--stats", true, ParseStats},
    {"--event-period", true, [](O &o, S n, S v) { o.eventPeriod = ParseMs(n, v); }},
    {"--event", true, [](O &o, S n, S v) { o.eventPayload = ParseFrameList(n, v).front(); }},
    {"--ack-timeout", true, [](O &o, S n, S v) { o.core.ackTimeout = ParseMs(n, v); }},
    {"--answer-delay", true, [](O &o, S n, S v) { o.core.answerDelay = ParseMs(n, v); }},
    {"--no-host-wait", false, [](O &o, S, S) { o.core.requireHost = false; }},
    {"--mailbox-delivery", true, ParseDelivery},
    {"--mailbox-pace", true, [](O &o, S n, S v) { o.core.deliveryPace = ParseMs(n, v); }},
    {"--meter", true, AddMeter},
    {"--period", true, [](O &o, S n, S v) { LastMeter(o, n).period = ParseMs(n, v); }},
    {"--first-delay", true, [](O &o, S n, S v) { LastMeter(o, n).firstDelay = ParseMs(n, v); }},
    {"--once", false, [](O &o, S n, S) { LastMeter(o, n).repeat = false; }},
    {"--commissioned", false, AddCommissioned},
    {"--beacon", true, [](O &o, S n, S v) { LastCommissioned(o, n).beaconPeriod = ParseMs(n, v); }},
    {"--plain-answers", false, [](O &o, S n, S) { LastCommissioned(o, n).encryptAnswers = false; }},
    {"--fillers", true,
     [](O &o, S n, S v) { LastCommissioned(o, n).answerFillers = static_cast<size_t>(ParseUnsigned(n, v, 10, 32)); }},
    {"--firmware-receiver", false, AddFirmwareReceiver},
    {"--installing", false, AddInstalling},
    {"--concentrator", false, AddConcentrator},
    {"--all-modules", false, AddAllModules},
    {"--key", true, SetKey},
    {"--signal", true, SetSignal},
    {"--name", true, [](O &o, S n, S v) { SetLastModule(o, n, [&](auto &config) { config.name = v; }); }},
    {"--address", true,
     [](O &o, S n, S v)
     {
         // The address is parsed once, before the module lookup, then copied into whichever
         // configuration the last module uses.
         const RadioAddress address = ParseAddress(n, v);
         SetLastModule(o, n, [&](auto &config) { config.address = address; });
     }},
    {"--module-key", true, [](O &o, S, S v) { o.moduleKey = Aes128Cbc::ParseKey(v); }},
    {"--fault", true, [](O &o, S, S v) { o.faults.push_back(ParseFault(v)); }},
};

const OptionEntry *FindOption(const std::string &name)
{
    // Linear search by exact name. An argument that is not an option name, including a stray
    // value, is unknown.
    for (const OptionEntry &entry : kOptions)
    {
        if (name == entry.name)
            return &entry;
    }
    return nullptr;
}

} // namespace

EmulatorOptions EmulatorOptions::Parse(const std::vector<std::string> &args)
{
    EmulatorOptions options;
    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::string &option = args[i];
        const OptionEntry *entry = FindOption(option);
        if (!entry)
            throw std::invalid_argument("unknown option " + option);
        // A value-taking option given as the last argument has no value to read.
        if (entry->takesValue && i + 1 >= args.size())
            throw std::invalid_argument(option + ": missing value");
        // Options without a value get this empty string. The ++i consumes the value, so the loop
        // does not take it for an option.
        static const std::string kNoValue;
        entry->apply(options, option, entry->takesValue ? args[++i] : kNoValue);
    }
    // Applied only after every argument, so --module-key may come before or after the modules it
    // covers and never overrides a --key.
    if (options.moduleKey)
        options.ApplyModuleKey(*options.moduleKey);
    // Build the modules once here, so that a bad frame is a usage error and not a failure later.
    for (const MeterConfig &config : options.meters)
        MeterModule check(config);
    for (const InstallingConfig &config : options.installing)
        InstallingModule check(config);
    return options;
}

void EmulatorOptions::ApplyModuleKey(const AesKey &key)
{
    // Gives key to every commissioned module, firmware receiver, installing module and
    // concentrator not listed in ownKeys; meters are left alone.
    const auto own = [this](ModuleKind kind, size_t index) {
        return std::find(ownKeys.begin(), ownKeys.end(), ModuleRef{kind, index}) != ownKeys.end();
    };
    const auto give = [&](ModuleKind kind, auto &list)
    {
        for (size_t i = 0; i < list.size(); ++i)
        {
            if (!own(kind, i))
                list[i].key = key;
        }
    };
    give(ModuleKind::Commissioned, commissioned);
    give(ModuleKind::FirmwareReceiver, firmwareReceivers);
    give(ModuleKind::Installing, installing);
    give(ModuleKind::Concentrator, concentrators);
}

void EmulatorOptions::Apply(ModemEmulator &emulator) const
{
    // Core configuration goes in first, then the identity, then raw parameters, so a --param for
    // an id the identity also sets is written after it.
    emulator.SetConfig(core);
    emulator.SetIdentity(identity);
    for (const auto &param : rawParams)
        emulator.SetParam(param.first, param.second);
    // Optional settings are passed on only when given, leaving the emulator's own values
    // otherwise.
    if (mailboxCapacity)
        emulator.SetMailboxCapacity(*mailboxCapacity);
    if (stats)
        emulator.SetStats((*stats)[0], (*stats)[1], (*stats)[2], (*stats)[3]);
    // A zero event period leaves periodic events off.
    if (eventPeriod.count() > 0)
        emulator.SetPeriodicEvent(eventPeriod, eventPayload);
    // Modules are created kind by kind in a fixed order, then grouped by address before being
    // added.
    std::vector<std::shared_ptr<ScriptedModule>> modules;
    for (const MeterConfig &config : meters)
        modules.push_back(std::make_shared<MeterModule>(config));
    for (const CommissionedConfig &config : commissioned)
        modules.push_back(std::make_shared<CommissionedModule>(config));
    for (const FirmwareReceiverConfig &config : firmwareReceivers)
        modules.push_back(std::make_shared<FirmwareReceiver>(config));
    for (const InstallingConfig &config : installing)
        modules.push_back(std::make_shared<InstallingModule>(config));
    for (const ConcentratorConfig &config : concentrators)
        modules.push_back(std::make_shared<Concentrator>(config));
    // Modules given at one address are one radio module in several roles: the commissioned
    // module and the firmware receiver by default.
    for (const std::shared_ptr<ScriptedModule> &module : ModuleGroup::ByAddress(modules))
        emulator.AddModule(module);
    // Faults are injected in the order they were given.
    for (const Fault &fault : faults)
        emulator.InjectFault(fault);
}

} // namespace ModemEmu
