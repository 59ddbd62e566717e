// Values a write would store other than typed, and the MAC a write may give a module.
#include <gtest/gtest.h>

#include <functional>

#include "settings/parameter_view.h"

using namespace tolvane;

namespace {

// A module of the late layout with port 2, whose MAC is 02-00-00-22-36-78.
ModuleParams Module() {
    ModuleParams b;
    b.setU16(offs::Version, 52);
    const std::uint8_t mac[6] = {0x02, 0x00, 0x00, 0x22, 0x36, 0x78};
    for (int i = 0; i < 6; ++i)
        b.setU8(offs::Mac + i, mac[i]);
    b.setIp(offs::Ip, {192, 168, 0, 3});
    b.setIp(offs::SubnetMask, {255, 255, 255, 0});
    b.setIp(offs::Gateway, {192, 168, 0, 1});
    b.setIp(offs::Dns1, {192, 168, 0, 1});
    return b;
}

SettingsFields Shown(const ModuleParams &module) {
    SettingsFields f;
    ClearParameterView(f);
    EXPECT_TRUE(ShowModuleParams(module, f));
    return f;
}

struct FitCase {
    const char *label;
    const char *field; // widget name
    const char *typed;
    // What the module would hold and the range; both empty: the value fits and is not listed.
    const char *stored;
    const char *range;
};

class UnfitValuesOfEachField : public ::testing::TestWithParam<FitCase> {};

} // namespace

// Each value at and beyond its field's limit: what fits is not listed, what does not is listed
// with what the module would hold, and the write stores exactly that.
TEST_P(UnfitValuesOfEachField, ListsWhatTheModuleWouldHold) {
    const FitCase &c = GetParam();
    const ModuleParams module = Module();
    SettingsFields f = Shown(module);
    *EditText(f, c.field) = c.typed;
    const std::vector<UnfitValue> unfit = UnfitValues(module, f);
    if (std::string(c.stored).empty()) {
        EXPECT_TRUE(unfit.empty()) << unfit.front().value.stored;
        return;
    }
    ASSERT_EQ(unfit.size(), 1u);
    EXPECT_EQ(unfit[0].field->name, c.field);
    EXPECT_EQ(unfit[0].value.typed, c.typed);
    EXPECT_EQ(unfit[0].value.stored, c.stored);
    EXPECT_EQ(unfit[0].value.range, c.range);
    // The write (after the user agreed) stores the low bits: shown again, the field reads so.
    SettingsFields after = Shown(module);
    ASSERT_TRUE(ShowModuleParams(BuildModuleParams(module, f), after));
    EXPECT_EQ(*EditText(after, c.field), c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, UnfitValuesOfEachField,
    ::testing::Values(
        FitCase{"LocalPort65535", "edtLocal_Port1", "65535", "", ""},
        FitCase{"LocalPort65536", "edtLocal_Port1", "65536", "0", "0–65535"},
        FitCase{"LocalPort70000", "edtLocal_Port1", "70000", "4464", "0–65535"},
        FitCase{"LocalPortMinus1", "edtLocal_Port2", "-1", "65535", "0–65535"},
        FitCase{"TargetPort0", "edtDesc_Port2", "0", "", ""},
        FitCase{"CycleTooLong", "edtS7_Interval1", "9999999", "38527", "0–65535"},
        FitCase{"DbNumber65536", "edtDB_Number2", "65536", "0", "0–65535"},
        FitCase{"HiddenDbStart", "edtDB_Start1", "65536", "0", "0–65535"},
        FitCase{"PortId255", "edtUart_UID1", "255", "", ""},
        FitCase{"PortId256", "edtUart_UID1", "256", "0", "0–255"},
        FitCase{"PortId300", "edtUart_UID2", "300", "44", "0–255"},
        FitCase{"DelayMinus1", "edtDelaytime1", "-1", "255", "0–255"},
        FitCase{"Rack256", "edtRack2", "256", "0", "0–255"},
        FitCase{"Slot255", "edtSlot1", "255", "", ""},
        FitCase{"CommandCount256", "edtCmd_Count1", "256", "0", "0–255"},
        FitCase{"IpPart255", "edtModule_DNS2", "255.255.255.255", "", ""},
        FitCase{"IpPart256", "edtModule_GateWay", "192.168.0.256", "192.168.0.0", "每段 0–255"},
        FitCase{"IpPartMinus1", "edtModule_Subnet", "255.255.255.-1", "255.255.255.255",
                "每段 0–255"},
        FitCase{"TargetIp300", "edtDesc_IP1", "192.168.0.300", "192.168.0.44", "每段 0–255"},
        FitCase{"MacPartFF", "edtModule_MAC", "02-00-00-22-36-0FF", "", ""},
        FitCase{"MacPart1FF", "edtModule_MAC", "02-00-00-22-36-1FF", "02-00-00-22-36-FF",
                "每段 00–FF"}),
    [](const auto &info) { return std::string(info.param.label); });

// Several at once come in the order of the tab, each field once (a port's target IP feeds both
// its socket and its S7 entry).
TEST(UnfitValues, InTheOrderOfTheTabEachOnce) {
    const ModuleParams module = Module();
    SettingsFields f = Shown(module);
    f.ports[1].edtLocal_Port = "70000";
    f.ports[0].edtS7_Interval = "9999999";
    f.ports[0].edtDesc_IP = "300.1.1.1";
    f.edtModule_IP = "192.168.0.300";
    std::vector<std::string> names;
    for (const UnfitValue &u : UnfitValues(module, f))
        names.push_back(u.field->name);
    EXPECT_EQ(names, (std::vector<std::string>{"edtModule_IP", "edtDesc_IP1", "edtS7_Interval1",
                                               "edtLocal_Port2"}));
}

// A field the write refuses is said before anything is listed: the same failure as the write.
TEST(UnfitValues, ThrowsWhatTheWriteRefuses) {
    const ModuleParams module = Module();
    SettingsFields f = Shown(module);
    f.ports[0].edtLocal_Port = "70000";
    f.edtModule_GateWay.clear();
    try {
        UnfitValues(module, f);
        FAIL() << "a blank gateway was not refused";
    } catch (const Failure &e) {
        EXPECT_EQ(e.kind(), ProblemKind::Incomplete);
        EXPECT_STREQ(e.what(), "网关不能为空.");
    }
}

namespace {

struct MacCase {
    const char *label;
    const char *typed;
    const char *refusal; // empty: written
};

class MacRule : public ::testing::TestWithParam<MacCase> {};

} // namespace

// A new MAC must be one station's: an odd first byte, all 0 and all FF are refused with the
// rule named, as a validation message (Incomplete), before anything else is converted.
TEST_P(MacRule, RefusesAMacThatIsNotAStations) {
    const MacCase &c = GetParam();
    const ModuleParams module = Module();
    SettingsFields f = Shown(module);
    f.edtModule_MAC = c.typed;
    f.edtModule_GateWay = "not an address";
    try {
        BuildModuleParams(module, f);
        FAIL() << "the gateway should have failed after the MAC";
    } catch (const Failure &e) {
        if (std::string(c.refusal).empty()) {
            EXPECT_EQ(e.kind(), ProblemKind::InvalidInput) << e.what();
        } else {
            EXPECT_EQ(e.kind(), ProblemKind::Incomplete);
            EXPECT_STREQ(e.what(), c.refusal);
        }
    }
    f.edtModule_GateWay = "192.168.0.1";
    if (std::string(c.refusal).empty()) {
        SettingsFields after;
        ASSERT_TRUE(ShowModuleParams(BuildModuleParams(module, f), after));
        EXPECT_EQ(after.edtModule_MAC, c.typed);
    } else {
        EXPECT_THROW(UnfitValues(module, f), Failure);
    }
}

INSTANTIATE_TEST_SUITE_P(
    FirstByteAndSpecialAddresses, MacRule,
    ::testing::Values(
        MacCase{"OddFirstByte", "01-00-00-22-36-7B",
                "MAC地址第一个字节必须为偶数：01-00-00-22-36-7B 是组播地址，不能用作模块的地址。"},
        MacCase{"OddAfterLowBits", "101-00-00-22-36-7B",
                "MAC地址第一个字节必须为偶数：01-00-00-22-36-7B 是组播地址，不能用作模块的地址。"},
        MacCase{"AllZero", "00-00-00-00-00-00",
                "MAC地址 00-00-00-00-00-00 不能使用：全为 0 不是任何模块的地址。"},
        MacCase{"AllFF", "ff-ff-ff-ff-ff-ff",
                "MAC地址 FF-FF-FF-FF-FF-FF 是广播地址，不能用作模块的地址。"},
        MacCase{"EvenFirstByte", "02-00-00-22-36-7B", ""},
        MacCase{"ZeroFirstByte", "00-00-00-22-36-79", ""}),
    [](const auto &info) { return std::string(info.param.label); });

// A module that already holds a group MAC gets it back as it is: the write changes nothing
// there, and refusing would block every other change to that module.
TEST(MacRuleOfAModule, ItsOwnMacGoesBackAsItIs) {
    ModuleParams module = Module();
    module.setU8(offs::Mac, 0x01);
    SettingsFields f = Shown(module);
    ASSERT_EQ(f.edtModule_MAC, "01-00-00-22-36-78");
    EXPECT_EQ(BuildModuleParams(module, f).u8(offs::Mac), 0x01);
    f.edtModule_MAC = "03-00-00-22-36-78";
    EXPECT_THROW(BuildModuleParams(module, f), Failure);
}
