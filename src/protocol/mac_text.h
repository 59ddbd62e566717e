#pragma once
// The one parser of MAC address texts that name a module: six pairs of hexadecimal digits
// separated by "-" or ":" (either, even mixed), nothing else, e.g. "00-00-00-22-36-78". The
// settings field keeps its own conversion (TextToMac), which takes what the module's form has
// always taken.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tolvane {

using MacBytes = std::array<std::uint8_t, 6>;

std::optional<MacBytes> ParseMacText(std::string_view text);

} // namespace tolvane
