// Saving a parameter file: keys and order on disk, other content kept, and the round trip.
#include "field_samples.h"
#include "paramfile/ini_file.h"
#include "paramfile/parameter_file.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <vector>

namespace tolvane {
namespace {

using Lines = std::vector<std::string>;

// test::DistinctFields() as it must appear on disk.
const Lines kNetLines = {"UIP=10.1.1.1",
                         "USUBNET=255.255.0.0",
                         "UMAC=0A-0B-0C-0D-0E-0F",
                         "UGATEWAY=10.1.1.254",
                         "DNS1=8.8.8.8",
                         "DNS2=9.9.9.9",
                         "DHCP=1"};
// Port 1's section as it must appear on disk. The keys come in the same order as port 2's, and
// that order is part of the exact byte comparisons below.
const Lines kPort1Lines = {"ID=只读1",
                           "BR=5",
                           "PARITY=2",
                           "DATABITS=1",
                           "STOPBITS=3",
                           "WK=9",
                           "DESCIP=172.16.0.1",
                           "DESCPORT=501",
                           "LOCALPORT=601",
                           "CONNTYPE=0",
                           "RACK=读写1",
                           "SLOT=31",
                           "DB_NUMBER=41",
                           "START_ADDR=71",
                           "LENGTH=81",
                           "CMD_COUNT=91",
                           "S7INTERVAL=温度寄存器1"};
// Every value here except DATABITS differs from port 1's, so a value written under the wrong
// section breaks the byte comparison.
const Lines kPort2Lines = {"ID=只读2",
                           "BR=11",
                           "PARITY=1",
                           "DATABITS=1",
                           "STOPBITS=2",
                           "WK=4",
                           "DESCIP=172.16.0.2",
                           "DESCPORT=502",
                           "LOCALPORT=602",
                           "CONNTYPE=1",
                           "RACK=读写2",
                           "SLOT=32",
                           "DB_NUMBER=42",
                           "START_ADDR=72",
                           "LENGTH=82",
                           "CMD_COUNT=92",
                           "S7INTERVAL=温度寄存器2"};

// Puts eol after every line, including the last, so the result ends with a line end and an empty
// list gives an empty string. For example, Join({"A=1", "B=2"}, "\r\n") gives "A=1\r\nB=2\r\n".
std::string Join(const Lines &lines, const std::string &eol) {
    std::string out;
    for (const auto &l : lines)
        out += l + eol;
    return out;
}

// A file that does not exist yet is written with LF line ends. It has the sections Net, PORT1 and
// PORT2 in that order, no blank lines between them, and every key in upper case.
TEST(ParameterSave, NewFileHoldsUpperCaseKeysInOrder) {
    test::TempFolder dir;
    const std::string file = dir.path("new.Par");
    SaveParameterFile(file, test::DistinctFields());
    EXPECT_EQ(test::ReadBytes(file), "[Net]\n" + Join(kNetLines, "\n") + "[PORT1]\n" +
                                         Join(kPort1Lines, "\n") + "[PORT2]\n" +
                                         Join(kPort2Lines, "\n"));
    // Any spelling of the names finds them.
    EXPECT_EQ(IniReadString(file, "net", "uIp", "d"), "10.1.1.1");
    // DB_NUMBER is 41 in PORT1 and 42 in PORT2, so the result also shows that the section name
    // picks between keys that repeat.
    EXPECT_EQ(IniReadString(file, "Port2", "db_number", "d"), "42");
    // A non-ASCII value comes back with the same bytes it was saved with.
    EXPECT_EQ(IniReadString(file, "PORT1", "S7Interval", "d"), "温度寄存器1");
}

// A file written by hand keeps its comment, its unknown key and section, its blank lines and its
// CRLF line ends. Its existing keys, whatever their case, are rewritten in upper case with the new
// values.
TEST(ParameterSave, ExistingContentIsKeptByteForByte) {
    test::TempFolder dir;
    // The keys are in mixed case with an old value, and Extra is a key the save does not own.
    const std::string head = "; made by hand\r\n[Net]\r\nuIP=old\r\nExtra=keep me\r\n";
    // A blank line, an unknown section whose value ends in a space and a tab, and another blank
    // line must all pass through untouched.
    const std::string middle = "\r\n[Custom]\r\nKey=中文 \t\r\n\r\n[PORT1]\r\n";
    // The lower-case id in PORT1 is that section's only key, so it becomes ID=只读1 in its place.
    const std::string file = dir.write("old.Par", head + middle + "id=5\r\n");
    SaveParameterFile(file, test::DistinctFields());

    // uIP is rewritten in place; new keys follow the section's last key; CRLF throughout.
    Lines net = kNetLines;
    // UIP keeps its place at index 0. The six net keys the file lacked go after Extra, the last
    // key there, which puts Extra at index 1.
    net.insert(net.begin() + 1, "Extra=keep me");
    // PORT2 is not in the file, so the whole section is appended after PORT1, also with CRLF.
    const std::string expected = "; made by hand\r\n[Net]\r\n" + Join(net, "\r\n") + middle +
                                 Join(kPort1Lines, "\r\n") + "[PORT2]\r\n" +
                                 Join(kPort2Lines, "\r\n");
    EXPECT_EQ(test::ReadBytes(file), expected);
}

// Whatever is saved comes back the same, except the fields the file does not carry.
TEST(ParameterSave, EveryFieldRoundTrips) {
    test::TempFolder dir;
    const std::string file = dir.path("rt.Par");
    const SettingsFields saved = test::DistinctFields();
    SaveParameterFile(file, saved);

    SettingsFields loaded;
    // Fields the load does not touch keep this mark, and the same mark on expected lets them
    // compare equal.
    test::MarkUnloadedFields(loaded);
    // Both flags are set the same way here and on expected, so after the load they must still hold
    // these values.
    loaded.port2Visible = false;
    loaded.dbRangeVisible = true;
    LoadParameterFile(file, loaded);

    SettingsFields expected = saved;
    test::MarkUnloadedFields(expected); // command counts, delays, version, remote IP stay
    expected.port2Visible = false;
    expected.dbRangeVisible = true;
    test::ExpectSameFields(loaded, expected);
}

// A value of -1 in a combo box field is written as the text "-1" and read back as -1.
TEST(ParameterSave, NoSelectionSavesAndLoadsAsNone) {
    test::TempFolder dir;
    const std::string file = dir.path("none.Par");
    SettingsFields saved = test::DistinctFields();
    for (PortFields &p : saved.ports)
        p.cbbBandRate = p.cbbParity = p.cbbData_bits = p.cbbStop_bits = p.cbbWK = p.cbbConnType =
            -1;
    SaveParameterFile(file, saved);
    EXPECT_EQ(IniReadString(file, "PORT2", "WK", "d"), "-1");

    // The load starts from DistinctFields rather than defaults, so a -1 can only come from the
    // file.
    SettingsFields loaded = test::DistinctFields();
    LoadParameterFile(file, loaded);
    for (const PortFields &p : loaded.ports) {
        EXPECT_EQ(p.cbbBandRate, -1);
        EXPECT_EQ(p.cbbParity, -1);
        EXPECT_EQ(p.cbbData_bits, -1);
        EXPECT_EQ(p.cbbStop_bits, -1);
        EXPECT_EQ(p.cbbWK, -1);
        EXPECT_EQ(p.cbbConnType, -1);
    }
}

// Text fields are saved exactly as given: surrounding spaces stay, and an empty value leaves
// nothing after the equals sign.
TEST(ParameterSave, TextsAreWrittenUntrimmed) {
    test::TempFolder dir;
    const std::string file = dir.path("raw.Par");
    SettingsFields f = test::DistinctFields();
    f.edtModule_IP = " 10.1.1.1 ";
    f.ports[1].edtRack = "";
    SaveParameterFile(file, f);
    const std::string bytes = test::ReadBytes(file);
    // Searching with the line ends on both sides checks the whole line, spaces included.
    EXPECT_NE(bytes.find("\nUIP= 10.1.1.1 \n"), std::string::npos);
    // SLOT=32 is port 2's slot, so the empty RACK line is in PORT2, matching ports[1].
    EXPECT_NE(bytes.find("\nRACK=\nSLOT=32\n"), std::string::npos);
}

// A value the file cannot take, met after the network keys: the save is refused as a whole and
// the older file stays byte for byte, not with its network keys already replaced.
TEST(ParameterSave, RefusedPartWayLeavesTheOlderFileAsItWas) {
    test::TempFolder dir;
    const std::string older = "[Net]\nuIP=old\n[Custom]\nKey=kept\n";
    const std::string file = dir.write("older.Par", older);
    SettingsFields f = test::DistinctFields();
    // The line breaks in this value would split it into extra lines on disk, here a second Net
    // section. The test expects the save to refuse it.
    f.ports[1].edtS7_Interval = "10\n[Net]\nuIP=forged";
    EXPECT_THROW(SaveParameterFile(file, f), Failure);
    EXPECT_EQ(test::ReadBytes(file), older);
    // The refused save leaves no other file in the folder next to the older one.
    EXPECT_EQ(dir.names(), std::set<std::string>{"older.Par"});
}

} // namespace
} // namespace tolvane
