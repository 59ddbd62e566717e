#pragma once
// Moves values between a module's block and the settings fields.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "protocol/module_params.h"
#include "protocol/stored_number.h"
#include "settings/settings_fields.h"
#include "problem/problem.h"

namespace tolvane {

// Fills every field from the record by its layout and sets the port-2 visibility.
// Returns false, leaving the fields untouched, when the record's version has no layout.
bool ShowModuleParams(const ModuleParams &record, SettingsFields &fields);

// A field whose text converts but does not fit the bytes it goes into: a number outside its
// 8 or 16 bits, an address part above 255, a MAC part above FF. The module would hold the low
// bits, which the write stores only once the user has agreed (window) or asked (--wrap).
struct UnfitValue {
    const FieldInfo *field;
    WrappedValue value;
};

// Builds the write block from a copy of the shown block and the fields; each number keeps its
// low bits. Throws a Failure: Incomplete for a blank required field and for a new MAC that is
// not one station's (NotUnicastReason), InvalidInput (naming the field and its text) for a
// text that does not convert. The shown block must have a layout.
ModuleParams BuildModuleParams(const ModuleParams &current, const SettingsFields &fields);

// The fields a write of `fields` over `current` would store other than typed, in the order of
// the tab; each field once. Throws as BuildModuleParams does, so what a write refuses is said
// before anything is asked about.
std::vector<UnfitValue> UnfitValues(const ModuleParams &current, const SettingsFields &fields);

// Empties the texts and list choices; keeps the DHCP box, UDP_RemoteIP and port-2 visibility.
void ClearParameterView(SettingsFields &fields);

// Why a module of this version cannot be shown or written.
std::string NoLayoutMessage(std::uint16_t version);

} // namespace tolvane
