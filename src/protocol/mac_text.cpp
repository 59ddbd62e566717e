#include "protocol/mac_text.h"

namespace tolvane {

namespace {

std::optional<int> HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return std::nullopt;
}

} // namespace

std::optional<MacBytes> ParseMacText(std::string_view text) {
    if (text.size() != 17)
        return std::nullopt;
    MacBytes mac{};
    for (std::size_t i = 0; i < 6; ++i) {
        const auto hi = HexDigit(text[3 * i]), lo = HexDigit(text[3 * i + 1]);
        if (!hi || !lo || (i < 5 && text[3 * i + 2] != '-' && text[3 * i + 2] != ':'))
            return std::nullopt;
        mac[i] = static_cast<std::uint8_t>(*hi * 16 + *lo);
    }
    return mac;
}

} // namespace tolvane
