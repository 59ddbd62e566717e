#include <gtest/gtest.h>

#include "settings/settings_fields.h"

using namespace tolvane;

TEST(FieldTable, EveryNameResolvesToItsOwnStorage) {
    SettingsFields f;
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
    EXPECT_EQ(f.ports[1].edtCmd_Count.substr(0, 1), "v");
    EXPECT_EQ(FindField("nope"), nullptr);
}

TEST(FieldTable, SetFromTextByEntryPositionOrCheck) {
    SettingsFields f;
    const FieldInfo &wk = *FindField("cbbWK2");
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
    for (const char *bad : {"#12", "#x", "#", "#-2", "10-Unknown"})
        EXPECT_THROW(SetFieldFromText(f, *FindField("cbbBandRate1"), bad), Failure) << bad;
    EXPECT_THROW(SetFieldFromText(f, *FindField("chk_DHCP_EN"), "yes"), Failure);
}
