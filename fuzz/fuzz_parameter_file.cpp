// The parameter file load (*.Par) from memory, with the INI document it reads through. A parsed
// document must give back the file byte for byte: that is what lets a save change only its keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "fuzz_input.h"

#include "protocol/module_params.h"
#include "paramfile/ini_document.h"
#include "paramfile/parameter_file.h"
#include "settings/settings_fields.h"

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::optional<std::string_view> text = fuzz::FileText(data, size);
    if (!text)
        return 0;
    const std::string_view bytes = *text;

    if (ini::Document::Parse(bytes).Serialize() != bytes)
        std::abort();

    SettingsFields fields;
    try {
        LoadParameterText(bytes, fields);
    } catch (const Failure &) {
        // A DHCP value that is no boolean: reported to the user.
    }
    for (const FieldInfo &field : SettingsFieldTable())
        (void)FieldDisplayText(fields, field);
    return 0;
}
