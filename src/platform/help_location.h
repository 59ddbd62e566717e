#pragma once

#include <QString>

namespace tolvane {

// The help document's file name within its folder.
inline constexpr char kHelpDocumentName[] = "index.html";

// Where the help document of the program in `programDir` is: in a build tree the "help" folder
// beside the program, once installed <prefix>/share/tolvane-config/help. Returns the first of
// those that holds a readable file, or an empty string.
QString FindHelpDocument(const QString &programDir);

} // namespace tolvane
