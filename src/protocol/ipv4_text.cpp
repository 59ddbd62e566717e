/*
 * Parses dotted IPv4 text into four octets under the options of Ipv4TextRules, and gives a parsed
 * address back as canonical text and as a 32-bit number. FromText only wraps ParseDottedIpv4, and
 * text() and value() read the stored octets, so a parsed address always prints without leading
 * zeros or blanks.
 */
#include "protocol/ipv4_text.h"

#include <charconv>

namespace tolvane {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void SkipBlanks(const char *&p, const char *end) {
    while (p != end && IsBlank(*p))
        ++p;
}

} // namespace

std::optional<std::array<std::uint8_t, 4>> ParseDottedIpv4(std::string_view text,
                                                           Ipv4TextRules rules) {
    constexpr std::string_view kMapped = "::ffff:";
    // The prefix is removed only when something follows it, so "::ffff:" alone is left whole and
    // then fails on its first character.
    if (rules.mappedPrefix && text.size() > kMapped.size() &&
        text.substr(0, kMapped.size()) == kMapped)
        text.remove_prefix(kMapped.size());
    std::array<std::uint8_t, 4> ip{};
    const char *p = text.data();
    const char *end = text.data() + text.size();
    for (std::size_t i = 0; i < 4; ++i) {
        if (i > 0) {
            if (p == end || *p != '.')
                return std::nullopt;
            ++p;
        }
        if (rules.looseParts)
            SkipBlanks(p, end);
        // from_chars reads decimal digits only: no sign, no space, no prefix.
        if (p == end || *p < '0' || *p > '9')
            return std::nullopt;
        unsigned v = 0;
        const auto [next, ec] = std::from_chars(p, end, v);
        // from_chars stops at the first non-digit. In strict mode a part may have at most three
        // digits, so "0127" fails, while loose mode reads it as 127. Values above 255, and numbers
        // too large for unsigned (which set ec), fail in both modes.
        if (ec != std::errc() || (!rules.looseParts && next - p > 3) || v > 255)
            return std::nullopt;
        ip[i] = static_cast<std::uint8_t>(v);
        p = next;
        if (rules.looseParts)
            SkipBlanks(p, end);
    }
    // Anything left after the fourth part, such as a fifth part or trailing text, rejects the
    // whole text.
    if (p != end)
        return std::nullopt;
    return ip;
}

std::optional<Ipv4Address> Ipv4Address::FromText(std::string_view text, Ipv4TextRules rules) {
    if (const auto octets = ParseDottedIpv4(text, rules))
        return Ipv4Address{*octets};
    return std::nullopt;
}

std::string Ipv4Address::text() const {
    return std::to_string(octets[0]) + '.' + std::to_string(octets[1]) + '.' +
           std::to_string(octets[2]) + '.' + std::to_string(octets[3]);
}

std::uint32_t Ipv4Address::value() const {
    return (std::uint32_t{octets[0]} << 24) | (std::uint32_t{octets[1]} << 16) |
           (std::uint32_t{octets[2]} << 8) | std::uint32_t{octets[3]};
}

} // namespace tolvane
