/*
 * Computes what an unsigned field of `bits` bits keeps of a value and whether that equals the
 * value, and gives that field's range as text.
 */
#include "protocol/stored_number.h"

namespace tolvane {

StoredNumber StoreInBits(std::int64_t value, int bits) {
    const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
    const auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) & mask);
    return {low, value >= 0 && static_cast<std::uint64_t>(value) <= mask};
}

std::string BitsRange(int bits) {
    return "0–" + std::to_string((std::uint64_t{1} << bits) - 1);
}

} // namespace tolvane
