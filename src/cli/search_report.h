#pragma once
// What `search` prints: one entry per answer with the local address that found it and the
// flags of the diagnosis, as text (today's three columns, flags after them), CSV or JSON, plus
// one line of advice per problem on stderr.
#include <QStringList>
#include <QTextStream>

#include "protocol/module_store.h"
#include "protocol/search_diagnosis.h"

namespace tolvane::cli {

enum class SearchFormat { Text, Csv, Json };

// The format of that name (the parser checked it); empty is the text format.
SearchFormat SearchFormatNamed(const QString &name);

// One line of advice per problem the diagnosis found (each problem once), as `search` prints
// them.
QStringList SearchAdvice(const std::vector<FoundModule> &found,
                         const std::vector<SearchFlags> &flags);

void PrintSearchReport(const ModuleStore &modules, SearchFormat format, QTextStream &out,
                       QTextStream &err);

} // namespace tolvane::cli
