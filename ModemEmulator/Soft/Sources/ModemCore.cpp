/*
 * Plays the modem's side of the serial link. Host bytes enter through OnBytes and are cut into
 * frames by reader_. HandleFrame answers each data frame with a link ACK or NAK, then carries out
 * a channel-0 command or passes a channel-1 radio frame to the scripted modules. Everything the
 * modem sends goes through QueueData into a per-channel stop-and-wait queue, and Send applies
 * mangling faults on the way out. Each public entry point first stores the caller's time in now_,
 * delayed work waits in scheduled_ for RunDue, and Tick handles missing acknowledgements, periodic
 * events and module ticks, with NextDue telling the caller when to call it next.
 */
#include "ModemCore.h"

#include "ByteCursor.h"
#include "WMBH_HexText.h"

#include <algorithm>

namespace ModemEmu
{

namespace
{

// Ticks run at least this often, so that scripted modules see time pass.
constexpr auto kModuleTick = std::chrono::milliseconds(5);

std::string Hex(const std::vector<uint8_t> &bytes)
{
    return DataToHex(bytes.data(), bytes.size());
}

// A fault limited to neither command nor param matches any frame on its channel. Otherwise only a
// channel-0 payload can match; for outgoing frames that payload is the host command being
// answered, and link acknowledgements pass none. Example: command 2 with param 5 matches a payload
// starting 02 05 but not one starting 03 05.
bool FaultMatches(const Fault &fault, uint8_t channel, const std::vector<uint8_t> *command)
{
    if (fault.channel >= 0 && fault.channel != channel)
        return false;
    if (fault.command < 0 && fault.param < 0)
        return true;
    if (channel != 0 || !command || command->empty())
        return false;
    if (fault.command >= 0 && (*command)[0] != fault.command)
        return false;
    if (fault.param >= 0)
    {
        const uint8_t cmd = (*command)[0];
        if ((cmd != CmdRead && cmd != CmdWrite) || command->size() < 2 || (*command)[1] != fault.param)
            return false;
    }
    return true;
}

// Only these kinds change outgoing bytes, and only these can target link acknowledgements through
// onAcks.
bool IsMangling(FaultKind kind)
{
    return kind == FaultKind::BadCrc || kind == FaultKind::Garbage || kind == FaultKind::CutShort;
}

} // namespace

// The RadioWorld one module sees: it remembers who transmits, because the
// modem hands a module its mailbox frames right after it has transmitted.
class ModemCore::ModuleWorld : public RadioWorld
{
public:
    // The module pointer is not owned; the slot holding the module also holds this world.
    ModuleWorld(ModemCore &core, ScriptedModule *module) : core_(core), module_(module) {}

    void Transmit(const std::vector<uint8_t> &airFrame, uint8_t signal, std::chrono::milliseconds delay) override
    {
        // Every transmission is tagged with its module, so RadioArrives can hand that module its
        // mail afterwards.
        core_.ScheduleRadio(airFrame, signal, delay, module_);
    }
    Clock::time_point Now() const override { return core_.now_; }

private:
    ModemCore &core_;
    ScriptedModule *module_;
};

ModemCore::ModemCore(HostRecord &record, Output output, std::function<void()> flushToHost)
    : record_(record), output_(std::move(output)), flushToHost_(std::move(flushToHost))
{
    // Writes the mailbox's own capacity into the parameter table, so the two agree from the start.
    SetMailboxCapacity(mailbox_.Capacity());
}

ModemCore::~ModemCore() = default;

void ModemCore::SetMailboxCapacity(size_t capacity)
{
    mailbox_.SetCapacity(capacity);
    // Every capacity change updates both the mailbox and the 4-byte parameter the host reads back.
    params_.SetNumber(ParamMailboxSize, static_cast<uint32_t>(capacity), 4);
}

void ModemCore::SetStat(int index, uint32_t value)
{
    // Four counters, stored as consecutive parameters from ParamStatsFrame.
    if (index < 0 || index > 3)
        throw std::invalid_argument("statistics counter index must be 0 to 3");
    params_.SetNumber(static_cast<uint8_t>(ParamStatsFrame + index), value, 4);
}

void ModemCore::AddModule(std::shared_ptr<ScriptedModule> module, Clock::time_point now)
{
    // now_ is set before Start, so the module's first Now() returns the caller's time.
    now_ = now;
    ModuleSlot slot{std::move(module), nullptr};
    // The world is on the heap, so the reference passed to Start and Tick stays valid when
    // modules_ grows and moves its slots.
    slot.world = std::make_unique<ModuleWorld>(*this, slot.module.get());
    modules_.push_back(std::move(slot));
    modules_.back().module->Start(*modules_.back().world);
}

void ModemCore::InjectFault(const Fault &fault)
{
    faults_.push_back(fault);
}

void ModemCore::ClearFaults()
{
    faults_.clear();
}

void ModemCore::SetPeriodicEvent(std::chrono::milliseconds period, std::vector<uint8_t> payload, Clock::time_point now)
{
    if (payload.size() > kMaxPayload)
        throw std::invalid_argument("event payload too long for one frame");
    // The first event comes one period after now; Tick times the later ones.
    eventPeriod_ = period;
    eventPayload_ = std::move(payload);
    nextEvent_ = now + period;
}

std::optional<Fault> ModemCore::TakeFault(FaultKind kind, uint8_t channel, const std::vector<uint8_t> *command,
                                          bool isAck)
{
    // Faults are searched in insertion order and only the first match is taken, so two faults of
    // one kind that fit the same frames act on successive frames.
    for (auto it = faults_.begin(); it != faults_.end(); ++it)
    {
        if (it->kind != kind || !FaultMatches(*it, channel, command))
            continue;
        // A mangling fault with onAcks set matches only acknowledgements, and one without it
        // matches only data frames.
        if (IsMangling(kind) && it->onAcks != isAck)
            continue;
        Fault taken = *it;
        // A count of 2 drops to 1 at the first match and the fault is erased at the second, while
        // a count of 0 never reaches zero here and the fault stays. A copy is returned because the
        // element may just have been erased.
        if (it->count > 0 && --it->count == 0)
            faults_.erase(it);
        record_.AddEvent(std::string("fault ") + FaultKindName(kind) + " on channel " + std::to_string(channel));
        return taken;
    }
    return std::nullopt;
}

// Only presence is checked, not channel or count: a silent fault blocks all output until TakeFault
// in HandleFrame uses it up on host frames.
bool ModemCore::SilentActive() const
{
    return std::any_of(faults_.begin(), faults_.end(), [](const Fault &f) { return f.kind == FaultKind::Silent; });
}

void ModemCore::OnBytes(const uint8_t *bytes, size_t count, Clock::time_point now)
{
    now_ = now;
    // Raw bytes are recorded before parsing, so garbage and broken frames also appear in the
    // record.
    record_.AddHostBytes(bytes, count);
    for (ReadEvent &event : reader_.Feed(bytes, count, now))
        HandleRead(event);
}

void ModemCore::HandleRead(ReadEvent &event)
{
    // Broken input stops here with only a violation, except BadStop, which goes on to be handled
    // as a frame.
    switch (event.type)
    {
    case ReadEvent::Garbage:
        record_.AddViolation("garbage bytes outside a frame: " + Hex(event.raw), event.raw);
        return;
    case ReadEvent::BadLength:
        record_.AddViolation("frame length below 3: " + Hex(event.raw), event.raw);
        return;
    case ReadEvent::BadCrc:
        // A frame we cannot trust gets no answer at all, as on a noisy line.
        record_.AddViolation("frame with wrong CRC: " + Hex(event.raw), event.raw);
        return;
    case ReadEvent::Truncated:
        record_.AddViolation("frame cut short: " + Hex(event.raw), event.raw);
        return;
    case ReadEvent::BadStop:
        record_.AddViolation("frame without stop byte F5: " + Hex(event.raw), event.raw);
        break;
    case ReadEvent::Frame:
        break;
    }
    record_.AddFrame({now_, Direction::FromHost, event.raw, event.frame});
    HandleFrame(event.frame);
}

void ModemCore::HandleFrame(const ModemFrame &frame)
{
    if (frame.Kind() == FrameKind::Undefined || frame.Channel() == 3)
    {
        record_.AddViolation("frame of undefined kind or channel: " + frame.Describe());
        return;
    }
    // A silenced host frame is used up here, before the host counts as present, so it neither
    // attaches the host nor resets the missing acknowledgements.
    if (TakeFault(FaultKind::Silent, frame.Channel(), &frame.Payload()))
        return;
    // Any accepted host frame, acknowledgement or data, marks the host present, clears the run of
    // missing acknowledgements and advances hostFrames_, which Tick compares with the count stored
    // when a frame was sent.
    attached_ = true;
    missingAcks_ = 0;
    ++hostFrames_;

    if (frame.Kind() != FrameKind::Data)
    {
        HandleHostAck(frame);
        return;
    }
    const uint8_t channel = frame.Channel();
    const uint8_t bit = frame.Flag();
    const std::vector<uint8_t> &payload = frame.Payload();
    // The host toggles its bit for every frame; a repeat is only an event,
    // since a new host on the line starts again at 0.
    std::optional<uint8_t> &lastBit = channels_[channel].lastHostBit;
    if (lastBit && *lastBit == bit)
        record_.AddEvent("host repeated alternating bit " + std::to_string(bit) + " on channel " +
                         std::to_string(channel));
    lastBit = bit;
    // The module wakes as the frame comes in: whatever becomes of the frame comes after.
    if (TakeFault(FaultKind::HandOver, channel, &payload))
        DeliverMailboxTo(nullptr);
    // No-ack is checked before nak and late-ack, so when several of these faults apply, a lost
    // frame uses up only the no-ack one.
    if (TakeFault(FaultKind::NoAck, channel, &payload))
        return;
    if (TakeFault(FaultKind::Nak, channel, &payload))
    {
        SendLink(FrameKind::Nak, channel, bit);
        return;
    }
    // The answer delay counts from when the ACK goes out. With a 1500 ms late-ack and an answer
    // delay of, say, 20 ms, the answer is due 1520 ms after the frame came in.
    Clock::time_point acked = now_;
    if (std::optional<Fault> late = TakeFault(FaultKind::LateAck, channel, &payload))
    {
        acked = now_ + late->delay;
        Schedule(acked, [this, channel, bit] { SendLink(FrameKind::Ack, channel, bit); });
    }
    else
    {
        SendLink(FrameKind::Ack, channel, bit);
    }

    // The frame is acknowledged before its content is looked at, so even a data frame on channel 2
    // gets an ACK and only then a violation.
    switch (channel)
    {
    case 0:
        HandleCommand(payload, acked);
        break;
    case 1:
        HandleHostRadio(payload, RadioPath::Direct, 0);
        break;
    default:
        record_.AddViolation("host sent a data frame on the event channel: " + frame.Describe());
        break;
    }
}

void ModemCore::HandleHostAck(const ModemFrame &frame)
{
    ChannelState &state = channels_[frame.Channel()];
    if (!frame.Payload().empty())
        record_.AddViolation("link acknowledgement with a payload: " + frame.Describe());
    if (!state.outstanding)
    {
        // After Detach, the frame that was waiting is remembered by its bit, so one late
        // acknowledgement of it is logged as an event instead of a violation.
        if (state.abandonedBit && *state.abandonedBit == frame.Flag())
        {
            record_.AddEvent("late acknowledgement of a frame given up when the host was taken as gone: " +
                             frame.Describe());
            state.abandonedBit.reset();
            return;
        }
        record_.AddViolation("link acknowledgement with no frame waiting for one: " + frame.Describe());
        return;
    }
    state.abandonedBit.reset();
    // A wrong bit is logged but still releases the waiting frame.
    if (frame.Flag() != state.outstanding->bit)
        record_.AddViolation("link acknowledgement with bit " + std::to_string(frame.Flag()) +
                             " for a frame with bit " + std::to_string(state.outstanding->bit));
    // A refused frame is not sent again: it is dropped like an acknowledged one, and the next
    // queued frame goes out.
    if (frame.Kind() == FrameKind::Nak)
        record_.AddEvent("host refused a frame with a NAK on channel " + std::to_string(frame.Channel()));
    else
        ++hostAcks_;
    state.outstanding.reset();
    TrySend(frame.Channel());
}

void ModemCore::HandleCommand(const std::vector<uint8_t> &payload, Clock::time_point base)
{
    bool deliverNow = false;
    // CarryOut runs first, so the command takes effect whatever faults later hold back or delay
    // its answer.
    std::vector<uint8_t> answer = CarryOut(payload, deliverNow);
    // No-answer is taken only when there is an answer to withhold. Once it matches, late-answer
    // and event-burst faults are not used up by this command.
    if (!answer.empty() && !TakeFault(FaultKind::NoAnswer, 0, &payload))
    {
        Clock::time_point at = base + config_.answerDelay;
        if (std::optional<Fault> late = TakeFault(FaultKind::LateAnswer, 0, &payload))
            at += late->delay;
        if (std::optional<Fault> burst = TakeFault(FaultKind::EventBurst, 0, &payload))
        {
            // The burst goes into the channel-2 queue at once, each payload carrying the running
            // index as its second byte (wrapping after 255), while the answer waits behind it.
            for (size_t i = 0; i < burst->events; ++i)
                QueueData(2, {0xE2, static_cast<uint8_t>(i)});
            Schedule(at, [this, answer, payload] { AnswerBehindEvents(answer, payload); });
        }
        else
        {
            Schedule(at, [this, answer, payload] { QueueData(0, answer, payload); });
        }
    }
    // Immediate mailbox delivery happens after the answer is scheduled, in the same call.
    if (deliverNow)
        DeliverMailbox(now_);
}

void ModemCore::AnswerBehindEvents(std::vector<uint8_t> answer, std::vector<uint8_t> command)
{
    // Retries every millisecond until channel 2 has nothing queued and nothing waiting for an
    // acknowledgement. A silent fault leaves the event queue empty, so the answer is queued at
    // once.
    const ChannelState &events = channels_[2];
    if (events.queue.empty() && !events.outstanding)
    {
        QueueData(0, std::move(answer), std::move(command));
        return;
    }
    Schedule(now_ + std::chrono::milliseconds(1), [this, answer, command] { AnswerBehindEvents(answer, command); });
}

// Carries out one command and returns the answer payload (01 status n data);
// empty when the request is too broken to answer.
std::vector<uint8_t> ModemCore::CarryOut(const std::vector<uint8_t> &payload, bool &deliverNow)
{
    // Request formats after the command byte: read takes an id and 0; write takes an id, a length
    // and that many bytes; mbox add takes a nonzero length and the frame; mbox del and check take
    // 1 and a message id; mbox get takes 0. Extra bytes make any of them malformed.
    ByteCursor cursor(payload);
    uint8_t command = 0;
    uint8_t status = StatusOk;
    std::vector<uint8_t> data;
    if (!cursor.ReadByte(command))
    {
        record_.AddViolation("empty command frame");
        return {};
    }
    // A malformed request still gets an answer, with StatusBadFormat and no data.
    auto malformed = [&](const char *what)
    {
        record_.AddViolation(std::string("malformed ") + what + " request: " + Hex(payload));
        status = StatusBadFormat;
    };

    uint8_t first = 0;
    uint8_t second = 0;
    std::vector<uint8_t> body;
    switch (command)
    {
    case CmdRead:
        if (!cursor.ReadByte(first) || !cursor.ReadByte(second) || second != 0 || cursor.Remaining() != 0)
        {
            malformed("read");
            break;
        }
        {
            ParamAnswer read = params_.Read(first);
            status = read.status;
            data = std::move(read.data);
        }
        break;
    case CmdWrite:
        if (!cursor.ReadByte(first) || !cursor.ReadByte(second) || !cursor.ReadBytes(second, body) ||
            cursor.Remaining() != 0)
        {
            malformed("write");
            break;
        }
        status = params_.Write(first, body);
        break;
    case CmdMboxAdd:
        if (!cursor.ReadByte(first) || first == 0 || !cursor.ReadBytes(first, body) || cursor.Remaining() != 0)
        {
            malformed("mbox add");
            break;
        }
        // A frame that fails this check is logged but still stored.
        CheckRadioFrame(body, "mailbox");
        if (std::optional<uint8_t> id = mailbox_.Add(body))
        {
            data.push_back(*id);
            record_.AddRadio({now_, RadioPath::Mailbox, *id, body, RadioFrame::Destination(body)});
            // Under paced delivery one timer serves the whole mailbox; on-transmit delivery waits
            // until the addressed module transmits.
            deliverNow = config_.delivery == MailboxDelivery::Immediate;
            if (config_.delivery == MailboxDelivery::Paced)
                PlanPacedDelivery();
        }
        else
        {
            status = StatusMailboxFull;
        }
        break;
    case CmdMboxDel:
    case CmdMboxCheck:
        if (!cursor.ReadByte(first) || first != 1 || !cursor.ReadByte(second) || cursor.Remaining() != 0)
        {
            malformed(CommandName(command));
            break;
        }
        if (command == CmdMboxCheck)
            data.push_back(mailbox_.Contains(second) ? 0 : 1);
        else if (!mailbox_.Remove(second))
            status = StatusNoMessage;
        else
            record_.AddEvent("mailbox message " + std::to_string(second) + " withdrawn by the host");
        break;
    case CmdMboxGet:
        if (!cursor.ReadByte(first) || first != 0 || cursor.Remaining() != 0)
        {
            malformed("mbox get");
            break;
        }
        // Free space is reported in one byte, so anything above 255 reads as 255.
        data.push_back(static_cast<uint8_t>(std::min<size_t>(mailbox_.FreeSpace(), 255)));
        break;
    default:
        record_.AddViolation("unknown command " + std::to_string(command) + ": " + Hex(payload));
        status = StatusUnknown;
        break;
    }
    // Layout: CmdAck, status, data length, data. A successful mbox add that got message id 7
    // answers CmdAck, StatusOk, 1, 7.
    std::vector<uint8_t> answer{CmdAck, status, static_cast<uint8_t>(data.size())};
    answer.insert(answer.end(), data.begin(), data.end());
    return answer;
}

bool ModemCore::CheckRadioFrame(const std::vector<uint8_t> &bytes, const char *what)
{
    // The frame must have at least 11 bytes and its first byte L must count the bytes after it, so
    // a 12-byte frame passes only with L = 0x0B. False is returned after logging, but the callers
    // here go on with the frame.
    if (bytes.size() < 11 || bytes[0] != bytes.size() - 1)
    {
        record_.AddViolation(std::string(what) +
                             " radio frame whose L does not count the bytes after it: " + Hex(bytes));
        return false;
    }
    return true;
}

void ModemCore::HandleHostRadio(const std::vector<uint8_t> &bytes, RadioPath path, uint8_t messageId)
{
    CheckRadioFrame(bytes, "direct");
    HostRadioFrame frame{now_, path, messageId, bytes, RadioFrame::Destination(bytes)};
    record_.AddRadio(frame);
    DeliverToModules(frame);
}

bool ModemCore::Addressed(const ScriptedModule &module, const std::optional<RadioAddress> &destination) const
{
    // A frame with a destination goes to modules at that address; one without goes to modules that
    // accept unaddressed frames.
    return destination ? module.Address() == *destination : module.AcceptsUnaddressed();
}

void ModemCore::DeliverToModules(const HostRadioFrame &frame)
{
    // Every addressed module gets the frame, so several roles that share one address all see it.
    bool delivered = false;
    // By index: a module may add frames to the schedule, never modules.
    for (size_t i = 0; i < modules_.size(); ++i)
    {
        ModuleSlot &slot = modules_[i];
        if (!Addressed(*slot.module, frame.destination))
            continue;
        delivered = true;
        record_.AddEvent("radio frame delivered to " + slot.module->Name());
        slot.module->OnHostFrame(frame, *slot.world);
    }
    if (!delivered)
        record_.AddEvent("radio frame for no module: " + Hex(frame.bytes));
}

void ModemCore::DeliverMailboxTo(ScriptedModule *module)
{
    // A null module means every module.
    for (size_t i = 0; i < modules_.size(); ++i)
    {
        ModuleSlot &slot = modules_[i];
        if (module && slot.module.get() != module)
            continue;
        // Due entries are collected first because DeliverEntry removes from the mailbox being
        // walked. An entry addressed to two modules goes only to the first, since it is already
        // gone when the next module's list is built.
        std::vector<MailboxEntry> due;
        for (const MailboxEntry &entry : mailbox_.Entries())
        {
            if (Addressed(*slot.module, RadioFrame::Destination(entry.frame)))
                due.push_back(entry);
        }
        for (const MailboxEntry &entry : due)
            DeliverEntry(slot, entry);
    }
}

void ModemCore::DeliverEntry(ModuleSlot &slot, const MailboxEntry &entry)
{
    // Removed before OnHostFrame, so anything the module causes from there on sees the mailbox
    // without this entry.
    mailbox_.Remove(entry.id);
    record_.AddEvent("mailbox message " + std::to_string(entry.id) + " delivered to " + slot.module->Name());
    slot.module->OnHostFrame({now_, RadioPath::Mailbox, entry.id, entry.frame, RadioFrame::Destination(entry.frame)},
                             *slot.world);
}

void ModemCore::PlanPacedDelivery()
{
    // At most one paced delivery is scheduled at a time; further adds while it waits do not move
    // it.
    if (pacedDeliveryPlanned_)
        return;
    pacedDeliveryPlanned_ = true;
    Schedule(now_ + config_.deliveryPace, [this] { DeliverPaced(); });
}

void ModemCore::DeliverPaced()
{
    // Cleared first, so the re-planning below can schedule the next turn.
    pacedDeliveryPlanned_ = false;
    // If delivery is no longer paced, the chain ends here.
    if (config_.delivery != MailboxDelivery::Paced)
        return;
    // Hands out only the first entry that some module listens for, then plans the next turn if
    // anything is left. With a 100 ms pace, three frames added at once go out 100, 200 and 300 ms
    // later.
    for (const MailboxEntry &entry : mailbox_.Entries())
    {
        for (size_t i = 0; i < modules_.size(); ++i)
        {
            if (!Addressed(*modules_[i].module, RadioFrame::Destination(entry.frame)))
                continue;
            const MailboxEntry taken = entry; // the entry leaves the mailbox on delivery
            DeliverEntry(modules_[i], taken);
            if (!mailbox_.Entries().empty())
                PlanPacedDelivery();
            return;
        }
    }
    // Nothing any module listens for: it stays until the host takes it back.
}

void ModemCore::DeliverMailbox(Clock::time_point now)
{
    now_ = now;
    DeliverMailboxTo(nullptr);
}

void ModemCore::ScheduleRadio(std::vector<uint8_t> airFrame, uint8_t signal, std::chrono::milliseconds delay,
                              ScriptedModule *from)
{
    // A zero or negative delay arrives at once, still inside the module's Transmit call.
    if (delay.count() <= 0)
    {
        RadioArrives(airFrame, signal, from);
        return;
    }
    Schedule(now_ + delay, [this, airFrame, signal, from] { RadioArrives(airFrame, signal, from); });
}

void ModemCore::ReceiveRadio(const std::vector<uint8_t> &airFrame, uint8_t signal, Clock::time_point now)
{
    now_ = now;
    RadioArrives(airFrame, signal, nullptr);
}

void ModemCore::RadioArrives(const std::vector<uint8_t> &airFrame, uint8_t signal, ScriptedModule *from)
{
    // An empty frame has no L byte to adjust, and one above kMaxAirFrame is refused.
    if (airFrame.empty() || airFrame.size() > RadioFrame::kMaxAirFrame)
    {
        record_.AddEvent("radio frame of unusable size dropped: " + Hex(airFrame));
        return;
    }
    // Without a host the frame is not queued, but the mailbox hand-over below still happens.
    if (!attached_ && config_.requireHost)
    {
        record_.AddEvent("radio frame dropped, no host: " + Hex(airFrame));
    }
    else
    {
        std::vector<uint8_t> payload = airFrame;
        // The channel-1 payload is the air frame with its signal byte appended and L raised by one
        // to count it: a 12-byte air frame starting 0B becomes 13 bytes starting 0C.
        payload[0] = static_cast<uint8_t>(payload[0] + 1);
        payload.push_back(signal);
        QueueData(1, std::move(payload));
    }
    // The module listens right after its own transmission. Handed over from
    // the schedule, so that a module is never re-entered from its own Transmit.
    if (from && config_.delivery == MailboxDelivery::OnModuleTransmit)
        Schedule(now_, [this, from] { DeliverMailboxTo(from); });
}

void ModemCore::QueueDataFrame(uint8_t channel, std::vector<uint8_t> payload, Clock::time_point now)
{
    // The public way to queue a frame checks channel and size, which QueueData itself does not.
    if (channel > 2)
        throw std::invalid_argument("data frames go on channels 0 to 2");
    if (payload.size() > kMaxPayload)
        throw std::invalid_argument("payload too long for one frame");
    now_ = now;
    QueueData(channel, std::move(payload));
}

void ModemCore::WriteRaw(const std::vector<uint8_t> &bytes)
{
    output_(bytes);
}

void ModemCore::QueueData(uint8_t channel, std::vector<uint8_t> payload, std::vector<uint8_t> answers)
{
    // A silent modem drops the frame outright; it is not sent once the fault ends.
    if (SilentActive())
    {
        record_.AddEvent("silent modem kept back a frame on channel " + std::to_string(channel));
        return;
    }
    // answers keeps the host command this frame answers, for command-limited mangling faults in
    // Send.
    channels_[channel].queue.push_back({std::move(payload), std::move(answers)});
    TrySend(channel);
}

void ModemCore::TrySend(uint8_t channel)
{
    ChannelState &state = channels_[channel];
    // Stop-and-wait: one frame per channel until the host acknowledges it.
    if (state.outstanding || state.queue.empty())
        return;
    QueuedFrame queued = std::move(state.queue.front());
    state.queue.pop_front();
    // The frame takes the channel's current bit, which then flips, so successive frames on a
    // channel carry 0, 1, 0 and so on.
    ModemFrame frame(FrameKind::Data, channel, state.nextBit, std::move(queued.payload));
    // Tick uses the deadline, and the host frame count at the time of sending, to decide whether a
    // missing acknowledgement counts.
    state.outstanding = Outstanding{state.nextBit, now_ + config_.ackTimeout, hostFrames_};
    state.nextBit ^= 1;
    Send(frame, false, &queued.answers);
}

void ModemCore::SendLink(FrameKind kind, uint8_t channel, uint8_t bit)
{
    // Acknowledgements are held back while a silent fault exists, just as data frames are.
    if (SilentActive())
        return;
    Send(ModemFrame(kind, channel, bit), true);
}

void ModemCore::Send(const ModemFrame &frame, bool isAck, const std::vector<uint8_t> *answers)
{
    // Faults apply in a fixed order: the byte before the last is inverted, the frame is cut to
    // keepBytes, then garbage goes in front, so keepBytes counts frame bytes only. The record gets
    // exactly the bytes written.
    std::vector<uint8_t> bytes = frame.Encode();
    const uint8_t channel = frame.Channel();
    // Command-limited mangling faults match only frames that carry the command they answer; an
    // acknowledgement carries none.
    if (TakeFault(FaultKind::BadCrc, channel, answers, isAck))
        bytes[bytes.size() - 2] ^= 0xFF;
    if (std::optional<Fault> cut = TakeFault(FaultKind::CutShort, channel, answers, isAck))
        bytes.resize(std::min(bytes.size(), cut->keepBytes));
    if (std::optional<Fault> garbage = TakeFault(FaultKind::Garbage, channel, answers, isAck))
        bytes.insert(bytes.begin(), garbage->garbage.begin(), garbage->garbage.end());
    record_.AddFrame({now_, Direction::ToHost, bytes, frame});
    output_(bytes);
}

void ModemCore::Schedule(Clock::time_point at, std::function<void()> action)
{
    // scheduled_ is kept ordered by time, and RunDue takes from its front.
    scheduled_.emplace(at, std::move(action));
}

void ModemCore::Detach()
{
    attached_ = false;
    record_.AddEvent("host stopped acknowledging; radio frames held back until it talks again");
    for (ChannelState &state : channels_)
    {
        // Queued frames are dropped, not kept for the next host.
        state.queue.clear();
        // Frames that count as missing timed out already; one sent since may still be on its way.
        state.abandonedBit.reset();
        if (state.outstanding)
            state.abandonedBit = state.outstanding->bit;
        state.outstanding.reset();
        // Forgetting the host's last bit stops the first frame of the next host from being logged
        // as a repeat.
        state.lastHostBit.reset();
    }
    // Lets the caller discard whatever still waits on the way to the host, when a function was
    // given.
    if (flushToHost_)
        flushToHost_();
}

void ModemCore::Tick(Clock::time_point now)
{
    now_ = now;
    // Reader timeouts come first, so a frame cut short by a stall is handled before anything else
    // due now.
    for (ReadEvent &event : reader_.Expire(now))
        HandleRead(event);

    RunDue();

    for (uint8_t channel = 0; channel < channels_.size(); ++channel)
    {
        ChannelState &state = channels_[channel];
        if (!state.outstanding || now < state.outstanding->deadline)
            continue;
        // A frame the host owed from before its latest frame was lost to it (a new run's open drops
        // what waits in the port): the host that spoke since is there, so it does not count.
        const bool owedSinceHostSpoke = state.outstanding->hostFramesBefore == hostFrames_;
        record_.AddEvent("host did not acknowledge frame on channel " + std::to_string(channel) + " with bit " +
                         std::to_string(state.outstanding->bit) +
                         (owedSinceHostSpoke ? "" : ", sent before the host's latest frame"));
        state.outstanding.reset();
        // missingAcks_ counts timeouts in a row and is reset by any host frame; reaching
        // detachAfterMissingAcks detaches. The loop stops there because Detach has reset every
        // channel.
        if (attached_ && owedSinceHostSpoke && ++missingAcks_ >= config_.detachAfterMissingAcks)
        {
            Detach();
            break;
        }
        // A timed-out frame is not resent; the next queued frame goes out instead.
        TrySend(channel);
    }

    if (eventPeriod_.count() > 0 && now >= nextEvent_)
    {
        // The next event is timed from now, not from the previous due time, so a late tick pushes
        // back all later events.
        nextEvent_ = now + eventPeriod_;
        // Without a host, events that fall due are skipped, not saved up.
        if (attached_ || !config_.requireHost)
            QueueData(2, eventPayload_);
    }

    // By index, as elsewhere: modules only add to the schedule, never to modules_.
    for (size_t i = 0; i < modules_.size(); ++i)
        modules_[i].module->Tick(*modules_[i].world);
    // Hand-overs the modules just caused happen before anything they sent reaches the host.
    RunDue();
}

void ModemCore::RunDue()
{
    while (!scheduled_.empty() && scheduled_.begin()->first <= now_)
    {
        // Each action is moved out and erased before it runs, so actions it schedules, including
        // ones due right now, are picked up by the same loop.
        std::function<void()> action = std::move(scheduled_.begin()->second);
        scheduled_.erase(scheduled_.begin());
        action();
    }
}

Clock::time_point ModemCore::NextDue(Clock::time_point now) const
{
    // Never more than kModuleTick ahead, so modules keep ticking even when nothing is scheduled.
    Clock::time_point due = now + kModuleTick;
    if (!scheduled_.empty())
        due = std::min(due, scheduled_.begin()->first);
    for (const ChannelState &state : channels_)
    {
        if (state.outstanding)
            due = std::min(due, state.outstanding->deadline);
    }
    // While a frame is being read, the reader's stall deadline also wakes the caller, so Tick can
    // expire the frame.
    if (reader_.InFrame())
        due = std::min(due, reader_.LastByteTime() + reader_.StallTime());
    return due;
}

} // namespace ModemEmu
