/*
 * Lists the entries shown for each drop-down on the settings tab, in the order whose positions a
 * block stores as bytes. ShowModuleParams turns a stored byte into a position, with -1 when the
 * byte is past the list's end, and Build writes the position back.
 */
#pragma once
// Entries of the settings tab's drop-down lists; a block stores positions in them.
#include <array>
#include <string_view>

namespace tolvane::lists {

// The twelfth baud entry is empty on purpose: position 11 is a valid stored value.
inline constexpr std::array<std::string_view, 12> kBaudRates{"1200",   "2400",   "4800",   "9600",
                                                             "19200",  "38400",  "57600",  "115200",
                                                             "128000", "256000", "512000", ""};
inline constexpr std::array<std::string_view, 3> kParities{"NONE", "EVEN", "ODD"};
inline constexpr std::array<std::string_view, 2> kDataBits{"8", "9"};
// Position 1 stands for 0.5 stop bits, so the stored byte does not follow numeric order.
inline constexpr std::array<std::string_view, 4> kStopBits{"1", "0.5", "1.5", "2"};
// Each entry begins with its own position, so the text shown matches the stored mode byte.
inline constexpr std::array<std::string_view, 10> kWorkModes{"0-None",
                                                             "1-UDP_Client",
                                                             "2-TCP_Client",
                                                             "3-UDP_Server",
                                                             "4-TCP_Server",
                                                             "5-ModbusClient-RTU",
                                                             "6-ModbusServer-RTU",
                                                             "7-ModbusClient-ASCII",
                                                             "8-ModbusServer-ASCII",
                                                             "9-S7 Basic Client"};
// ShowS7 and BuildS7 map positions 0–2 to connection-type codes 1–3 in the high byte of the stored
// value.
inline constexpr std::array<std::string_view, 3> kConnTypes{"PG", "OP", "PG BASIC"};

} // namespace tolvane::lists
