#pragma once
// What `search` prints: one entry per answer with the local address that found it, the flags
// of the diagnosis and the answer's sender, as text (today's three columns, flags after them),
// CSV or JSON, plus one line of advice per problem on stderr.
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

// `dropped`: answers the endpoint had to drop during the search; said on stderr and, in JSON,
// in every object, since the list lacks them.
void PrintSearchReport(const ModuleStore &modules, quint64 dropped, SearchFormat format,
                       QTextStream &out, QTextStream &err);

} // namespace tolvane::cli
