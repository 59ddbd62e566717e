/*
 * Checks and converts the byte encodings of INI files. IsValidUtf8 walks the bytes by hand. The
 * converters wrap the gb18030 routines: UTF-8 is validated before it is encoded, and decoding
 * falls back to keeping ASCII only.
 */
#include "text_encoding.h"

#include "paramfile/gb18030.h"

namespace tolvane::encoding {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

} // namespace

bool IsValidUtf8(std::string_view bytes) {
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        // Narrowing the second byte's range for each lead byte rejects overlong forms, surrogates
        // and values past U+10FFFF; later bytes only need the 10xxxxxx form.
        unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0)
                lo = 0xA0; // overlong
            if (c == 0xED)
                hi = 0x9F; // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0)
                lo = 0x90; // overlong
            if (c == 0xF4)
                hi = 0x8F; // above U+10FFFF
        } else {
            // C0, C1, F5 to FF and stray continuation bytes (80 to BF) cannot start a sequence.
            return false;
        }
        // This also catches a sequence cut short: E4 B8 as the last two bytes leaves n - i = 2,
        // which is less than 3.
        if (n - i < len || p[i + 1] < lo || p[i + 1] > hi)
            return false;
        for (std::size_t k = 2; k < len; ++k)
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        i += len;
    }
    return true;
}

std::string Gb18030ToUtf8(std::string_view bytes) {
    if (std::optional<std::string> text = gb18030::Decode(bytes))
        return *text;
    // Without the converter keep ASCII readable, so keys and numbers still work.
    std::string out;
    // Each byte at or above 0x80 becomes its own U+FFFD, so a two-byte character shows as two.
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) < 0x80)
            out += c;
        else
            out += kReplacement;
    }
    return out;
}

std::optional<std::string> Utf8ToGb18030(std::string_view text) {
    if (!IsValidUtf8(text))
        return std::nullopt;
    return gb18030::Encode(text);
}

} // namespace tolvane::encoding
