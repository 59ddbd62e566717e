#pragma once
// The questions before a write or an upload that would store numbers other than typed (the
// module keeps their low bits): each value, what the module would hold and the range it holds.
#include <QString>
#include <vector>

#include "command_table/table_transfer.h"
#include "settings/parameter_view.h"

namespace tolvane {

// Before a parameter write; asked with 否 as the default.
QString UnfitValuesQuestion(const std::vector<UnfitValue> &unfit);
// Before a command table upload; asked with 否 as the default.
QString UnfitCellsQuestion(const std::vector<UnfitCell> &unfit);

} // namespace tolvane
