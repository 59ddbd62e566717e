#pragma once
// The system's GB18030 converter, one file per platform (gb18030_posix.cpp: iconv;
// gb18030_win32.cpp: code page 54936). text_encoding.h is the interface the rest of the program
// uses.
#include <optional>
#include <string>
#include <string_view>

namespace tolvane::encoding::gb18030 {

// GB18030 bytes as UTF-8; a byte that begins no GB18030 character (or only part of one)
// becomes U+FFFD and the next byte is read afresh. None when this system has no converter.
std::optional<std::string> Decode(std::string_view bytes);

// Valid UTF-8 as GB18030 bytes; none when a character has no GB18030 form or this system has
// no converter.
std::optional<std::string> Encode(std::string_view utf8);

} // namespace tolvane::encoding::gb18030
