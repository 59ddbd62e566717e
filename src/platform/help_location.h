#pragma once

#include <QString>

namespace tolvane {

// Where the help document of the program in `programDir` is: in a build tree the "help" folder
// beside the program, once installed <prefix>/share/tolvane-config/help; the file is index.html.
// Returns the first of those that holds a readable file, or an empty string.
QString FindHelpDocument(const QString &programDir);

} // namespace tolvane
