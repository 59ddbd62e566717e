/*
 * Tests how a parameter block becomes window fields and back. ShowModuleParams reads the block
 * using the layout its version selects; it returns false for version 100 and leaves the fields as
 * they were. BuildModuleParams writes the fields over a copy of the shown block and throws Failure
 * for an empty required field or for text that cannot be converted. ClearParameterView empties the
 * fields. Fixture puts recognisable values where the view reads and noise everywhere else.
 */
#include <gtest/gtest.h>

#include <random>

#include "settings/parameter_view.h"

using namespace tolvane;

namespace {

// A block with noise everywhere and recognisable values where the window looks.
ModuleParams Fixture(std::uint16_t version) {
    ModuleParams b;
    // The seed depends on the version, so each version's noise is different but repeatable.
    std::mt19937 rng(version * 7 + 1);
    for (auto &byte : b.bytes)
        byte = static_cast<std::uint8_t>(rng());
    b.setU16(offs::Version, version);
    b.setIp(offs::Ip, {192, 168, 0, 3});
    b.setIp(offs::SubnetMask, {255, 255, 255, 0});
    const std::uint8_t mac[6] = {0x0A, 0xBC, 0, 0, 0, 1};
    for (int i = 0; i < 6; ++i)
        b.setU8(offs::Mac + i, mac[i]);
    b.setIp(offs::Gateway, {192, 168, 0, 1});
    b.setIp(offs::Dns1, {1, 2, 4, 8});
    b.setIp(offs::Dns2, {210, 2, 4, 8});
    // Any non-zero byte shows as DHCP on. Build writes it back as 1, as the check near the end of
    // the Build test confirms.
    b.setU8(offs::DhcpEnable, 7);
    for (int port = 1; port <= 2; ++port) {
        const std::size_t s = offs::serial(port);
        // Per port: port id, baud index 3, parity 1, data bits 0, stop bits 3, delay 20, which are
        // the values the Show test reads back for port 2.
        const std::uint8_t serial[6] = {static_cast<std::uint8_t>(port), 3, 1, 0, 3, 20};
        for (int i = 0; i < 6; ++i)
            b.setU8(s + i, serial[i]);
        const std::size_t o = offs::s7(port);
        b.setU8(o + offs::S7Rack, 0);
        b.setU8(o + offs::S7Slot, static_cast<std::uint8_t>(port));
        // 0x0201 shows as list index 1, and a built index 0 comes out as 0x0100. The list position
        // therefore follows the high byte minus one.
        b.setU16(o + offs::S7ConnType, 0x0201);
        b.setU16(o + offs::S7CycleMs, 100);
        b.setU16(o + offs::S7DbNumber, 10 * port);
        b.setU16(o + offs::S7DbStart, 5);
        // 0xFFFF must show as "65535", so the length is read as unsigned.
        b.setU16(o + offs::S7DbLength, 0xFFFF);
        b.setU8(o + offs::S7CmdCount, 12);
    }
    return b;
}

// The channel byte at o + 1 is left as noise, because Show does not display it.
void SetSocket(ModuleParams &b, int entry, std::uint8_t mode, std::array<std::uint8_t, 4> ip,
               std::uint16_t local, std::uint16_t remote) {
    const std::size_t o = offs::socket(entry);
    b.setU8(o, mode);
    b.setIp(o + 2, ip);
    b.setU16(o + 6, local);
    b.setU16(o + 8, remote);
}

} // namespace

TEST(Show, FillsFieldsFromTheLayoutOfEachVersion) {
    const struct {
        std::uint16_t version;
        int configEntry, port1Entry, port2Entry;
        bool port2VisibleAfter; // starting from hidden
    } rows[] = {
        {30, 0, 1, 4, false}, {60, 1, 4, 6, true}, {150, 1, 4, 6, false}, {101, 0, 1, 4, false}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.version);
        ModuleParams b = Fixture(r.version);
        b.setIp(offs::socket(r.configEntry) + 2, {127, 0, 0, 1});
        SetSocket(b, r.port1Entry, 4, {10, 0, 0, 5}, 1002, 102);
        // Mode 42 lies beyond the mode list, so the choice shows as -1. The remote port 65535
        // tests the top of the unsigned range.
        SetSocket(b, r.port2Entry, 42, {10, 0, 0, 6}, 1003, 65535);
        SettingsFields f;
        // Starting hidden means a true afterwards can only come from Show.
        f.port2Visible = false;
        ASSERT_TRUE(ShowModuleParams(b, f));
        EXPECT_EQ(f.edtModule_IP, "192.168.0.3");
        EXPECT_EQ(f.edtModule_MAC, "0A-BC-00-00-00-01");
        EXPECT_EQ(f.edtModule_DNS2, "210.2.4.8");
        EXPECT_TRUE(f.chk_DHCP_EN);
        EXPECT_EQ(f.edtModule_Version, "V" + std::to_string(r.version));
        EXPECT_EQ(f.UDP_RemoteIP, "127.0.0.1");
        EXPECT_EQ(f.ports[0].cbbWK, 4);
        EXPECT_EQ(f.ports[0].edtDesc_IP, "10.0.0.5");
        EXPECT_EQ(f.ports[0].edtLocal_Port, "1002");
        EXPECT_EQ(f.ports[0].edtDesc_Port, "102");
        EXPECT_EQ(f.ports[1].cbbWK, -1) << "a mode beyond the list shows as none";
        EXPECT_EQ(f.ports[1].edtDesc_Port, "65535");
        EXPECT_EQ(f.ports[1].edtUart_UID, "2");
        EXPECT_EQ(f.ports[1].cbbBandRate, 3);
        EXPECT_EQ(f.ports[1].cbbStop_bits, 3);
        EXPECT_EQ(f.ports[1].edtDelaytime, "20");
        EXPECT_EQ(f.ports[1].cbbConnType, 1);
        EXPECT_EQ(f.ports[1].edtDB_Number, "20");
        EXPECT_EQ(f.ports[1].edtDB_Start, "5");
        EXPECT_EQ(f.ports[1].edtDB_Length, "65535");
        EXPECT_EQ(f.ports[1].edtCmd_Count, "12");
        EXPECT_EQ(f.port2Visible, r.port2VisibleAfter);
    }
}

TEST(Show, VersionHundredShowsNothingAndUnknownConnTypeKeepsTheList) {
    SettingsFields f;
    f.edtModule_IP = "typed";
    // Version 100 has no layout: Show returns false, the typed text stays, and the message names
    // the version.
    EXPECT_FALSE(ShowModuleParams(Fixture(100), f));
    EXPECT_EQ(f.edtModule_IP, "typed");
    EXPECT_NE(NoLayoutMessage(100).find("V100"), std::string::npos);

    ModuleParams b = Fixture(52);
    // 0x0700 matches no connection type, so Show leaves the previous choice of 2 untouched.
    b.setU16(offs::s7(1) + offs::S7ConnType, 0x0700);
    f.ports[0].cbbConnType = 2;
    ASSERT_TRUE(ShowModuleParams(b, f));
    EXPECT_EQ(f.ports[0].cbbConnType, 2);
    EXPECT_THROW(BuildModuleParams(Fixture(100), f), Failure);
}

TEST(Build, UnchangedFieldsGiveIdenticalBlocksAndKeepUncoveredBytes) {
    // The versions cover the early layout, the late layout below 100 and the late layout above
    // 100.
    for (std::uint16_t version : {30, 60, 150}) {
        SCOPED_TRACE(version);
        const ModuleParams shown = Fixture(version);
        SettingsFields f;
        ASSERT_TRUE(ShowModuleParams(shown, f));
        const ModuleParams first = BuildModuleParams(shown, f);
        const ModuleParams second = BuildModuleParams(shown, f);
        // Two builds from the same inputs must match byte for byte, so Build depends on nothing
        // but its arguments.
        EXPECT_EQ(first, second);
        // These offsets belong to no field, so Build must carry the shown block's bytes through
        // unchanged.
        for (std::size_t i : {0, 1, 108, 109, 110, 111, 112, 113, 126, 128, 129, 155, 208, 209})
            EXPECT_EQ(first.bytes[i], shown.bytes[i]) << "offset " << i;
        EXPECT_EQ(first.u8(offs::DhcpEnable), 1) << "DHCP is written as 0 or 1";
        // Hidden DB start/length go back as they came.
        EXPECT_EQ(first.u16(offs::s7(1) + offs::S7DbStart), 5);
        EXPECT_EQ(first.u16(offs::s7(2) + offs::S7DbLength), 0xFFFF);
        SettingsFields again;
        // Reading the built block back must give the same text that produced it.
        ASSERT_TRUE(ShowModuleParams(first, again));
        EXPECT_EQ(again.ports[0].edtDesc_IP, f.ports[0].edtDesc_IP);
        EXPECT_EQ(again.edtModule_MAC, f.edtModule_MAC);
    }
}

TEST(Build, StoresLowBitsAndNoneAs255) {
    const ModuleParams shown = Fixture(60);
    SettingsFields f;
    ASSERT_TRUE(ShowModuleParams(shown, f));
    // Build keeps only the low bits of what it is given. 70000 becomes 70000 - 65536 = 4464, -1
    // becomes 65535, 300 becomes 300 - 256 = 44, and a list choice of -1 becomes 255.
    f.ports[0].edtDesc_Port = "70000";
    f.ports[0].edtLocal_Port = "-1";
    f.ports[0].edtUart_UID = "300";
    f.ports[0].cbbBandRate = -1;
    // Mode 2 is a client mode, so the second socket entry for port 1 gets mode 0.
    f.ports[0].cbbWK = 2;
    f.ports[1].cbbConnType = -1;
    f.ports[0].cbbConnType = 0;
    const ModuleParams b = BuildModuleParams(shown, f);
    EXPECT_EQ(b.u16(offs::socket(4) + offs::SockRemotePort), 4464);
    EXPECT_EQ(b.u16(offs::socket(4) + offs::SockLocalPort), 65535);
    EXPECT_EQ(b.u8(offs::Serial1 + offs::SerPortId), 44);
    EXPECT_EQ(b.u8(offs::Serial1 + offs::SerBaud), 255);
    EXPECT_EQ(b.u8(offs::socket(5)), 0) << "client mode switches off the second socket";
    EXPECT_EQ(b.u16(offs::s7(1) + offs::S7ConnType), 0x100);
    // A connection-type choice of -1 keeps the code that came in the block.
    EXPECT_EQ(b.u16(offs::s7(2) + offs::S7ConnType), shown.u16(offs::s7(2) + offs::S7ConnType));
}

TEST(Build, ValidationMessagesInOrderAndConversionErrorsNameTheField) {
    const ModuleParams shown = Fixture(52);
    SettingsFields good;
    ASSERT_TRUE(ShowModuleParams(shown, good));
    struct Row {
        const char *name;
        std::function<void(SettingsFields &)> change;
        bool validation;
        const char *text;
    };
    // The rows pin the order of the checks. A blank IP wins over a blank DNS1. An unparsable IP is
    // reported before a blank gateway, so the gateway's emptiness is checked only after the IP is
    // converted. A blank DNS2 is a conversion error, not an Incomplete one.
    const Row rows[] = {
        {"blank IP first",
         [](SettingsFields &f) {
             f.edtModule_IP = " ";
             f.edtModule_DNS1.clear();
         },
         true, "IP地址不能为空."},
        {"subnet", [](SettingsFields &f) { f.edtModule_Subnet.clear(); }, true,
         "子网掩码不能为空."},
        {"mac", [](SettingsFields &f) { f.edtModule_MAC.clear(); }, true, "MAC地址不能为空."},
        {"gateway after valid IP, subnet, MAC",
         [](SettingsFields &f) { f.edtModule_GateWay.clear(); }, true, "网关不能为空."},
        {"dns1", [](SettingsFields &f) { f.edtModule_DNS1.clear(); }, true, "DNS不能为空."},
        {"bad IP before blank gateway",
         [](SettingsFields &f) {
             f.edtModule_IP = "1.2.3";
             f.edtModule_GateWay.clear();
         },
         false, "模块地址：“1.2.3”"},
        {"blank DNS2 is a conversion error", [](SettingsFields &f) { f.edtModule_DNS2.clear(); },
         false, "DNS2："},
        {"empty target port", [](SettingsFields &f) { f.ports[1].edtDesc_Port.clear(); }, false,
         "端口2 目标端口："},
        {"letters in cycle period", [](SettingsFields &f) { f.ports[0].edtS7_Interval = "1x"; },
         false, "端口1 循环周期：“1x”"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        SettingsFields f = good;
        r.change(f);
        try {
            BuildModuleParams(shown, f);
            ADD_FAILURE() << "build succeeded";
        } catch (const Failure &e) {
            // Incomplete messages must match exactly. Conversion errors need only contain the
            // field's label and, where given, the quoted text.
            if (e.kind() == ProblemKind::Incomplete) {
                EXPECT_TRUE(r.validation);
                EXPECT_EQ(std::string(e.what()), r.text);
            } else {
                EXPECT_FALSE(r.validation) << e.what();
                EXPECT_NE(std::string(e.what()).find(r.text), std::string::npos) << e.what();
            }
        }
    }
}

TEST(Clear, EmptiesTextsAndChoicesButKeepsDhcpRemoteIpAndVisibility) {
    SettingsFields f;
    ASSERT_TRUE(ShowModuleParams(Fixture(150), f));
    f.dbRangeVisible = true;
    // Set to true just before Clear, so a false afterwards shows that Clear turns the DB range
    // off.
    ClearParameterView(f);
    EXPECT_TRUE(f.edtModule_IP.empty());
    EXPECT_TRUE(f.edtModule_Version.empty());
    EXPECT_TRUE(f.ports[1].edtS7_Interval.empty());
    EXPECT_EQ(f.ports[0].cbbConnType, -1);
    EXPECT_EQ(f.ports[1].cbbBandRate, -1);
    // DHCP and the remote IP come from the last Show and survive Clear.
    EXPECT_TRUE(f.chk_DHCP_EN);
    EXPECT_FALSE(f.UDP_RemoteIP.empty());
    EXPECT_FALSE(f.port2Visible);
    EXPECT_FALSE(f.dbRangeVisible);
}
