#pragma once
// The picker's list of ready-made register definitions, "CList.ini": sections "1" to "101",
// each with Slave_Type, Reg_Name, Reg_Address, Reg_Type and Reg_Notes. Only ever read.
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

struct CommandListEntry {
    std::string slaveType; // "从站型号"
    std::string name;      // "寄存器名称"
    std::string regAddress;
    std::string regType;
    std::string notes; // "说明"

    bool operator==(const CommandListEntry &) const = default;
};

// The entries from section "1" on, up to "101", stopping at the first section without a
// non-blank Slave_Type. Missing keys read as "", "", "0", "只读", "". A missing file gives none.
std::vector<CommandListEntry> Load_Command_List(const std::string &ListFile);

// The same entries from the file's bytes already in memory.
std::vector<CommandListEntry> CommandListFromText(std::string_view bytes);

} // namespace tolvane
