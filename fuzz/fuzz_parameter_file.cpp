// The parameter file load (*.Par) from memory, with the INI document it reads through. A parsed
// document must give back the file byte for byte: that is what lets a save change only its keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "link/module_params.h"
#include "paramfile/ini_document.h"
#include "paramfile/parameter_file.h"
#include "view/settings_fields.h"

using namespace tolvane;

namespace {
// Far beyond any parameter file; larger inputs only slow the search down.
constexpr std::size_t kMaxInput = 64 * 1024;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size > kMaxInput)
        return 0;
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);

    if (ini::Document::Parse(bytes).Serialize() != bytes)
        std::abort();

    SettingsFields fields;
    try {
        LoadParameterText(bytes, fields);
    } catch (const ConversionError &) {
        // A DHCP value that is no boolean: reported to the user.
    }
    for (const FieldInfo &field : SettingsFieldTable())
        (void)FieldDisplayText(fields, field);
    return 0;
}
