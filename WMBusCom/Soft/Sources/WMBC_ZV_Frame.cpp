/*
 * Builds, checks, names and traces the frames of the modem link. A frame holds a start byte, a
 * length byte, a control byte and payload, then a CRC (high byte first) over the control byte and
 * payload, then a stop byte. Init resets a frame to an empty payload of one kind. SetChannel,
 * SetFlag and the payload setters fill it in, and Finalize must come last to write the CRC, stop
 * byte and length. WriteFrame sends the len + 3 bytes and traces them, and DumpFrame decodes the
 * control byte and command for the trace.
 */
#include "WMBC_ZV_Frame.h"

#include "Serial.h"
#include "WMBC_Log.h"
#include "WMBH_HexText.h"
#include "mbus-crc16.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <stdexcept>

namespace WMBusMod
{

namespace
{

struct NamedValue
{
    unsigned value;
    const char *name;
};

constexpr NamedValue kKindNames[] = {{KindData, "dat"}, {KindAck, "ack"}, {KindNak, "nak"}, {KindUndefined, "und"}};

constexpr NamedValue kChannelNames[] = {
    {ChannelCtrl, "ctrl"}, {ChannelData, "dat"}, {ChannelEvent, "evt"}, {ChannelUndefined, "und"}};

constexpr NamedValue kCommandNames[] = {
    {CmdNone, "none"},        {CmdAck, "ack"},          {CmdRead, "read"},        {CmdWrite, "write"},
    {CmdMboxAdd, "mbox add"}, {CmdMboxDel, "mbox del"}, {CmdMboxGet, "mbox get"}, {CmdMboxCheck, "mbox check"}};

// Ids 0 to 53; the ids missing here have the empty name.
constexpr NamedValue kParamNames[] = {{ParamNone, "none"},
                                      {ParamHwVersion, "hw version"},
                                      {ParamModuleDesc, "module desc."},
                                      {ParamSwVersion, "sw version"},
                                      {ParamSerialNr, "serial nr."},
                                      {ParamIdManuf, "id manuf."},
                                      {ParamId, "id"},
                                      {ParamIdVersion, "id version"},
                                      {ParamIdType, "id type"},
                                      {ParamMode, "mode"},
                                      {ParamChannel, "channel"},
                                      {ParamPower, "power"},
                                      {ParamFrameFormat, "frame format"},
                                      {ParamPreambleLen, "preamble len"},
                                      {ParamMboxSize, "mbox size"},
                                      {ParamStatsFrame, "stats frame"},
                                      {ParamStatsPreamble, "stats reamble detect"},
                                      {ParamStatsSyncAddr, "stats sync addr"},
                                      {ParamStatsCrcErr, "stats crc err"}};

// Linear search; a value missing from the table gives the empty string rather than an error.
template <size_t N> const char *LookUp(const NamedValue (&table)[N], unsigned value)
{
    for (const NamedValue &entry : table)
    {
        if (entry.value == value)
        {
            return entry.name;
        }
    }
    return "";
}

// Lower-case hexadecimal without leading zeros, as the traces print bytes and CRCs.
std::string Hex(unsigned value)
{
    std::ostringstream os;
    os << std::hex << std::nouppercase << value;
    return os.str();
}

bool SerialWrite(Serial &serial, const uint8_t *bytes, unsigned count)
{
    try
    {
        // Success only when Write returns 0; a thrown error counts as a failed write, so callers
        // only ever get a bool.
        return serial.Write(bytes, count) == 0;
    }
    catch (const std::exception &)
    {
        return false;
    }
}

std::string DumpText(const WMBC_ZV_Frame &frame)
{
    std::ostringstream os;
    WMBC_ZV_Frame::DumpFrame(os, frame);
    return os.str();
}

} // namespace

const char *FrameKindName(unsigned kind)
{
    return LookUp(kKindNames, kind);
}

const char *FrameChannelName(unsigned channel)
{
    return LookUp(kChannelNames, channel);
}

const char *ModemCommandName(unsigned cmd)
{
    return LookUp(kCommandNames, cmd);
}

const char *ModemParamName(unsigned param)
{
    return LookUp(kParamNames, param);
}

WMBC_ZV_Frame::WMBC_ZV_Frame(FrameKind kind)
{
    // Channel and flag bits stay 0, so the frame is already finished with an empty payload.
    Init(kind);
    Finalize();
}

WMBC_ZV_Frame::WMBC_ZV_Frame(FrameKind kind, FrameChannel channel, int flag)
{
    Init(kind);
    SetChannel(channel);
    SetFlag(flag);
    Finalize();
}

void WMBC_ZV_Frame::Init(FrameKind kind)
{
    buffer[0] = StartByte;
    buffer[1] = DataOffset;
    // The kind takes bits 7 and 6 of the control byte. Writing the whole byte clears any channel
    // and flag bits left by an earlier use of the frame.
    buffer[2] = uint8_t((kind & 3) << 6);
    len = DataOffset;
}

void WMBC_ZV_Frame::Append(const uint8_t *bytes, int n)
{
    // Three bytes stay free behind the payload for the CRC and the stop byte. A rejected append
    // leaves the frame unchanged.
    if (n < 0 || len + n + 3 > MaxBuiltFrame)
    {
        throw std::out_of_range("Out of range");
    }
    if (n > 0)
    {
        std::memcpy(buffer + len, bytes, size_t(n));
    }
    len += n;
}

void WMBC_ZV_Frame::SetChannel(FrameChannel channel)
{
    // The bits are ORed in, so this and SetFlag only hold after Init; a second call with another
    // value would mix the bits.
    buffer[2] |= uint8_t((channel & 3) << 4);
}

void WMBC_ZV_Frame::SetFlag(int flag)
{
    buffer[2] |= uint8_t((flag & 1) << 3);
}

uint16_t WMBC_ZV_Frame::CrcOver(int end) const
{
    // Control byte and payload: offsets 2 to end - 1.
    if (end <= 2 || end > BufferSize)
    {
        // An end outside the control byte and payload gives the CRC of zero bytes instead of
        // reading out of range.
        return mbus_crc16(buffer + 2, 0, MBUS_CRC16_PLAIN);
    }
    return mbus_crc16(buffer + 2, size_t(end - 2), MBUS_CRC16_PLAIN);
}

void WMBC_ZV_Frame::Finalize()
{
    // The length byte is written last and holds len, which is the offset of the CRC. For example,
    // a control frame with a 3-byte header and 2 data bytes has len = DataOffset + 5, and the stop
    // byte lands at DataOffset + 7.
    if (len < DataOffset || len + 3 > BufferSize)
    {
        throw std::out_of_range("Out of range");
    }
    uint16_t crc = CrcOver(len);
    buffer[len] = uint8_t(crc >> 8);
    buffer[len + 1] = uint8_t(crc & 0xFF);
    buffer[len + 2] = StopByte;
    buffer[1] = uint8_t(len & 0xFF);
}

void WMBC_ZV_Frame::SetPayload(std::initializer_list<uint8_t> header, const uint8_t *data, int n)
{
    // The frame is reset before the check, so a failed call leaves an empty data frame. No
    // Finalize is done here; the sender must finish the frame.
    Init(KindData);
    // The same limit for every request layout, whatever its header: the frame stays reset.
    if (n < 0 || n + 6 > MaxBuiltFrame)
    {
        throw std::out_of_range("Out of range");
    }
    for (uint8_t byte : header)
    {
        buffer[len++] = byte;
    }
    if (n > 0)
    {
        std::memcpy(buffer + len, data, size_t(n));
    }
    len += n;
}

void WMBC_ZV_Frame::SetCommand(uint8_t cmd, uint8_t param, const uint8_t *data, int n)
{
    // The length byte is n cast to 8 bits; the size check in SetPayload keeps n within what
    // MaxBuiltFrame allows.
    SetPayload({cmd, param, uint8_t(n)}, data, n);
}

void WMBC_ZV_Frame::SetResponse(uint8_t code, const uint8_t *data, int n)
{
    SetCommand(CmdAck, code, data, n);
}

void WMBC_ZV_Frame::SetRequest(uint8_t cmd, const uint8_t *data, int n)
{
    SetPayload({cmd, uint8_t(n)}, data, n);
}

FrameKind WMBC_ZV_Frame::GetKind() const
{
    // The two kind bits can hold KindUndefined, and only that value is refused.
    unsigned kind = buffer[2] >> 6;
    if (kind == KindUndefined)
    {
        throw std::runtime_error("Invalid frame cmd");
    }
    return FrameKind(kind);
}

FrameChannel WMBC_ZV_Frame::GetChannel() const
{
    unsigned channel = (buffer[2] >> 4) & 3;
    if (channel == ChannelUndefined)
    {
        throw std::runtime_error("Invalid frame channel");
    }
    return FrameChannel(channel);
}

int WMBC_ZV_Frame::GetFlag() const
{
    return (buffer[2] >> 3) & 1;
}

uint16_t WMBC_ZV_Frame::ComputeCrc() const
{
    return CrcOver(len);
}

uint8_t WMBC_ZV_Frame::ByteAt(unsigned position) const
{
    // Position 260 is already past the buffer, so it counts as outside the packet too.
    if (position >= unsigned(BufferSize))
    {
        throw std::out_of_range("Index out of packet range");
    }
    // Positions up to len + 2 are allowed, which covers the CRC bytes and the stop byte.
    if (long(position) > long(len) + 2)
    {
        throw std::out_of_range("Index out of data range");
    }
    return buffer[position];
}

std::string WMBC_ZV_Frame::GetDataHex(int start, int count) const
{
    // Never past the stop byte of this frame, nor past the buffer.
    long end = std::min<long>(long(start) + count, std::min<long>(long(len) + 3, BufferSize) - DataOffset);
    std::ostringstream os;
    os << std::hex << std::uppercase << std::setfill('0');
    // A negative start is raised to 0, but end is still measured from the original start. So start
    // -2 with count 4 prints indices 0 and 1 only.
    for (long i = std::max(start, 0); i < end; ++i)
    {
        os << std::setw(2) << unsigned(buffer[DataOffset + i]) << ' ';
    }
    return os.str();
}

void WMBC_ZV_Frame::WriteFrame(Serial &serial) const
{
    // A frame whose len lies outside the buffer is logged and not sent. Neither this case nor a
    // failed write raises an error.
    if (len < DataOffset || len + 3 > BufferSize)
    {
        WMBC_ERROR("Failed to write frame");
        return;
    }
    WMBC_TRACE("snd:" << BytesToHex(buffer, size_t(len) + 3));
    WMBC_TRACE("snd:" << DumpText(*this));
    if (!SerialWrite(serial, buffer, unsigned(len) + 3))
    {
        WMBC_ERROR("Failed to write frame");
    }
}

std::ostream &WMBC_ZV_Frame::DumpFrame(std::ostream &os, const WMBC_ZV_Frame &frame)
{
    // Kept inside the buffer whatever len says, so that a broken frame can still be traced.
    const int end = std::max(DataOffset - 1, std::min<int>(frame.len, BufferSize - 2));
    const unsigned control = frame.buffer[2];
    const unsigned kind = control >> 6;
    const unsigned channel = (control >> 4) & 3;
    // d is where the hex dump begins. It moves past each byte already named in words: the command,
    // and for read and write also the parameter.
    int d = 2;

    os << "[" << FrameChannelName(channel) << "][" << FrameKindName(kind);
    if (kind == KindData && channel == ChannelCtrl && end > DataOffset)
    {
        const unsigned cmd = frame.buffer[DataOffset];
        os << " " << ModemCommandName(cmd);
        d = 3;
        if ((cmd == CmdRead || cmd == CmdWrite) && end > DataOffset + 1)
        {
            os << " " << ModemParamName(frame.buffer[DataOffset + 1]);
            d = 4;
        }
    }
    os << "][" << ((control >> 3) & 1) << "] ";
    if (end > d)
    {
        os << BytesToHex(frame.buffer + d, size_t(end - d));
    }
    // Hex prints each CRC byte without leading zeros, and the two bytes are printed side by side
    // with no separator.
    os << "crc: 0x" << Hex(frame.buffer[end]) << Hex(frame.buffer[end + 1]);
    return os;
}

} // namespace WMBusMod
