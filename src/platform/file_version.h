#pragma once
#include <string>

namespace tolvane {

// "a.b.c.d" from the version note carried by an executable of ours; empty when the file is
// missing, not readable, not ELF, or carries no such note.
std::string FileVersionText(const std::string &path);

// The running executable's version text.
std::string OwnFileVersionText();

} // namespace tolvane
