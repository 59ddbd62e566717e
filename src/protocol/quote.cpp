/*
 * Builds a quoted, length-limited copy of a value by walking it one character at a time: control
 * bytes become escapes, and every other UTF-8 sequence is copied whole so that no character is
 * split.
 */
#include "quote.h"

#include <cstdio>

namespace tolvane {

namespace {
// Length of the UTF-8 sequence that starts with this byte (1 for a stray byte).
std::size_t SequenceLength(unsigned char lead) {
    // Bytes from 0xF8 up and the continuation bytes 0x80–0xBF are no lead byte, so each counts as
    // a character of its own.
    if (lead >= 0xF0 && lead < 0xF8)
        return 4;
    if (lead >= 0xE0)
        return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0)
        return 2;
    return 1;
}
} // namespace

std::string QuoteValue(std::string_view value) {
    std::string out = "“";
    std::size_t chars = 0;
    for (std::size_t i = 0; i < value.size();) {
        // The limit counts characters, not bytes, and the ellipsis appears only when more remains:
        // a value of exactly 80 characters comes back quoted without it.
        if (chars == kQuoteMaxChars) {
            out += "…";
            break;
        }
        const auto c = static_cast<unsigned char>(value[i]);
        if (c < 0x20 || c == 0x7F) {
            switch (c) {
            case '\0':
                out += "\\0";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default: {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                out += hex;
            }
            }
            ++i;
        } else {
            std::size_t n = SequenceLength(c);
            // A sequence cut short by the end of the value is copied as far as it goes.
            if (i + n > value.size())
                n = value.size() - i;
            out.append(value.substr(i, n));
            i += n;
        }
        ++chars;
    }
    return out + "”";
}

} // namespace tolvane
