#pragma once
// The module's 210-byte configuration block: offsets, layouts and address texts.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include "problem/problem.h"

namespace tolvane {

constexpr std::size_t kModuleParamsSize = 210;

// The block exactly as it travels: every field sits at its fixed offset.
struct ModuleParams {
    std::array<std::uint8_t, kModuleParamsSize> bytes{};

    std::uint8_t u8(std::size_t offset) const { return bytes.at(offset); }
    void setU8(std::size_t offset, std::uint8_t v) { bytes.at(offset) = v; }
    std::uint16_t u16(std::size_t offset) const {
        return static_cast<std::uint16_t>(bytes.at(offset) | (bytes.at(offset + 1) << 8));
    }
    void setU16(std::size_t offset, std::uint16_t v) {
        bytes.at(offset) = static_cast<std::uint8_t>(v & 0xFF);
        bytes.at(offset + 1) = static_cast<std::uint8_t>(v >> 8);
    }
    std::array<std::uint8_t, 4> ip(std::size_t offset) const;
    void setIp(std::size_t offset, const std::array<std::uint8_t, 4> &ip);

    std::uint16_t version() const;

    // Takes a datagram as a block only when it has exactly the block's length.
    static std::optional<ModuleParams> fromBytes(const std::uint8_t *data, std::size_t size);
    bool operator==(const ModuleParams &) const = default;
};

// Frame offsets.
namespace offs {
constexpr std::size_t Mac = 2;
constexpr std::size_t Ip = 8;
constexpr std::size_t SubnetMask = 12;
constexpr std::size_t Gateway = 16;
constexpr std::size_t Dns1 = 20;
constexpr std::size_t Dns2 = 24;
constexpr std::size_t Sockets = 28;
constexpr std::size_t SocketSize = 10;
constexpr std::size_t Serial1 = 114;
constexpr std::size_t Serial2 = 120;
constexpr std::size_t DhcpEnable = 127;
constexpr std::size_t Version = 128;
constexpr std::size_t S7Records = 130;
constexpr std::size_t S7Size = 26;

constexpr std::size_t socket(int entry) {
    return Sockets + SocketSize * entry;
}
constexpr std::size_t serial(int port) {
    return port == 1 ? Serial1 : Serial2;
}
constexpr std::size_t s7(int entry) {
    return S7Records + S7Size * entry;
}

// Within a socket entry.
constexpr std::size_t SockMode = 0, SockChannel = 1, SockRemoteIp = 2, SockLocalPort = 6,
                      SockRemotePort = 8;
// Within a serial record.
constexpr std::size_t SerPortId = 0, SerBaud = 1, SerParity = 2, SerDataBits = 3, SerStopBits = 4,
                      SerDelay = 5;
// Within an S7 record.
constexpr std::size_t S7PlcIp = 0, S7PlcPort = 4, S7Rack = 6, S7Slot = 7, S7Zero1 = 8, S7Zero2 = 10,
                      S7ConnType = 12, S7CycleMs = 14, S7DbNumber = 16, S7DbStart = 18,
                      S7DbLength = 20, S7Fixed220 = 22, S7Fixed8 = 24, S7CmdCount = 25;
} // namespace offs

enum class Layout { Early, Late };

// Which socket layout a firmware version uses; none for version 100.
std::optional<Layout> LayoutForVersion(std::uint16_t version);

// Whether a module of this firmware version has its second serial port: every module but the
// late layout above version 100 (the settings tab hides port 2 for those). The one rule for the
// settings tab, the command page, fleet and backup.
bool HasSecondPort(std::uint16_t version);

// Where the values the window shows live in a layout.
struct LayoutPlaces {
    int configSocket;  // entry holding the configuration socket
    int portSocket[2]; // first socket entry of port 1 and port 2
};
LayoutPlaces PlacesOf(Layout layout);

std::string IpToText(const std::array<std::uint8_t, 4> &ip);
std::array<std::uint8_t, 4> TextToIp(std::string_view text);
// False when one of the first four parts is a number outside 0 to 255, which TextToIp stores
// by its low 8 bits.
bool IpPartsInRange(std::string_view text);
std::string MacToText(const std::array<std::uint8_t, 6> &mac);
std::array<std::uint8_t, 6> TextToMac(std::string_view text);
// False when one of the first six parts is a hexadecimal number above FF, which TextToMac
// stores by its low 8 bits.
bool MacPartsInRange(std::string_view text);

// Signed decimal text as the fields hold numbers; throws a Failure (InvalidInput) naming the text.
std::int32_t TextToInt(std::string_view text);

// Server modes (0 "None" counts with them) copy or spread a port's socket; client modes do not.
bool IsClientMode(std::uint8_t mode);

// Values a write puts into the block, already converted from the fields.
struct PortSettings {
    std::uint8_t mode = 0xFF; // list position; 255 when none is chosen
    std::array<std::uint8_t, 4> targetIp{};
    std::uint16_t localPort = 0;
    std::uint16_t targetPort = 0;
};

struct S7Settings {
    std::array<std::uint8_t, 4> targetIp{};
    std::uint8_t rack = 0, slot = 0;
    std::optional<std::uint16_t> connType; // none: keep the received code
    std::uint16_t cycleMs = 0, dbNumber = 0, dbStart = 0, dbLength = 0;
    std::uint8_t cmdCount = 0;
};

// Socket table of a write: fixed entries, then port 1 and port 2 with their group rules.
void WriteSocketEntries(ModuleParams &block, Layout layout, const PortSettings &port1,
                        const PortSettings &port2);
// The three S7 entries of a write; entry 0 follows port 1's target IP.
void WriteS7Entries(ModuleParams &block, const S7Settings &port1, const S7Settings &port2);

} // namespace tolvane
