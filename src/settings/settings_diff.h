#pragma once
// Which settings fields differ between two sets of values, by the names `show` prints: the
// preview of a write and the comparison of parameter files.
#include <string>
#include <vector>

#include "protocol/module_params.h"
#include "settings/settings_fields.h"

namespace tolvane {

struct FieldChange {
    std::string name; // the field's name, e.g. "edtDesc_IP1"
    std::string before;
    std::string after;
};

// The fields whose shown text differs, in the order of the settings tab; UDP_RemoteIP, which
// the module sets itself, is left out.
std::vector<FieldChange> ChangedFields(const SettingsFields &before, const SettingsFields &after);

// What the module shows after a write of `fields` over its `current` block: the block the write
// would send, shown again, so the preview says what the module will hold (an address part
// above 255 as stored, a list choice the block cannot hold). Throws as BuildModuleParams does
// for what a write would refuse.
SettingsFields FieldsAfterWrite(const ModuleParams &current, const SettingsFields &fields);

// "NAME: old → new"; an empty value shows as "（空）" so that a cleared field is visible.
std::string ChangeLine(const FieldChange &change);

} // namespace tolvane
