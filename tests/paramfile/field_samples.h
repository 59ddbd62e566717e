/*
 * Builds one SettingsFields whose port values differ between port 1 and port 2 by a suffix, marks
 * the fields a load is expected to leave alone, and compares two SettingsFields member by member.
 * Tests save DistinctFields, apply MarkUnloadedFields to both the struct they load into and the
 * expected copy, then call ExpectSameFields. Each EXPECT_EQ message names the field, and port
 * fields also the port, so one call reports every mismatch instead of stopping at the first.
 */
#pragma once
// Settings used by the parameter-file tests, and a field-by-field comparison that names the
// field that differs.
#include "settings/settings_fields.h"

#include <gtest/gtest.h>

namespace tolvane::test {

// Every saved value differs from the others and from its default, so a value that lands in
// the wrong field or under the wrong key shows.
inline SettingsFields DistinctFields() {
    SettingsFields f;
    f.edtModule_IP = "10.1.1.1";
    f.edtModule_Subnet = "255.255.0.0";
    f.edtModule_MAC = "0A-0B-0C-0D-0E-0F";
    f.edtModule_GateWay = "10.1.1.254";
    f.edtModule_DNS1 = "8.8.8.8";
    f.edtModule_DNS2 = "9.9.9.9";
    f.chk_DHCP_EN = true;
    // Each row holds one port's combo-box indices in the order baud rate, parity, data bits, stop
    // bits, WK and connection type.
    const int lists[2][6] = {{5, 2, 1, 3, 9, 0}, {11, 1, 1, 2, 4, 1}};
    for (int p = 0; p < 2; ++p) {
        PortFields &port = f.ports[p];
        // n is "1" or "2", so "50" + n gives "501" for port 1 and "502" for port 2.
        const std::string n = std::to_string(p + 1);
        // Non-ASCII text here and in other fields checks that a save and a load keep multibyte
        // characters.
        port.edtUart_UID = "只读" + n;
        port.cbbBandRate = lists[p][0];
        port.cbbParity = lists[p][1];
        port.cbbData_bits = lists[p][2];
        port.cbbStop_bits = lists[p][3];
        port.cbbWK = lists[p][4];
        port.edtDesc_IP = "172.16.0." + n;
        port.edtDesc_Port = "50" + n;
        port.edtLocal_Port = "60" + n;
        port.cbbConnType = lists[p][5];
        port.edtRack = "读写" + n;
        port.edtSlot = "3" + n;
        port.edtDB_Number = "4" + n;
        port.edtDB_Start = "7" + n;
        port.edtDB_Length = "8" + n;
        port.edtCmd_Count = "9" + n;
        port.edtS7_Interval = "温度寄存器" + n;
        port.edtDelaytime = "delay" + n;
    }
    // Version and remote IP are set although a load must keep them; the expected copy gets them
    // overwritten by MarkUnloadedFields.
    f.edtModule_Version = "V1.23";
    f.UDP_RemoteIP = "192.168.9.9";
    return f;
}

// Values a load must never touch.
inline void MarkUnloadedFields(SettingsFields &f) {
    // Marked in both the target of a load and the expected copy, these values compare equal only
    // if the load leaves them.
    f.edtModule_Version = "version kept";
    f.UDP_RemoteIP = "remote kept";
    for (PortFields &port : f.ports) {
        port.edtDelaytime = "delay kept";
        port.edtCmd_Count = "count kept";
    }
}

inline void ExpectSamePort(const PortFields &a, const PortFields &b, const std::string &where) {
// The macro pastes the field name into the message and is undefined afterwards, so
// ExpectSameFields can define its own version without the port label.
#define TOLVANE_EXPECT_FIELD(name) EXPECT_EQ(a.name, b.name) << where << " " #name
    TOLVANE_EXPECT_FIELD(edtUart_UID);
    TOLVANE_EXPECT_FIELD(cbbBandRate);
    TOLVANE_EXPECT_FIELD(cbbParity);
    TOLVANE_EXPECT_FIELD(cbbData_bits);
    TOLVANE_EXPECT_FIELD(cbbStop_bits);
    TOLVANE_EXPECT_FIELD(cbbWK);
    TOLVANE_EXPECT_FIELD(edtDesc_IP);
    TOLVANE_EXPECT_FIELD(edtDesc_Port);
    TOLVANE_EXPECT_FIELD(edtLocal_Port);
    TOLVANE_EXPECT_FIELD(edtDelaytime);
    TOLVANE_EXPECT_FIELD(cbbConnType);
    TOLVANE_EXPECT_FIELD(edtRack);
    TOLVANE_EXPECT_FIELD(edtSlot);
    TOLVANE_EXPECT_FIELD(edtDB_Number);
    TOLVANE_EXPECT_FIELD(edtS7_Interval);
    TOLVANE_EXPECT_FIELD(edtDB_Start);
    TOLVANE_EXPECT_FIELD(edtDB_Length);
    TOLVANE_EXPECT_FIELD(edtCmd_Count);
#undef TOLVANE_EXPECT_FIELD
}

inline void ExpectSameFields(const SettingsFields &a, const SettingsFields &b) {
#define TOLVANE_EXPECT_FIELD(name) EXPECT_EQ(a.name, b.name) << #name
    TOLVANE_EXPECT_FIELD(edtModule_IP);
    TOLVANE_EXPECT_FIELD(edtModule_Subnet);
    TOLVANE_EXPECT_FIELD(edtModule_MAC);
    TOLVANE_EXPECT_FIELD(edtModule_GateWay);
    TOLVANE_EXPECT_FIELD(edtModule_DNS1);
    TOLVANE_EXPECT_FIELD(edtModule_DNS2);
    TOLVANE_EXPECT_FIELD(chk_DHCP_EN);
    TOLVANE_EXPECT_FIELD(edtModule_Version);
    TOLVANE_EXPECT_FIELD(UDP_RemoteIP);
    // DistinctFields does not set port2Visible or dbRangeVisible, so callers set them alike on
    // both sides.
    TOLVANE_EXPECT_FIELD(port2Visible);
    TOLVANE_EXPECT_FIELD(dbRangeVisible);
#undef TOLVANE_EXPECT_FIELD
    ExpectSamePort(a.ports[0], b.ports[0], "port 1");
    ExpectSamePort(a.ports[1], b.ports[1], "port 2");
}

} // namespace tolvane::test
