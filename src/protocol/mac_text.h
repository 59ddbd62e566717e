#pragma once
// The one parser of MAC address texts that name a module: six pairs of hexadecimal digits
// separated by "-" or ":" (either, even mixed), nothing else, e.g. "00-00-00-22-36-78". The
// settings field keeps its own conversion (TextToMac), which takes what the module's form has
// always taken.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

using MacBytes = std::array<std::uint8_t, 6>;

std::optional<MacBytes> ParseMacText(std::string_view text);

// Why `mac` cannot be a module's own address, else none. A module answers and is told apart by
// its MAC, so it must be one station's: an odd first byte is a group (multicast) address, all
// FF the broadcast address, all 0 no address at all.
std::optional<std::string> NotUnicastReason(const MacBytes &mac);

} // namespace tolvane
