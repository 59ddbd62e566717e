#pragma once
// A module is told apart from the others by its IP and its MAC. A write that changes either by
// accident (a parameter file without [Net] brings defaults) leaves two modules that look alike
// on the network; these are the texts that make such a change visible before it is made.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "protocol/module_params.h"
#include "protocol/search_diagnosis.h"
#include "settings/settings_fields.h"

namespace tolvane {

struct IdentityChange {
    QString field;       // as the settings tab labels it: "模块地址", "Mac地址"
    QString moduleValue; // what the module holds now
    QString newValue;    // what the write would store
    // Other modules of the last search that already hold newValue: "192.168.0.7（MAC …）".
    QStringList heldBy;
};

// What a write of `fields` over the module's block `current` would change of its identity: the
// MAC always; the IP only when `ipFromFile`, since typing a new address is how a user moves a
// module on purpose. A field that does not convert is left to the write's own message. Each
// change names the modules of `lastSearch` that already hold the new value.
std::vector<IdentityChange> IdentityChanges(const ModuleParams &current,
                                            const SettingsFields &fields, bool ipFromFile,
                                            const std::vector<FoundModule> &lastSearch = {});

// The question before such a write (asked with 否 as the default).
QString IdentityQuestion(const std::vector<IdentityChange> &changes);

// After a load that gave the network fields their defaults: "模块地址将改为 …" for each identity
// field whose value differs from the shown module's (both when no module is shown).
QStringList DefaultedIdentityNotes(const std::optional<ModuleParams> &current,
                                   const SettingsFields &fields);

} // namespace tolvane
