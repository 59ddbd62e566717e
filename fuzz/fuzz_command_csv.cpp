// The CSV import of a command table. A table that imported must come back unchanged from its
// own export: the export is what users edit in a spreadsheet and import again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "commands/command_csv.h"
#include "commands/command_row.h"

using namespace tolvane;

namespace {
// Far beyond a 101-row table; larger inputs only slow the search down.
constexpr std::size_t kMaxInput = 64 * 1024;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size > kMaxInput)
        return 0;
    const std::string_view csv(reinterpret_cast<const char *>(data), size);
    CommandTable table;
    try {
        table = CommandTableFromCsv(csv);
    } catch (const CsvError &) {
        return 0;
    }
    if (CommandTableFromCsv(CommandTableToCsv(table)) != table)
        std::abort();
    return 0;
}
