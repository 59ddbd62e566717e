#pragma once
// Address fields with a part above 255: the module keeps only the low 8 bits of each part, so
// what it stores differs from what was typed. The command line warns, the window asks.
#include <string>
#include <vector>

#include "settings/settings_fields.h"

namespace tolvane {

struct WrappedAddress {
    const FieldInfo *field; // the address field
    std::string typed;      // its text
    std::string stored;     // the address the module will store
};

// The address fields whose text has a part outside 0 to 255, in the order of the tab. A text
// that is no address at all is left to the write, which reports it.
std::vector<WrappedAddress> WrappedAddresses(const SettingsFields &fields);

} // namespace tolvane
