#pragma once
// The firmware sizes every front end goes by: the block sizes the bootloader is offered, the
// largest bootloader image and the largest image written or read back.
#include <array>
#include <cstdint>

namespace tolvane::iap {

// Each divides 1 KB, so a whole-KB image is a whole number of blocks.
inline constexpr std::array<std::uint16_t, 5> kBlockSizes = {64, 128, 256, 512, 1024};
inline constexpr std::uint16_t kDefaultBlockSize = 512;
// WriteBL: the bootloader area holds at most 20 KB.
inline constexpr std::uint32_t kBootloaderLimitKb = 20;
// The largest image written or read back, in KB.
inline constexpr std::uint32_t kMaxImageKb = 1024;

} // namespace tolvane::iap
