// Loading a parameter file: defaults, list positions, the DHCP box and a load that stops.
#include "field_samples.h"
#include "protocol/module_params.h"
#include "paramfile/parameter_file.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

// What a load leaves when no key is given: it starts from DistinctFields with MarkUnloadedFields
// applied, so fields the loader never sets keep those marks, then every loaded field is set to its
// default.
SettingsFields DefaultFields() {
    SettingsFields f = test::DistinctFields();
    test::MarkUnloadedFields(f);
    f.edtModule_IP = "192.168.0.3";
    f.edtModule_Subnet = "255.255.255.0";
    f.edtModule_MAC = "00-00-00-22-36-78";
    f.edtModule_GateWay = "192.168.0.1";
    f.edtModule_DNS1 = "1.2.4.8";
    f.edtModule_DNS2 = "210.2.4.8";
    f.chk_DHCP_EN = false;
    // ports[0] is PORT1 and ports[1] is PORT2; only LocalPort (1002/1003) and DB_Number (10/20)
    // differ between them.
    for (int p = 0; p < 2; ++p) {
        PortFields &port = f.ports[p];
        port.edtUart_UID = "0";
        // The cbb fields hold positions in a list, not values: BR defaults to position 1, WK to 6
        // and Conntype to 2.
        port.cbbBandRate = 1;
        port.cbbParity = 0;
        port.cbbData_bits = 0;
        port.cbbStop_bits = 0;
        port.cbbWK = 6;
        port.edtDesc_IP = "192.168.0.100";
        port.edtDesc_Port = "102";
        port.edtLocal_Port = p == 0 ? "1002" : "1003";
        port.cbbConnType = 2;
        port.edtRack = "0";
        port.edtSlot = "1";
        port.edtDB_Number = p == 0 ? "10" : "20";
        port.edtDB_Start = "0";
        port.edtDB_Length = "10";
        port.edtS7_Interval = "100";
    }
    return f;
}

// Starts from other values so that every default must actually be set.
SettingsFields BeforeLoad() {
    SettingsFields f = test::DistinctFields();
    test::MarkUnloadedFields(f);
    return f;
}

// The keys as spelled in the file; kPortKeys is written under both PORT1 and PORT2.
const char *const kNetKeys[] = {"uIP", "uSubNet", "uMac", "uGateWay", "DNS1", "DNS2", "DHCP"};
const char *const kPortKeys[] = {"ID",        "BR",         "Parity", "Databits",
                                 "Stopbits",  "WK",         "DescIP", "DescPort",
                                 "LocalPort", "Conntype",   "RACK",   "SLOT",
                                 "DB_Number", "Start_Addr", "Length", "S7Interval"};

// Every key present with the same value text.
std::string AllKeys(const std::string &value) {
    // AllKeys("") gives "[Net]\nuIP=\n...DHCP=\n[PORT1]\nID=\n...", so every key is present but
    // blank.
    std::string out = "[Net]\n";
    for (const char *k : kNetKeys)
        out += std::string(k) + "=" + value + "\n";
    for (const char *section : {"PORT1", "PORT2"}) {
        out += "[" + std::string(section) + "]\n";
        for (const char *k : kPortKeys)
            out += std::string(k) + "=" + value + "\n";
    }
    return out;
}

// A missing file does not throw, and every field takes its default.
TEST(ParameterLoad, MissingFileGivesEveryDefault) {
    test::TempFolder dir;
    SettingsFields f = BeforeLoad();
    LoadParameterFile(dir.path("absent.Par"), f);
    test::ExpectSameFields(f, DefaultFields());
}

// Empty and blanks-only values are treated like missing keys.
TEST(ParameterLoad, EmptyAndBlankValuesGiveDefaults) {
    for (const char *value : {"", "   ", " \t "}) {
        SCOPED_TRACE(testing::Message() << "value \"" << value << "\"");
        test::TempFolder dir;
        SettingsFields f = BeforeLoad();
        LoadParameterFile(dir.write("blank.Par", AllKeys(value)), f);
        test::ExpectSameFields(f, DefaultFields());
    }
}

TEST(ParameterLoad, ListPositionsOutsideTheListSelectNothing) {
    // field is a pointer to a PortFields member, so one loop covers all six list fields; size is
    // the list's entry count and def its default position.
    struct List {
        const char *key;
        int PortFields::*field;
        int size;
        int def;
    };
    const List lists[] = {
        {"BR", &PortFields::cbbBandRate, 12, 1},
        {"Parity", &PortFields::cbbParity, 3, 0},
        {"Databits", &PortFields::cbbData_bits, 2, 0},
        {"Stopbits", &PortFields::cbbStop_bits, 4, 0},
        {"WK", &PortFields::cbbWK, 10, 6},
        {"Conntype", &PortFields::cbbConnType, 3, 2},
    };
    for (const List &l : lists) {
        const struct {
            std::string text;
            int expected;
        } rows[] = {
            {std::to_string(l.size - 1), l.size - 1}, // last entry (BR: the empty twelfth)
            {std::to_string(l.size), -1},
            {"99", -1},
            {"-1", -1},
            {"-7", -1},
            {"0", 0},
            {"x", l.def}, // not a number: the default
        };
        for (const auto &row : rows) {
            SCOPED_TRACE(testing::Message() << l.key << "=" << row.text);
            test::TempFolder dir;
            // The same line is written under both port sections, so both ports are checked with
            // one file.
            const std::string text = "=" + row.text + "\n";
            const std::string file = dir.write("list.Par", "[PORT1]\n" + std::string(l.key) + text +
                                                               "[PORT2]\n" + l.key + text);
            SettingsFields f = BeforeLoad();
            LoadParameterFile(file, f);
            EXPECT_EQ(f.ports[0].*l.field, row.expected);
            EXPECT_EQ(f.ports[1].*l.field, row.expected);
        }
    }
}

// Any non-zero integer is true, zero in any form is false, true and false match in any case with
// blanks trimmed, and a blank value falls back to the default.
TEST(ParameterLoad, DhcpAcceptsNumbersAndTrueFalse) {
    const struct {
        const char *text;
        bool expected;
    } rows[] = {
        {"1", true},    {"2", true},      {"-1", true},     {"true", true},
        {"TRUE", true}, {" True ", true}, {"0", false},     {"00", false},
        {"-0", false},  {"False", false}, {"fALSE", false}, {"", false}, // blank: the default "0"
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << "DHCP=" << row.text);
        test::TempFolder dir;
        SettingsFields f = BeforeLoad();
        // Starting from the opposite value shows that the load really set the field.
        f.chk_DHCP_EN = !row.expected;
        LoadParameterFile(dir.write("dhcp.Par", std::string("[Net]\nDHCP=") + row.text + "\n"), f);
        EXPECT_EQ(f.chk_DHCP_EN, row.expected);
    }
}

TEST(ParameterLoad, BadDhcpStopsTheLoadPartWay) {
    test::TempFolder dir;
    // uIP comes before DHCP, and PORT1 and PORT2 come after it, so the Failure thrown at "maybe"
    // leaves ID=77 and RACK=5 unread.
    const std::string file = dir.write("bad.Par", "[Net]\nuIP=10.9.9.9\nDHCP=maybe\n"
                                                  "[PORT1]\nID=77\n[PORT2]\nRACK=5\n");
    SettingsFields f = BeforeLoad();
    const SettingsFields before = f;
    try {
        LoadParameterFile(file, f);
        FAIL() << "no Failure";
    } catch (const Failure &e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("maybe"), std::string::npos) << text;
        EXPECT_NE(text.find("DHCP"), std::string::npos) << text;
    }
    // Net fields before DHCP took the file's values or their defaults; the rest is untouched.
    SettingsFields expected = before;
    // Only uIP takes the file's value; the other Net fields read before DHCP were missing and took
    // their defaults.
    expected.edtModule_IP = "10.9.9.9";
    expected.edtModule_Subnet = "255.255.255.0";
    expected.edtModule_MAC = "00-00-00-22-36-78";
    expected.edtModule_GateWay = "192.168.0.1";
    expected.edtModule_DNS1 = "1.2.4.8";
    expected.edtModule_DNS2 = "210.2.4.8";
    test::ExpectSameFields(f, expected);
}

// LoadParameterText must match LoadParameterFile on the same text: BR=7 is inside the 12-entry
// list and is kept, WK=99 is outside the 10-entry list and gives -1, and " 4 " is trimmed to "4".
TEST(ParameterLoad, TextInMemoryLoadsAsTheFile) {
    const std::string text = "[Net]\nuIP=10.1.2.3\nDHCP=True\n[PORT1]\nBR=7\nDescIP=10.1.2.50\n"
                             "[PORT2]\nWK=99\nRACK= 4 \n";
    SettingsFields expected = DefaultFields();
    expected.edtModule_IP = "10.1.2.3";
    expected.chk_DHCP_EN = true;
    expected.ports[0].cbbBandRate = 7;
    expected.ports[0].edtDesc_IP = "10.1.2.50";
    expected.ports[1].cbbWK = -1;
    expected.ports[1].edtRack = "4";

    SettingsFields fromText = BeforeLoad();
    LoadParameterText(text, fromText);
    test::ExpectSameFields(fromText, expected);

    test::TempFolder dir;
    SettingsFields fromFile = BeforeLoad();
    LoadParameterFile(dir.write("mem.Par", text), fromFile);
    test::ExpectSameFields(fromFile, expected);
}

// Cmd_Count is not loaded in any spelling, so edtCmd_Count keeps the value it had before the load.
TEST(ParameterLoad, CommandCountInFileIsIgnored) {
    test::TempFolder dir;
    SettingsFields f = BeforeLoad();
    LoadParameterFile(dir.write("cmd.Par", "[PORT1]\nCmd_Count=5\n[PORT2]\nCMD_COUNT=6\n"), f);
    EXPECT_EQ(f.ports[0].edtCmd_Count, "count kept");
    EXPECT_EQ(f.ports[1].edtCmd_Count, "count kept");
}

} // namespace
} // namespace tolvane
