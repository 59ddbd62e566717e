/*
 * Reads a module's MAC text into six bytes and explains why a MAC cannot be a module's own
 * address. ParseMacText expects one fixed 17-character form. NotUnicastReason builds its message
 * with MacToText, so the message always shows the dash form, whatever separators the input used.
 */
#include "protocol/mac_text.h"

#include <algorithm>

#include "problem/user_text.h"
#include "protocol/module_params.h"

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
    // Six pairs and five separators make exactly 17 characters. Pair i sits at 3*i and its
    // separator at 3*i+2, so single digits or added blanks fail.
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

std::optional<std::string> NotUnicastReason(const MacBytes &mac) {
    const auto all = [&](std::uint8_t v) {
        return std::all_of(mac.begin(), mac.end(), [v](std::uint8_t b) { return b == v; });
    };
    const std::string text = MacToText(mac);
    if (all(0x00))
        return FormatText(Tr("protocol", "MAC地址 %1 不能使用：全为 0 不是任何模块的地址。"),
                          {text});
    if (all(0xFF))
        return FormatText(Tr("protocol", "MAC地址 %1 是广播地址，不能用作模块的地址。"), {text});
    // This is tested after the all-FF case, so broadcast gets its own message even though its
    // first byte is odd too. For example, 03-00-00-00-00-01 is refused as multicast.
    if (mac[0] & 0x01)
        return FormatText(
            Tr("protocol", "MAC地址第一个字节必须为偶数：%1 是组播地址，不能用作模块的地址。"),
            {text});
    return std::nullopt;
}

} // namespace tolvane
