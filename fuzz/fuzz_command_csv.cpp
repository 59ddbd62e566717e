// The CSV import of a command table. A table that imported must come back unchanged from its
// own export: the export is what users edit in a spreadsheet and import again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "fuzz_input.h"

#include "command_table/command_csv.h"
#include "command_table/command_row.h"

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::optional<std::string_view> text = fuzz::FileText(data, size);
    if (!text)
        return 0;
    const std::string_view csv = *text;
    CommandTable table;
    try {
        table = CommandTableFromCsv(csv);
    } catch (const Failure &) {
        return 0;
    }
    if (CommandTableFromCsv(CommandTableToCsv(table)) != table)
        std::abort();
    return 0;
}
