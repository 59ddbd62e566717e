#pragma once
// How large a firmware image may be, one rule for the command line and the upgrade window.
// Both check a file's size before they read it, so that a wrong choice (a disk image, a video)
// is refused at once instead of being read whole.
#include <cstdint>
#include <optional>
#include <string>

#include "bootloader/iap_limits.h"
#include "problem/problem.h"

namespace tolvane::iap {

// Why an image of `bytes` bytes in `fileName` cannot be written (InvalidInput, in the user's
// words); nothing when its size is fine. `bootloader`: it is to be written as the bootloader.
std::optional<Problem> ImageSizeProblem(const std::string &fileName, std::uint64_t bytes,
                                        bool bootloader);

} // namespace tolvane::iap
