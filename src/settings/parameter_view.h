#pragma once
// Moves values between a module's block and the settings fields.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "protocol/module_params.h"
#include "settings/settings_fields.h"
#include "problem/problem.h"

namespace tolvane {

// Fills every field from the record by its layout and sets the port-2 visibility.
// Returns false, leaving the fields untouched, when the record's version has no layout.
bool ShowModuleParams(const ModuleParams &record, SettingsFields &fields);

// Builds the write block from a copy of the shown block and the fields. Throws
// a Failure: Incomplete for a blank required field, InvalidInput (naming the field and its
// text) for a text that does not convert. The shown block must have a layout.
ModuleParams BuildModuleParams(const ModuleParams &current, const SettingsFields &fields);

// Empties the texts and list choices; keeps the DHCP box, UDP_RemoteIP and port-2 visibility.
void ClearParameterView(SettingsFields &fields);

// Why a module of this version cannot be shown or written.
std::string NoLayoutMessage(std::uint16_t version);

} // namespace tolvane
