#pragma once
// The one parser of IPv4 address texts that are sent to or compared with: four decimal numbers
// 0-255 of one to three digits, separated by dots, nothing else (an IPv4-mapped "::ffff:"
// prefix, as socket layers print senders, is accepted). Shorthands such as "127.1", octal
// "010" or hexadecimal parts are refused, so that every part of the program reads one text as
// one address. The settings fields keep their own conversion (TextToIp), which wraps parts
// above 255 as the module stores them.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tolvane {

std::optional<std::array<std::uint8_t, 4>> ParseDottedIpv4(std::string_view text);

} // namespace tolvane
