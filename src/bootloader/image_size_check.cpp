/*
 * Checks a firmware image's byte count against two limits and returns the first one broken as an
 * InvalidInput problem worded for the user.
 */
#include "bootloader/image_size_check.h"

namespace tolvane::iap {

std::optional<Problem> ImageSizeProblem(const std::string &fileName, std::uint64_t bytes,
                                        bool bootloader) {
    if (bytes > std::uint64_t{kMaxImageKb} * 1024)
        return Problem{ProblemKind::InvalidInput, "文件错误! 映像文件 " + fileName + " 大于 " +
                                                      std::to_string(kMaxImageKb) + " KB。"};
    // The bootloader limit counts started kilobytes, so 1025 bytes count as 2 KB; the general
    // limit above compares exact bytes.
    if (bootloader && (bytes + 1023) / 1024 > kBootloaderLimitKb)
        return Problem{ProblemKind::InvalidInput,
                       "BL文件大小错误! 引导程序映像最大 " + std::to_string(kBootloaderLimitKb) +
                           " KB，" + fileName + " 有 " + std::to_string(bytes) + " 字节。"};
    return std::nullopt;
}

} // namespace tolvane::iap
