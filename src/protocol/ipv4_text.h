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
#include <string>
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

// A module's address as a value: parsed once where its text enters (a command-line argument, a
// plan's cell) or taken from a block's bytes, then passed down as it is, so that no layer below
// reads a text again.
struct Ipv4Address {
    std::array<std::uint8_t, 4> octets{};

    static std::optional<Ipv4Address> FromText(std::string_view text, Ipv4TextRules rules = {});
    // "a.b.c.d", as every message names it.
    std::string text() const;
    // a.b.c.d as (a << 24) | (b << 16) | (c << 8) | d, as socket APIs take it.
    std::uint32_t value() const;

    friend bool operator==(const Ipv4Address &, const Ipv4Address &) = default;
};

} // namespace tolvane
