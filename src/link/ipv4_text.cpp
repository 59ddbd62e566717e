/*
 * Parses strict dotted-quad IPv4 text into four bytes after dropping a leading "::ffff:"; any
 * other form yields nullopt.
 */
#include "link/ipv4_text.h"

#include <charconv>

namespace tolvane {

std::optional<std::array<std::uint8_t, 4>> ParseDottedIpv4(std::string_view text) {
    constexpr std::string_view kMapped = "::ffff:";
    if (text.size() > kMapped.size() && text.substr(0, kMapped.size()) == kMapped)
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
        // from_chars reads decimal digits only: no sign, no space, no prefix.
        if (p == end || *p < '0' || *p > '9')
            return std::nullopt;
        unsigned v = 0;
        const auto [next, ec] = std::from_chars(p, end, v);
        // More than three digits, such as "0001", a value above 255, such as "256", and a
        // from_chars overflow are all refused.
        if (ec != std::errc() || next - p > 3 || v > 255)
            return std::nullopt;
        ip[i] = static_cast<std::uint8_t>(v);
        p = next;
    }
    // Text after the fourth number, as in "1.2.3.4.5" or a trailing space, is refused.
    if (p != end)
        return std::nullopt;
    return ip;
}

} // namespace tolvane
