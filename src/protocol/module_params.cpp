/*
 * Reads and writes the 210-byte configuration block and converts the settings fields' text to and
 * from its bytes. ModuleParams stores two-byte values low byte first and checks every offset with
 * at(). The block's version field picks a Layout, which PlacesOf and WriteSocketEntries both
 * follow. The text converters throw Failure with a message quoting the input, while IpPartsInRange
 * and MacPartsInRange only report parts that would be cut to their low 8 bits. The write functions
 * change the socket table and S7 records in place and leave the fields they do not set as they
 * were.
 */
#include "module_params.h"
#include "protocol/quote.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <vector>

#include "protocol/datagrams.h"
#include "protocol/ipv4_text.h"
#include "protocol/trim.h"

namespace tolvane {

namespace {

// Splits at the separator and at blanks, as typed addresses are read.
std::vector<std::string_view> SplitParts(std::string_view text, char separator) {
    // Every separator and every blank ends a part, so runs of them give empty parts: "1..2" gives
    // "1", "", "2", and "1 . 2" gives "1", "", "", "2". Empty text gives no parts at all, rather
    // than one empty part.
    std::vector<std::string_view> parts;
    text = Trim(text);
    if (text.empty())
        return parts;
    std::size_t start = 0;
    // The loop runs to size inclusive so that the end case pushes the last part.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const bool end = i == text.size();
        const char c = end ? separator : text[i];
        if (end || c == separator || std::isspace(static_cast<unsigned char>(c))) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

std::string Quote(std::string_view s) {
    return QuoteValue(s);
}

} // namespace

// Reads four consecutive bytes in wire order. at() throws std::out_of_range for any offset above
// 206.
std::array<std::uint8_t, 4> ModuleParams::ip(std::size_t offset) const {
    return {bytes.at(offset), bytes.at(offset + 1), bytes.at(offset + 2), bytes.at(offset + 3)};
}

void ModuleParams::setIp(std::size_t offset, const std::array<std::uint8_t, 4> &ip) {
    for (std::size_t i = 0; i < 4; ++i)
        bytes.at(offset + i) = ip[i];
}

// Low byte first at offset 128, so bytes 0x2D 0x00 give 45.
std::uint16_t ModuleParams::version() const {
    return u16(offs::Version);
}

// Copies the datagram byte for byte. Any other length, and a null buffer, give nothing.
std::optional<ModuleParams> ModuleParams::fromBytes(const std::uint8_t *data, std::size_t size) {
    if (size != kModuleParamsSize || data == nullptr)
        return std::nullopt;
    ModuleParams p;
    for (std::size_t i = 0; i < size; ++i)
        p.bytes[i] = data[i];
    return p;
}

// Versions 0-45 and 101-145 use the early layout; 46-99 and 146 upward use the late one; 100 has
// none. For example, 120 gives Early and 150 gives Late.
std::optional<Layout> LayoutForVersion(std::uint16_t version) {
    if (version <= 45)
        return Layout::Early;
    if (version <= 99)
        return Layout::Late;
    if (version == 100)
        return std::nullopt;
    if (version <= 145)
        return Layout::Early;
    return Layout::Late;
}

// Only late-layout versions above 100 lose port 2. For example, 150 has no second port, while 90
// (late but not above 100), 120 (early) and 100 (which fails the first test) keep it.
bool HasSecondPort(std::uint16_t version) {
    return !(version > 100 && LayoutForVersion(version) == Layout::Late);
}

// The early layout has the configuration socket at entry 0 and the ports at entries 1 and 4; the
// late layout has them at entries 1, 4 and 6. These are the first entries of the groups that
// WriteSocketEntries writes for versions below 100.
LayoutPlaces PlacesOf(Layout layout) {
    if (layout == Layout::Early)
        return {0, {1, 4}};
    return {1, {4, 6}};
}

std::string IpToText(const std::array<std::uint8_t, 4> &ip) {
    return Ipv4Address{ip}.text();
}

// from_chars runs before any check so that empty text, an out-of-range value and malformed text
// each get their own message, tested in that order.
std::int32_t TextToInt(std::string_view text) {
    const std::string_view t = Trim(text);
    std::string_view digits = t;
    // One leading '+' is skipped because from_chars takes only a '-' sign. In "++5" the second '+'
    // stays and fails below.
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    std::int64_t value = 0;
    const char *first = digits.data();
    const char *last = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (t.empty())
        throw Failure(ProblemKind::InvalidInput, "空文本不是有效的整数，请填入一个数字。");
    // The value is read into 64 bits so that numbers beyond the int32 range, such as 3000000000,
    // are caught here; text too long even for 64 bits arrives as result_out_of_range.
    if (ec == std::errc::result_out_of_range ||
        (ec == std::errc() && (value > INT32_MAX || value < INT32_MIN)))
        throw Failure(ProblemKind::InvalidInput,
                      Quote(t) + " 超出整数范围（-2147483648 到 2147483647）。");
    // Text left after the number, a bare '+' and text without digits all end up here.
    if (ec != std::errc() || ptr != last || digits.empty() || digits.front() == '+')
        throw Failure(ProblemKind::InvalidInput,
                      Quote(t) + " 不是有效的整数，只能包含数字和开头的负号。");
    return static_cast<std::int32_t>(value);
}

std::array<std::uint8_t, 4> TextToIp(std::string_view text) {
    const auto parts = SplitParts(text, '.');
    if (parts.size() < 4)
        throw Failure(ProblemKind::InvalidInput,
                      Quote(Trim(text)) + " 不是有效的IP地址：只有 " +
                          std::to_string(parts.size()) +
                          " 段，需要用“.”分隔的4个数字，例如 192.168.0.3。");
    std::array<std::uint8_t, 4> ip{};
    for (std::size_t i = 0; i < 4; ++i) {
        try {
            ip[i] = static_cast<std::uint8_t>(TextToInt(parts[i]) & 0xFF);
        } catch (const Failure &) {
            throw Failure(ProblemKind::InvalidInput, Quote(Trim(text)) + " 不是有效的IP地址：第 " +
                                                         std::to_string(i + 1) + " 段 " +
                                                         Quote(parts[i]) + " 不是整数。");
        }
    }
    return ip;
}

bool IpPartsInRange(std::string_view text) {
    const auto parts = SplitParts(text, '.');
    for (std::size_t i = 0; i < parts.size() && i < 4; ++i) {
        try {
            const std::int32_t v = TextToInt(parts[i]);
            if (v < 0 || v > 255)
                return false;
        } catch (const Failure &) {
            return true; // not a number: TextToIp reports it
        }
    }
    return true;
}

// Six two-digit upper-case pairs and five dashes make 17 characters, which fill the 18-byte buffer
// together with the terminator.
std::string MacToText(const std::array<std::uint8_t, 6> &mac) {
    char buf[18];
    std::snprintf(buf, sizeof buf, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3],
                  mac[4], mac[5]);
    return buf;
}

std::array<std::uint8_t, 6> TextToMac(std::string_view text) {
    // Like TextToIp, this uses the first six parts and ignores any extras. Base-16 from_chars
    // takes digits of either case but no "0x" prefix, since it stops at the 'x', and an empty part
    // fails.
    const auto parts = SplitParts(text, '-');
    if (parts.size() < 6)
        throw Failure(ProblemKind::InvalidInput,
                      Quote(Trim(text)) + " 不是有效的MAC地址：只有 " +
                          std::to_string(parts.size()) +
                          " 段，需要用“-”分隔的6个十六进制数，例如 00-00-00-22-36-78。");
    std::array<std::uint8_t, 6> mac{};
    for (std::size_t i = 0; i < 6; ++i) {
        const std::string_view part = parts[i];
        std::uint64_t value = 0;
        const auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value, 16);
        if (part.empty() || ec == std::errc::invalid_argument || ptr != part.data() + part.size())
            throw Failure(ProblemKind::InvalidInput, Quote(Trim(text)) + " 不是有效的MAC地址：第 " +
                                                         std::to_string(i + 1) + " 段 " +
                                                         Quote(part) + " 不是十六进制数。");
        // Overlong parts keep their low 8 bits like every other number of the block.
        std::uint8_t low = 0;
        // A part too long for 64 bits keeps its last two hex digits, which are its low 8 bits, so
        // "1234567890ABCDEF12" gives 0x12. A shorter overlong part such as "1AB" takes value &
        // 0xFF, giving 0xAB.
        if (ec == std::errc::result_out_of_range) {
            const std::string_view tail = part.substr(part.size() >= 2 ? part.size() - 2 : 0);
            std::from_chars(tail.data(), tail.data() + tail.size(), low, 16);
        } else {
            low = static_cast<std::uint8_t>(value & 0xFF);
        }
        mac[i] = low;
    }
    return mac;
}

// Gives false for a hex part above FF, such as "1AB", or too long for 64 bits. Parts that are not
// wholly hexadecimal are passed over.
bool MacPartsInRange(std::string_view text) {
    const auto parts = SplitParts(text, '-');
    for (std::size_t i = 0; i < parts.size() && i < 6; ++i) {
        const std::string_view part = parts[i];
        std::uint64_t value = 0;
        const auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value, 16);
        if (ec == std::errc::result_out_of_range)
            return false;
        if (ec == std::errc() && ptr == part.data() + part.size() && value > 0xFF)
            return false;
    }
    return true; // a part that is not hexadecimal: TextToMac reports it
}

// Mode 0xFF, meaning none chosen, is not a client mode here; EarlyGroup tests for it separately.
bool IsClientMode(std::uint8_t mode) {
    return mode == 1 || mode == 2 || mode == 5 || mode == 7 || mode == 9;
}

namespace {

constexpr std::array<std::uint8_t, 4> kBroadcastIp{255, 255, 255, 255};
constexpr std::array<std::uint8_t, 4> kZeroIp{0, 0, 0, 0};

// Writes the five fields of one 10-byte entry at 28 + 10*entry, so entry 3 starts at byte 58.
void SetSocket(ModuleParams &b, int entry, std::uint8_t mode, std::uint8_t channel,
               const std::array<std::uint8_t, 4> &ip, std::uint16_t localPort,
               std::uint16_t remotePort) {
    const std::size_t o = offs::socket(entry);
    b.setU8(o + offs::SockMode, mode);
    b.setU8(o + offs::SockChannel, channel);
    b.setIp(o + offs::SockRemoteIp, ip);
    b.setU16(o + offs::SockLocalPort, localPort);
    b.setU16(o + offs::SockRemotePort, remotePort);
}

void SetPortSocket(ModuleParams &b, int entry, std::uint8_t mode, std::uint8_t channel,
                   const PortSettings &p) {
    SetSocket(b, entry, mode, channel, p.targetIp, p.localPort, p.targetPort);
}

// Early layout: a server mode copies the first entry whole; otherwise only Mode is cleared.
void EarlyGroup(ModuleParams &b, int first, int count) {
    // This reads the first entry's mode after SetPortSocket has written it, so WriteSocketEntries
    // must call SetPortSocket first. For a server mode, each following entry of the group becomes
    // a byte copy of the first, channel included. For a client mode or 0xFF, only each following
    // entry's Mode byte is zeroed and its other bytes stay as received.
    const std::size_t src = offs::socket(first);
    const std::uint8_t mode = b.u8(src + offs::SockMode);
    for (int e = first + 1; e < first + count; ++e) {
        const std::size_t dst = offs::socket(e);
        if (!IsClientMode(mode) && mode != 0xFF) {
            for (std::size_t i = 0; i < offs::SocketSize; ++i)
                b.setU8(dst + i, b.u8(src + i));
        } else {
            b.setU8(dst + offs::SockMode, 0);
        }
    }
}

// Late layout: every entry of the group carries the port's addresses; extra entries of a
// client mode are switched off.
void LateGroup(ModuleParams &b, int first, int count, std::uint8_t channel, const PortSettings &p) {
    SetPortSocket(b, first, p.mode, channel, p);
    // Extra entries keep the port's mode for a server mode and get 0 for a client mode. Their
    // channel, IP and ports repeat the first entry's.
    const std::uint8_t extraMode = IsClientMode(p.mode) ? 0 : p.mode;
    for (int e = first + 1; e < first + count; ++e)
        SetPortSocket(b, e, extraMode, channel, p);
}

} // namespace

void WriteSocketEntries(ModuleParams &b, Layout layout, const PortSettings &port1,
                        const PortSettings &port2) {
    // Early layout: entry 0 gets mode 3, local port kModulePort and remote port kToolPort on
    // broadcast; entries 1-3 hold port 1 on channel 2; entries 4-6 hold port 2 on channel 3; entry
    // 7 is cleared. The eight entries end at byte 108, before Serial1 at 114.
    if (layout == Layout::Early) {
        SetSocket(b, 0, 3, 0, kBroadcastIp, kModulePort, kToolPort);
        SetPortSocket(b, 1, port1.mode, 2, port1);
        EarlyGroup(b, 1, 3);
        SetPortSocket(b, 4, port2.mode, 3, port2);
        EarlyGroup(b, 4, 3);
        SetSocket(b, 7, 0, 0, kBroadcastIp, 0, 0);
        return;
    }
    SetSocket(b, 0, 13, 0, kZeroIp, 0, 0);
    SetSocket(b, 1, 3, 0, kBroadcastIp, kModulePort, kToolPort);
    SetSocket(b, 2, 11, 0, kZeroIp, 80, 0);
    SetSocket(b, 3, 0, 0, kZeroIp, 0, 0);
    // The late layout decides by the block's own version field, so that field must hold the
    // module's version before this call. Below 100, port 1 fills entries 4-5 and port 2 fills
    // entries 6-7; from 100 on, port 1 fills entries 4-7 and port2 is not written.
    if (b.version() < 100) {
        LateGroup(b, 4, 2, 2, port1);
        LateGroup(b, 6, 2, 3, port2);
    } else {
        LateGroup(b, 4, 4, 2, port1);
    }
}

namespace {

// Record entry starts at 130 + 26*entry, so entry 2 spans bytes 182-207, inside the block. With s
// null, rack, slot, connection type and DB fields are zeroed, the cycle is set to 100 and the
// command count is left as it was. A set connType is written; an absent one keeps the received
// code.
void WriteS7(ModuleParams &b, int entry, const std::array<std::uint8_t, 4> &plcIp,
             std::uint16_t plcPort, const S7Settings *s, std::uint8_t fixed8) {
    const std::size_t o = offs::s7(entry);
    b.setIp(o + offs::S7PlcIp, plcIp);
    b.setU16(o + offs::S7PlcPort, plcPort);
    b.setU8(o + offs::S7Rack, s ? s->rack : 0);
    b.setU8(o + offs::S7Slot, s ? s->slot : 0);
    b.setU16(o + offs::S7Zero1, 0);
    b.setU16(o + offs::S7Zero2, 0);
    if (!s)
        b.setU16(o + offs::S7ConnType, 0);
    else if (s->connType)
        b.setU16(o + offs::S7ConnType, *s->connType);
    b.setU16(o + offs::S7CycleMs, s ? s->cycleMs : 100);
    b.setU16(o + offs::S7DbNumber, s ? s->dbNumber : 0);
    b.setU16(o + offs::S7DbStart, s ? s->dbStart : 0);
    b.setU16(o + offs::S7DbLength, s ? s->dbLength : 0);
    b.setU16(o + offs::S7Fixed220, 220);
    b.setU8(o + offs::S7Fixed8, fixed8);
    if (s)
        b.setU8(o + offs::S7CmdCount, s->cmdCount);
}

} // namespace

// Entry 0 carries only port 1's target IP, with PLC port 0 and fixed byte 0. Entries 1 and 2 carry
// ports 1 and 2 with PLC port 102 and fixed byte 8.
void WriteS7Entries(ModuleParams &b, const S7Settings &port1, const S7Settings &port2) {
    WriteS7(b, 0, port1.targetIp, 0, nullptr, 0);
    WriteS7(b, 1, port1.targetIp, 102, &port1, 8);
    WriteS7(b, 2, port2.targetIp, 102, &port2, 8);
}

} // namespace tolvane
