/*
 * Tests the table that names every settings field. Each edit name resolves through EditText to
 * storage of its own. A list field takes "#index" or an entry's text, and a check field takes "1".
 * Any other text throws Failure, while using an accessor of the wrong kind throws
 * invalid_argument. The numeric flag marks exactly the port number fields.
 */
#include <gtest/gtest.h>

#include "settings/settings_fields.h"

using namespace tolvane;

TEST(FieldTable, EveryNameResolvesToItsOwnStorage) {
    SettingsFields f;
    // Each table row gets a unique mark, so in the second pass every field reading its own mark
    // proves that no two names share storage.
    int n = 0;
    for (const FieldInfo &field : SettingsFieldTable()) {
        const std::string mark = "v" + std::to_string(n++);
        if (field.kind == FieldInfo::Kind::Edit) {
            *EditText(f, field.name) = mark;
            EXPECT_EQ(FieldDisplayText(f, field), mark) << field.name;
        }
    }
    // Distinct storage: no later write overwrote an earlier field.
    n = 0;
    for (const FieldInfo &field : SettingsFieldTable()) {
        const std::string mark = "v" + std::to_string(n++);
        if (field.kind == FieldInfo::Kind::Edit) {
            EXPECT_EQ(*EditText(f, field.name), mark) << field.name;
        }
    }
    // Port 2's last field carries a mark, so the table reaches the second port's storage.
    EXPECT_EQ(f.ports[1].edtCmd_Count.substr(0, 1), "v");
    EXPECT_EQ(FindField("nope"), nullptr);
}

TEST(FieldTable, SetFromTextByEntryPositionOrCheck) {
    SettingsFields f;
    const FieldInfo &wk = *FindField("cbbWK2");
    // An entry's full text picks that entry. "#-1" clears the choice, which then displays as
    // empty.
    SetFieldFromText(f, wk, "9-S7 Basic Client");
    EXPECT_EQ(f.ports[1].cbbWK, 9);
    EXPECT_EQ(FieldDisplayText(f, wk), "9-S7 Basic Client");
    SetFieldFromText(f, wk, "#-1");
    EXPECT_EQ(f.ports[1].cbbWK, -1);
    EXPECT_EQ(FieldDisplayText(f, wk), "");
    SetFieldFromText(f, *FindField("cbbBandRate1"), "#11");
    EXPECT_EQ(f.ports[0].cbbBandRate, 11);
    SetFieldFromText(f, *FindField("chk_DHCP_EN"), "1");
    EXPECT_TRUE(f.chk_DHCP_EN);
    // "#11" is accepted above, so "#12" is past the end. Below -1, a missing number or a text that
    // names no entry is rejected too.
    for (const char *bad : {"#12", "#x", "#", "#-2", "10-Unknown"})
        EXPECT_THROW(SetFieldFromText(f, *FindField("cbbBandRate1"), bad), Failure) << bad;
    EXPECT_THROW(SetFieldFromText(f, *FindField("chk_DHCP_EN"), "yes"), Failure);
}

TEST(FieldTable, NumericEditsAreThePortsNumberFields) {
    std::vector<std::string> numeric;
    for (const FieldInfo &field : SettingsFieldTable())
        if (field.numeric)
            numeric.push_back(field.name);
    const std::vector<std::string> expected = {
        "edtDesc_Port1", "edtLocal_Port1",  "edtDelaytime1", "edtRack1",      "edtSlot1",
        "edtDB_Number1", "edtS7_Interval1", "edtDB_Start1",  "edtDB_Length1", "edtCmd_Count1",
        "edtDesc_Port2", "edtLocal_Port2",  "edtDelaytime2", "edtRack2",      "edtSlot2",
        "edtDB_Number2", "edtS7_Interval2", "edtDB_Start2",  "edtDB_Length2", "edtCmd_Count2"};
    // The order matters as well: all of port 1's numeric fields come before port 2's.
    EXPECT_EQ(numeric, expected);
    EXPECT_EQ(FindField("chk_DHCP_EN")->kind, FieldInfo::Kind::Check);
    EXPECT_EQ(FindField("cbbConnType2")->kind, FieldInfo::Kind::List);
    EXPECT_EQ(ListEntries("cbbParity1"), (std::vector<std::string_view>{"NONE", "EVEN", "ODD"}));
    // A name of the wrong kind is a programming error, so it throws invalid_argument rather than
    // Failure.
    EXPECT_THROW(ListIndex(SettingsFields{}, "edtRack1"), std::invalid_argument);
    EXPECT_THROW(EditText(SettingsFields{}, "cbbWK1"), std::invalid_argument);
}
