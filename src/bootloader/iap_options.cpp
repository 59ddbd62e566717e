/*
 * Turns option texts into numbers after trimming them. On bad input it throws a
 * std::invalid_argument built by NotANumber, which quotes the original untrimmed text. The
 * remaining functions are the small rules that go with the options: offered block sizes, read
 * pacing, the .bin name and the port line for the log.
 */
#include "bootloader/iap_options.h"

#include "bootloader/iap_limits.h"
#include "protocol/trim.h"

#include <algorithm>

#include <cctype>
#include <stdexcept>

namespace tolvane::iap {

namespace {

std::invalid_argument NotANumber(const std::string &text) {
    return std::invalid_argument("\"" + text + "\" 不是有效的数字");
}

} // namespace

bool IsOfferedBlockSize(std::uint32_t blockSize) {
    return std::find(kBlockSizes.begin(), kBlockSizes.end(), blockSize) != kBlockSizes.end();
}

std::string Trimmed(const std::string &text) {
    return std::string(Trim(text, blanks::kControlAndSpace));
}

std::uint32_t StartAddressFromText(const std::string &text) {
    const std::string trimmed = Trimmed(text);
    // Only the last eight characters count, so "0x08005000" becomes "08005000" and the prefix is
    // dropped unchecked. Eight hex digits always fit in 32 bits.
    const std::string digits = trimmed.size() > 8 ? trimmed.substr(trimmed.size() - 8) : trimmed;
    if (digits.empty())
        throw NotANumber(text);
    std::uint32_t value = 0;
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            throw NotANumber(text);
        // 'a' and 'A' both give 10, and 'f' gives 15.
        const int digit = std::isdigit(static_cast<unsigned char>(c))
                              ? c - '0'
                              : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

std::uint32_t NumberFromText(const std::string &text) {
    const std::string trimmed = Trimmed(text);
    // Nine digits at most: 999999999 still fits in 32 bits, while ten digits could exceed it.
    if (trimmed.empty() || trimmed.size() > 9)
        throw NotANumber(text);
    std::uint32_t value = 0;
    for (char c : trimmed) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            throw NotANumber(text);
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value;
}

std::optional<int> ReadPacingInterval(std::optional<std::uint16_t> blockSize) {
    if (!blockSize)
        return std::nullopt;
    if (*blockSize <= 256)
        return 150;
    if (*blockSize == 512)
        return 200;
    // Every other size, including 1024 or an unoffered one such as 300, gets 500.
    return 500;
}

std::string WithBinExtension(const std::string &fileName) {
    // Names shorter than four characters always get ".bin" appended. "fw.Bin" is kept as it is,
    // while "a.bin.txt" becomes "a.bin.txt.bin".
    if (fileName.size() >= 4) {
        std::string tail = fileName.substr(fileName.size() - 4);
        for (char &c : tail)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (tail == ".BIN")
            return fileName;
    }
    return fileName + ".bin";
}

std::string ComPortLine(const std::string &portName, std::uint32_t baud) {
    return ">>COM PORT: " + portName + ", " + std::to_string(baud) + ", None,8,1";
}

} // namespace tolvane::iap
