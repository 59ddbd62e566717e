// The command-table file and the picker's command list file, both INI, read from memory.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fuzz_input.h"

#include "command_table/command_file.h"
#include "command_table/command_list_file.h"
#include "command_table/command_row.h"

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::optional<std::string_view> text = fuzz::FileText(data, size);
    if (!text)
        return 0;
    const std::string_view bytes = *text;
    CommandTable table;
    Cmd_Read_from_text(table, bytes);
    (void)CommandListFromText(bytes);
    return 0;
}
