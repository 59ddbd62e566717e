#pragma once
// How a value typed or read from outside is quoted in a message: between “ and ”, at most
// kQuoteMaxChars characters (then "…"), control characters escaped. A NUL would otherwise cut
// the message where it stands, and an eight-megabyte line would be echoed whole.
#include <string>
#include <string_view>

namespace tolvane {

constexpr std::size_t kQuoteMaxChars = 80;

std::string QuoteValue(std::string_view value);

} // namespace tolvane
