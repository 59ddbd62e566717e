// GB18030 through the Windows code page 54936 (Windows has it since XP; Wine 8 does not).
#include "paramfile/gb18030.h"

#include <windows.h>

#include "paramfile/utf16_win32.h"

namespace tolvane::encoding::gb18030 {

namespace {

constexpr UINT kGb18030 = 54936;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

// The bytes as UTF-16, or none when any of them is not GB18030.
std::optional<std::wstring> Strict(std::string_view bytes) {
    const int size = static_cast<int>(bytes.size());
    const int n =
        ::MultiByteToWideChar(kGb18030, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (n <= 0)
        return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(kGb18030, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), n);
    return wide;
}

// How many bytes the GB18030 character starting at bytes[i] takes by its form alone: one for
// ASCII, four when the second byte is a digit, else two.
std::size_t FormLength(std::string_view bytes, std::size_t i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80)
        return 1;
    if (i + 1 < bytes.size() && bytes[i + 1] >= '0' && bytes[i + 1] <= '9')
        return 4;
    return 2;
}

} // namespace

std::optional<std::string> Decode(std::string_view bytes) {
    if (!::IsValidCodePage(kGb18030))
        return std::nullopt;
    if (bytes.empty())
        return std::string();
    if (std::optional<std::wstring> wide = Strict(bytes))
        return win32::Utf8FromUtf16(*wide);
    // A file with a bad byte: character by character, so that one bad byte hides nothing else.
    std::string out;
    out.reserve(bytes.size() * 3 / 2);
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t length = FormLength(bytes, i);
        std::optional<std::wstring> wide;
        if (i + length <= bytes.size())
            wide = Strict(bytes.substr(i, length));
        if (wide) {
            out += win32::Utf8FromUtf16(*wide);
            i += length;
        } else {
            out += kReplacement;
            ++i;
        }
    }
    return out;
}

std::optional<std::string> Encode(std::string_view utf8) {
    if (!::IsValidCodePage(kGb18030))
        return std::nullopt;
    if (utf8.empty())
        return std::string();
    const std::optional<std::wstring> wide = win32::Utf16FromUtf8(utf8);
    if (!wide)
        return std::nullopt;
    const int size = static_cast<int>(wide->size());
    // For this code page the flags may only be WC_ERR_INVALID_CHARS and no default character
    // may be given: a character without a GB18030 form fails the call instead of becoming '?'.
    const int n = ::WideCharToMultiByte(kGb18030, WC_ERR_INVALID_CHARS, wide->data(), size, nullptr,
                                        0, nullptr, nullptr);
    if (n <= 0)
        return std::nullopt;
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(kGb18030, WC_ERR_INVALID_CHARS, wide->data(), size, out.data(), n,
                          nullptr, nullptr);
    return out;
}

} // namespace tolvane::encoding::gb18030
