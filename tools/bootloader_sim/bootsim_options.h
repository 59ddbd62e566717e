#pragma once
// tolvane-bootsim's command line, read into BootsimOptions.
#include <QStringList>
#include <variant>

#include "bootsim_server.h"

namespace tolvane::bootsim {

// The options that `args` (program name first) stand for, or a text naming the wrong one.
// `help` is set when --help was given; the text then holds the help.
std::variant<BootsimOptions, QString> ParseBootsimOptions(const QStringList &args, bool &help);

} // namespace tolvane::bootsim
