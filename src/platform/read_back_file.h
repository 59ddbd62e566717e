#pragma once
// Saving a firmware read-back: one rule for the command line and the upgrade window.
#include <QString>
#include <optional>

#include "bootloader/iap_frames.h"
#include "problem/problem.h"

namespace tolvane {

// Creates or replaces fileName with the whole image through a temporary file beside it, so a
// failed or interrupted save leaves any old file as it was. Returns why it failed (the file's
// name and the system's reason), or nothing when the file is complete.
std::optional<Problem> SaveReadBackFile(const QString &fileName, const iap::Bytes &image);

} // namespace tolvane
