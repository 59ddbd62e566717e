// One hand-written 210-byte block with literal offsets, shown and rebuilt. The offsets below are
// written out on purpose: a test that took them from the code could not catch a wrong one.
#include <gtest/gtest.h>

#include "settings/parameter_view.h"

using namespace tolvane;

namespace {

using Patch = std::pair<std::size_t, std::vector<std::uint8_t>>;

// Early layout (version 30), a distinct value in every field the window shows.
const std::vector<Patch> kEarlyBlock = {
    {2, {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}},          // MAC
    {8, {10, 1, 2, 3}},                                 // IP
    {12, {255, 255, 0, 0}},                             // subnet mask
    {16, {10, 1, 0, 254}},                              // gateway
    {20, {8, 8, 4, 4}},                                 // DNS 1
    {24, {9, 9, 9, 9}},                                 // DNS 2
    {30, {10, 1, 2, 200}},                              // entry 0: configuration socket's remote IP
    {38, {4, 2, 10, 1, 2, 50, 0xF6, 0x01, 0x90, 0x1F}}, // entry 1: port 1, 4-TCP_Server
    {68, {2, 3, 10, 1, 2, 60, 0xD2, 0x04, 0xE1, 0x10}}, // entry 4: port 2, 2-TCP_Client
    {114, {7, 7, 1, 0, 3, 20}},                         // serial 1
    {120, {9, 3, 2, 1, 0, 5}},                          // serial 2
    {127, {1}},                                         // DHCP on
    {128, {30, 0}},                                     // version 30
    {162, {1, 2}},                                      // S7 entry 1: rack, slot
    {168, {0x00, 0x02}},                                // connection type OP
    {170, {250, 0, 11, 0, 12, 0, 13, 0}},               // cycle, DB number, start, length
    {181, {5}},                                         // command count
    {188, {3, 4}},                                      // S7 entry 2: rack, slot
    {194, {0x00, 0x03}},                                // PG BASIC
    {196, {0xF4, 0x01, 21, 0, 22, 0, 23, 0}},
    {207, {6}},
};

ModuleParams Build(const std::vector<Patch> &patches) {
    ModuleParams b{};
    for (const auto &[offset, bytes] : patches)
        for (std::size_t i = 0; i < bytes.size(); ++i)
            b.bytes[offset + i] = bytes[i];
    return b;
}

} // namespace

TEST(LiteralBlock, EveryShownFieldComesFromItsOffset) {
    SettingsFields f;
    ClearParameterView(f);
    ASSERT_TRUE(ShowModuleParams(Build(kEarlyBlock), f));
    EXPECT_EQ(f.edtModule_MAC, "02-11-22-33-44-55");
    EXPECT_EQ(f.edtModule_IP, "10.1.2.3");
    EXPECT_EQ(f.edtModule_Subnet, "255.255.0.0");
    EXPECT_EQ(f.edtModule_GateWay, "10.1.0.254");
    EXPECT_EQ(f.edtModule_DNS1, "8.8.4.4");
    EXPECT_EQ(f.edtModule_DNS2, "9.9.9.9");
    EXPECT_EQ(f.UDP_RemoteIP, "10.1.2.200");
    EXPECT_TRUE(f.chk_DHCP_EN);
    EXPECT_EQ(f.edtModule_Version, "V30");

    const PortFields &p1 = f.ports[0];
    EXPECT_EQ(p1.cbbWK, 4);
    EXPECT_EQ(p1.edtDesc_IP, "10.1.2.50");
    EXPECT_EQ(p1.edtLocal_Port, "502");
    EXPECT_EQ(p1.edtDesc_Port, "8080");
    EXPECT_EQ(p1.edtUart_UID, "7");
    EXPECT_EQ(p1.cbbBandRate, 7);
    EXPECT_EQ(p1.cbbParity, 1);
    EXPECT_EQ(p1.cbbData_bits, 0);
    EXPECT_EQ(p1.cbbStop_bits, 3);
    EXPECT_EQ(p1.edtDelaytime, "20");
    EXPECT_EQ(p1.edtRack, "1");
    EXPECT_EQ(p1.edtSlot, "2");
    EXPECT_EQ(p1.cbbConnType, 1);
    EXPECT_EQ(p1.edtS7_Interval, "250");
    EXPECT_EQ(p1.edtDB_Number, "11");
    EXPECT_EQ(p1.edtDB_Start, "12");
    EXPECT_EQ(p1.edtDB_Length, "13");
    EXPECT_EQ(p1.edtCmd_Count, "5");

    const PortFields &p2 = f.ports[1];
    EXPECT_EQ(p2.cbbWK, 2);
    EXPECT_EQ(p2.edtDesc_IP, "10.1.2.60");
    EXPECT_EQ(p2.edtLocal_Port, "1234");
    EXPECT_EQ(p2.edtDesc_Port, "4321");
    EXPECT_EQ(p2.edtUart_UID, "9");
    EXPECT_EQ(p2.cbbBandRate, 3);
    EXPECT_EQ(p2.cbbParity, 2);
    EXPECT_EQ(p2.cbbData_bits, 1);
    EXPECT_EQ(p2.cbbStop_bits, 0);
    EXPECT_EQ(p2.edtDelaytime, "5");
    EXPECT_EQ(p2.edtRack, "3");
    EXPECT_EQ(p2.edtSlot, "4");
    EXPECT_EQ(p2.cbbConnType, 2);
    EXPECT_EQ(p2.edtS7_Interval, "500");
    EXPECT_EQ(p2.edtDB_Number, "21");
    EXPECT_EQ(p2.edtDB_Start, "22");
    EXPECT_EQ(p2.edtDB_Length, "23");
    EXPECT_EQ(p2.edtCmd_Count, "6");
}

TEST(LiteralBlock, ChangedFieldsLandAtTheirOffsets) {
    const ModuleParams shown = Build(kEarlyBlock);
    SettingsFields f;
    ClearParameterView(f);
    ASSERT_TRUE(ShowModuleParams(shown, f));
    f.edtModule_IP = "10.1.2.4";
    f.edtModule_Subnet = "255.255.255.0";
    f.edtModule_GateWay = "10.1.2.1";
    f.edtModule_DNS1 = "1.1.1.1";
    f.edtModule_DNS2 = "1.0.0.1";
    f.edtModule_MAC = "0a-bc-00-00-00-01";
    f.chk_DHCP_EN = false;
    f.ports[0].edtDesc_Port = "258";
    f.ports[1].edtCmd_Count = "9";
    const ModuleParams b = BuildModuleParams(shown, f);
    const auto at = [&](std::size_t offset, std::size_t n) {
        return std::vector<std::uint8_t>(b.bytes.begin() + offset, b.bytes.begin() + offset + n);
    };
    EXPECT_EQ(at(2, 6), (std::vector<std::uint8_t>{0x0A, 0xBC, 0, 0, 0, 1}));
    EXPECT_EQ(at(8, 4), (std::vector<std::uint8_t>{10, 1, 2, 4}));
    EXPECT_EQ(at(12, 4), (std::vector<std::uint8_t>{255, 255, 255, 0}));
    EXPECT_EQ(at(16, 4), (std::vector<std::uint8_t>{10, 1, 2, 1}));
    EXPECT_EQ(at(20, 4), (std::vector<std::uint8_t>{1, 1, 1, 1}));
    EXPECT_EQ(at(24, 4), (std::vector<std::uint8_t>{1, 0, 0, 1}));
    EXPECT_EQ(b.bytes[127], 0);
    EXPECT_EQ(at(128, 2), (std::vector<std::uint8_t>{30, 0}));
    // Configuration socket, entry 0: mode 3, channel 0, 255.255.255.255, 1501, 10006.
    EXPECT_EQ(at(28, 10),
              (std::vector<std::uint8_t>{3, 0, 255, 255, 255, 255, 0xDD, 0x05, 0x16, 0x27}));
    // Port 1's target port 258 little-endian in entry 1, copied into 2 and 3 (a server mode).
    EXPECT_EQ(at(46, 2), (std::vector<std::uint8_t>{0x02, 0x01}));
    EXPECT_EQ(at(48, 10), at(38, 10));
    EXPECT_EQ(at(58, 10), at(38, 10));
    EXPECT_EQ(b.bytes[207], 9);
    EXPECT_EQ(b.bytes[181], 5);
}
