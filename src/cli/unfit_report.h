#pragma once
// How the command line names values the module would hold by their low bits (a port above
// 65535, a slave address above 255, an address part above 255): the refusal (exit 2) and, with
// --wrap, one warning per value. No Qt, so the plan check shares it.
#include <string>
#include <vector>

#include "command_table/table_transfer.h"
#include "settings/parameter_view.h"

namespace tolvane::cli {

// A value named as the command line names it: a field ("edtLocal_Port1") or a table's cell,
// after a place where one is needed ("计划第 3 行：").
struct NamedWrap {
    std::string what;
    WrappedValue value;
};
std::vector<NamedWrap> Named(const std::vector<UnfitValue> &unfit, const std::string &where = {});
std::vector<NamedWrap> Named(const std::vector<UnfitCell> &unfit, const std::string &where = {});

// Lists each value, what it would become and its range; says nothing was sent and how to write
// them all the same.
std::string UnfitRefusal(const std::vector<NamedWrap> &values);
// "警告：edtLocal_Port1 “70000” 超出范围 0–65535，模块将存为 4464。"
std::string UnfitWarning(const NamedWrap &value);

} // namespace tolvane::cli
