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

// What a reader takes beyond plain dotted decimal; each reader of outside text keeps what it
// has always taken.
struct Ipv4TextRules {
    // "::ffff:a.b.c.d", as socket layers print an IPv4 sender. A fleet plan's cell is typed by
    // a person and has never taken it.
    bool mappedPrefix = true;
    // Blanks around each part and parts of more than three digits ("0127"), as the
    // simulator's command line has always taken them; the value still goes up to 255.
    bool looseParts = false;
};

std::optional<std::array<std::uint8_t, 4>> ParseDottedIpv4(std::string_view text,
                                                           Ipv4TextRules rules = {});

} // namespace tolvane
