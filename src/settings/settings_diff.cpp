#include "settings/settings_diff.h"

#include "settings/parameter_view.h"

namespace tolvane {

namespace {

std::string Shown(const std::string &value) {
    return value.empty() ? "（空）" : value;
}

} // namespace

std::vector<FieldChange> ChangedFields(const SettingsFields &before, const SettingsFields &after) {
    std::vector<FieldChange> changes;
    for (const FieldInfo &field : SettingsFieldTable()) {
        // The hidden address the module answered a search to: every write sends the broadcast
        // address there and the module sets it again itself; it is no setting of the user's.
        if (field.name == "UDP_RemoteIP")
            continue;
        std::string a = FieldDisplayText(before, field);
        std::string b = FieldDisplayText(after, field);
        if (a != b)
            changes.push_back({field.name, std::move(a), std::move(b)});
    }
    return changes;
}

SettingsFields FieldsAfterWrite(const ModuleParams &current, const SettingsFields &fields) {
    SettingsFields after = fields;
    ShowModuleParams(BuildModuleParams(current, fields), after);
    return after;
}

std::string ChangeLine(const FieldChange &change) {
    return change.name + ": " + Shown(change.before) + " → " + Shown(change.after);
}

} // namespace tolvane
