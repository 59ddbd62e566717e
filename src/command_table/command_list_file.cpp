/*
 * Parses the register-definition list from INI text, collecting consecutive sections from "1"
 * upward. Unlike the command table, numbering starts at "1", not "0".
 */
#include "command_list_file.h"

#include "command_table/command_row.h"
#include "paramfile/file_replace.h"
#include "paramfile/ini_document.h"
#include "paramfile/ini_file.h"

namespace tolvane {

namespace {
constexpr int kLastSection = 101;
}

std::vector<CommandListEntry> Load_Command_List(const std::string &ListFile) {
    // An unreadable or missing file becomes empty text, so the list is empty.
    return CommandListFromText(ini::ReadFileBytes(ListFile).value_or(std::string()));
}

std::vector<CommandListEntry> CommandListFromText(std::string_view bytes) {
    // One parse of the file instead of one read per key.
    const ini::Document doc = ini::Document::Parse(bytes);
    std::vector<CommandListEntry> entries;
    for (int k = 1; k <= kLastSection; ++k) {
        const std::string section = std::to_string(k);
        std::string slaveType = IniReadString(doc, section, "Slave_Type", "");
        // The first section without Slave_Type ends the list; later sections after a gap are never
        // read.
        if (slaveType.empty())
            break;
        // Only Slave_Type decides presence; every other key falls back to its default.
        entries.push_back({std::move(slaveType), IniReadString(doc, section, "Reg_Name", ""),
                           IniReadString(doc, section, "Reg_Address", "0"),
                           IniReadString(doc, section, "Reg_Type", kTypeReadOnly),
                           IniReadString(doc, section, "Reg_Notes", "")});
    }
    return entries;
}

} // namespace tolvane
