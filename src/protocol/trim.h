#pragma once
// The one way to cut blanks off both ends of a text. Readers differ in what counts as a blank
// (a CSV cell keeps a line break inside its quotes, a typed address drops every white space),
// so each names its set; the default is C's white space.
#include <string_view>

namespace tolvane {

namespace blanks {
inline constexpr std::string_view kWhiteSpace = " \t\n\v\f\r"; // isspace in the C locale
inline constexpr std::string_view kSpaceTab = " \t";           // CSV cells, plan values
inline constexpr std::string_view kLine = " \t\r\f\v";         // within one line of a file
// Space and every control character below it, as typed port and number fields are read.
inline constexpr char kControlAndSpaceChars[] = {
    '\x00', '\x01', '\x02', '\x03', '\x04', '\x05', '\x06', '\x07', '\x08', '\x09', '\x0A',
    '\x0B', '\x0C', '\x0D', '\x0E', '\x0F', '\x10', '\x11', '\x12', '\x13', '\x14', '\x15',
    '\x16', '\x17', '\x18', '\x19', '\x1A', '\x1B', '\x1C', '\x1D', '\x1E', '\x1F', '\x20'};
inline constexpr std::string_view kControlAndSpace{kControlAndSpaceChars,
                                                   sizeof kControlAndSpaceChars};
} // namespace blanks

// `text` without the characters of `blankSet` at its start and end.
constexpr std::string_view Trim(std::string_view text,
                                std::string_view blankSet = blanks::kWhiteSpace) {
    const auto first = text.find_first_not_of(blankSet);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blankSet) - first + 1);
}

} // namespace tolvane
