/*
 * Turns the text of a --fault option into a Fault and names fault kinds for log lines. ParseFault
 * splits the text at colons into at most three fields and takes an optional @channel from the
 * first. It maps the kind name through kFaultNames, then reads the count and the kind-specific
 * argument. A bad piece throws std::invalid_argument, in most cases quoting the whole text.
 */
#include "Fault.h"

#include "HexBytes.h"

#include <stdexcept>

namespace ModemEmu
{

namespace
{

struct FaultName
{
    FaultKind kind;
    const char *name;
};

// One name table used both ways: by ParseFault to read a name and by FaultKindName to write one.
constexpr FaultName kFaultNames[] = {
    {FaultKind::BadCrc, "bad-crc"},         {FaultKind::Garbage, "garbage"},    {FaultKind::CutShort, "cut-short"},
    {FaultKind::NoAck, "no-ack"},           {FaultKind::LateAck, "late-ack"},   {FaultKind::Nak, "nak"},
    {FaultKind::LateAnswer, "late-answer"}, {FaultKind::NoAnswer, "no-answer"}, {FaultKind::Silent, "silent"},
    {FaultKind::EventBurst, "event-burst"}, {FaultKind::HandOver, "hand-over"},
};

// The commands a no-answer or hand-over fault can be limited to, by the names the program's option
// takes.
struct CommandName
{
    int command;
    const char *name;
};

// Command codes that fault matching compares with the first payload byte of a host command.
constexpr CommandName kCommandNames[] = {
    {2, "read"}, {3, "write"}, {4, "mbox-add"}, {5, "mbox-del"}, {6, "mbox-get"}, {7, "mbox-check"},
};

int ParseCommand(const std::string &text, const std::string &whole)
{
    for (const CommandName &entry : kCommandNames)
    {
        if (text == entry.name)
            return entry.command;
    }
    throw std::invalid_argument("unknown command in fault: " + whole);
}

// Accepts a non-negative decimal int with nothing after it. value starts at -1 because an empty
// field makes std::stoi throw while used stays 0, equal to the empty size, and only the value < 0
// test refuses it.
int ParseCount(const std::string &text, const std::string &whole)
{
    size_t used = 0;
    int value = -1;
    try
    {
        value = std::stoi(text, &used);
    }
    catch (const std::exception &)
    {
        used = 0;
    }
    if (used != text.size() || value < 0)
        throw std::invalid_argument("bad number in fault: " + whole);
    return value;
}

} // namespace

const char *FaultKindName(FaultKind kind)
{
    for (const FaultName &entry : kFaultNames)
    {
        if (entry.kind == kind)
            return entry.name;
    }
    // An unlisted kind gives an empty name rather than a null pointer.
    return "";
}

Fault ParseFault(const std::string &text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;)
    {
        size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    // Example: "late-ack@0:3:200" gives the fields "late-ack@0", "3" and "200", which set channel
    // 0, count 3 and a 200 ms delay. A third colon makes a fourth field and is refused.
    if (parts.size() > 3)
        throw std::invalid_argument("too many fields in fault: " + text);

    std::string name = parts[0];
    Fault fault;
    size_t at = name.find('@');
    if (at != std::string::npos)
    {
        fault.channel = ParseCount(name.substr(at + 1), text);
        // Channels from 3 up are refused; negative ones already fail in ParseCount.
        if (fault.channel > 2)
            throw std::invalid_argument("fault channel must be 0 to 2: " + text);
        name = name.substr(0, at);
    }
    bool known = false;
    for (const FaultName &entry : kFaultNames)
    {
        if (name == entry.name)
        {
            fault.kind = entry.kind;
            known = true;
        }
    }
    if (!known)
        throw std::invalid_argument("unknown fault kind: " + text);
    // Without a count field the default of 1 stands; "0" keeps the fault until cleared.
    if (parts.size() > 1)
        fault.count = ParseCount(parts[1], text);
    if (parts.size() > 2)
    {
        switch (fault.kind)
        {
        case FaultKind::LateAck:
        case FaultKind::LateAnswer:
            fault.delay = std::chrono::milliseconds(ParseCount(parts[2], text));
            break;
        case FaultKind::CutShort:
            fault.keepBytes = static_cast<size_t>(ParseCount(parts[2], text));
            break;
        case FaultKind::EventBurst:
            fault.events = static_cast<size_t>(ParseCount(parts[2], text));
            break;
        case FaultKind::NoAnswer:
        case FaultKind::HandOver:
            fault.command = ParseCommand(parts[2], text);
            break;
        case FaultKind::Garbage:
            fault.garbage = ParseHex(parts[2]);
            if (fault.garbage.empty())
                throw std::invalid_argument("garbage fault needs bytes: " + text);
            break;
        // Kinds without an argument, such as nak or silent, refuse a third field instead of
        // ignoring it.
        default:
            throw std::invalid_argument("this fault takes no argument: " + text);
        }
    }
    return fault;
}

} // namespace ModemEmu
