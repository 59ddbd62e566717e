#pragma once
// The upgrade options as the window lists them, turned into numbers, and the small rules that
// go with them.
#include <cstdint>
#include <optional>
#include <string>

namespace tolvane::iap {

constexpr std::uint32_t kDefaultStartAddress = 0x08005000; // the only address the window offers
constexpr std::uint32_t kConnectBaud = 115200;
constexpr std::uint32_t kBootloaderBaud = 9600;

// One of the block sizes the bootloader is offered (kBlockSizes, iap_limits.h).
bool IsOfferedBlockSize(std::uint32_t blockSize);

// "0x08005000" -> 0x08005000: the last eight characters of the trimmed text, hexadecimal.
// Throws std::invalid_argument with a readable text when they are not a hexadecimal number.
std::uint32_t StartAddressFromText(const std::string &text);

// A decimal number such as a block size ("512") or program length in KB ("10"). Throws
// std::invalid_argument with a readable text when the text is not a whole number (an empty
// list entry included).
std::uint32_t NumberFromText(const std::string &text);

// Read pacing: 64, 128 and 256-byte blocks ask every 150 ms, 512 every 200 ms, 1024 every
// 500 ms; with no block size chosen the interval stays as it is (nullopt).
std::optional<int> ReadPacingInterval(std::optional<std::uint16_t> blockSize);

// The read-back file name: ".bin" is appended unless the name already ends in ".bin" in any
// mix of upper and lower case.
std::string WithBinExtension(const std::string &fileName);

// ">>COM PORT: COM3, 115200, None,8,1"
std::string ComPortLine(const std::string &portName, std::uint32_t baud);

// Space and control characters (tabs, line ends) removed at both ends.
std::string Trimmed(const std::string &text);

} // namespace tolvane::iap
