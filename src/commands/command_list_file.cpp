/*
 * Reads a list of commands from an INI file whose sections are named "1", "2", … up to 101, and
 * stops at the first section that has no Slave_Type. Fields that are missing fall back to empty
 * text, to address "0", or to kTypeReadOnly for the register type.
 */
#include "command_list_file.h"

#include "commands/command_row.h"
#include "paramfile/ini_file.h"

namespace tolvane {

namespace {
constexpr int kLastSection = 101;
}

std::vector<CommandListEntry> Load_Command_List(const std::string &ListFile) {
    std::vector<CommandListEntry> entries;
    for (int k = 1; k <= kLastSection; ++k) {
        const std::string section = std::to_string(k);
        std::string slaveType = IniReadString(ListFile, section, "Slave_Type", "");
        if (slaveType.empty())
            break;
        entries.push_back({std::move(slaveType), IniReadString(ListFile, section, "Reg_Name", ""),
                           IniReadString(ListFile, section, "Reg_Address", "0"),
                           IniReadString(ListFile, section, "Reg_Type", kTypeReadOnly),
                           IniReadString(ListFile, section, "Reg_Notes", "")});
    }
    return entries;
}

} // namespace tolvane
