/*
 * Finds the address fields whose text parses but has a part outside 0 to 255. For each one it
 * pairs the typed text with the text produced by passing it through TextToIp and then IpToText. A
 * text that TextToIp rejects with a Failure is skipped.
 */
#include "settings/wrapped_addresses.h"

#include "protocol/module_params.h"

namespace tolvane {

namespace {

// The settings fields that hold an IPv4 address.
bool IsAddressField(const std::string &name) {
    // Seven names: the five network addresses plus each port's destination IP.
    return name == "edtModule_IP" || name == "edtModule_Subnet" || name == "edtModule_GateWay" ||
           name == "edtModule_DNS1" || name == "edtModule_DNS2" || name == "edtDesc_IP1" ||
           name == "edtDesc_IP2";
}

} // namespace

std::vector<WrappedAddress> WrappedAddresses(const SettingsFields &fields) {
    std::vector<WrappedAddress> wrapped;
    for (const FieldInfo &field : SettingsFieldTable()) {
        if (field.kind != FieldInfo::Kind::Edit || !IsAddressField(field.name))
            continue;
        const std::string &text = *EditText(fields, field.name);
        if (IpPartsInRange(text))
            continue;
        try {
            wrapped.push_back({&field, text, IpToText(TextToIp(text))});
        } catch (const Failure &) {
            // Not an address at all.
        }
    }
    return wrapped;
}

} // namespace tolvane
