// The command-table file and the picker's command list file, both INI, read from memory.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "commands/command_file.h"
#include "commands/command_list_file.h"
#include "commands/command_row.h"

using namespace tolvane;

namespace {
// Far beyond a 101-row table; larger inputs only slow the search down.
constexpr std::size_t kMaxInput = 64 * 1024;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size > kMaxInput)
        return 0;
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    CommandTable table;
    Cmd_Read_from_text(table, bytes);
    (void)CommandListFromText(bytes);
    return 0;
}
