#pragma once
// Text encodings of INI files. We write UTF-8; files saved on Windows in the Chinese code page
// are GB18030 and must open with their Chinese texts intact.
#include <optional>
#include <string>
#include <string_view>

namespace tolvane::encoding {

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Every reader of a text file starts here: a UTF-8 byte-order mark (as Windows editors write
// it) is not part of the text. Removes it from `bytes`; true when there was one.
inline bool DropUtf8Bom(std::string_view &bytes) {
    if (!bytes.starts_with(kUtf8Bom))
        return false;
    bytes.remove_prefix(kUtf8Bom.size());
    return true;
}

// Strict check: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);

// GB18030 bytes as UTF-8. A sequence GB18030 does not have becomes U+FFFD, so one bad byte
// does not hide the rest of a file.
std::string Gb18030ToUtf8(std::string_view bytes);

// UTF-8 text as GB18030 bytes; none when the text is not valid UTF-8 or has a character
// GB18030 cannot hold.
std::optional<std::string> Utf8ToGb18030(std::string_view text);

} // namespace tolvane::encoding
