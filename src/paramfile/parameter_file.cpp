/*
 * Maps the settings tab's fields to the parameter file through two tables, kNetTexts for Net and
 * kPortKeys for each port. Each entry pairs an INI key with a member pointer and its default.
 * SaveParameterFile walks both tables into one IniFileEdit and commits once, and LoadParameterText
 * parses the bytes once and walks the same tables back. Port p uses kPortSections[p], f.ports[p]
 * and textDef[p] together.
 */
#include "parameter_file.h"

#include "file_replace.h"
#include "ini_document.h"
#include "ini_file.h"
#include "protocol/module_params.h"
#include "protocol/quote.h"
#include "settings/field_lists.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace tolvane {

namespace {

constexpr const char *kNet = "Net";
constexpr std::array<const char *, 2> kPortSections{"PORT1", "PORT2"};

struct NetText {
    const char *key;
    std::string SettingsFields::*field;
    const char *def;
};

// Saved and loaded in this order; the last column is what a load uses when the key is missing or
// blank.
constexpr std::array<NetText, 6> kNetTexts{{
    {"uIP", &SettingsFields::edtModule_IP, "192.168.0.3"},
    {"uSubNet", &SettingsFields::edtModule_Subnet, "255.255.255.0"},
    {"uMac", &SettingsFields::edtModule_MAC, "00-00-00-22-36-78"},
    {"uGateWay", &SettingsFields::edtModule_GateWay, "192.168.0.1"},
    {"DNS1", &SettingsFields::edtModule_DNS1, "1.2.4.8"},
    {"DNS2", &SettingsFields::edtModule_DNS2, "210.2.4.8"},
}};
constexpr const char *kDhcpKey = "DHCP";

// One key of a port section, in file order: a text field or a list position.
struct PortKey {
    const char *key;
    std::string PortFields::*text; // null for a list
    int PortFields::*list;         // null for a text
    // Entries in the list; a loaded index outside 0 to listSize-1 becomes -1.
    std::size_t listSize;
    std::array<const char *, 2> textDef; // per port
    int listDef;
    bool loaded; // the command count is saved but never loaded
};

// A text with its own default per port, e.g. LocalPort defaults to 1002 in PORT1 and 1003 in
// PORT2.
constexpr PortKey Text(const char *key, std::string PortFields::*field, const char *def1,
                       const char *def2) {
    return {key, field, nullptr, 0, {def1, def2}, 0, true};
}
constexpr PortKey Text(const char *key, std::string PortFields::*field, const char *def) {
    return Text(key, field, def, def);
}
constexpr PortKey List(const char *key, int PortFields::*field, std::size_t size, int def) {
    return {key, nullptr, field, size, {nullptr, nullptr}, def, true};
}

// 6 Net texts plus DHCP, and 17 keys for each of two ports, give the 41 saved values. Cmd_Count is
// written as text but marked not loaded.
constexpr std::array<PortKey, 17> kPortKeys{{
    Text("ID", &PortFields::edtUart_UID, "0"),
    List("BR", &PortFields::cbbBandRate, lists::kBaudRates.size(), 1),
    List("Parity", &PortFields::cbbParity, lists::kParities.size(), 0),
    List("Databits", &PortFields::cbbData_bits, lists::kDataBits.size(), 0),
    List("Stopbits", &PortFields::cbbStop_bits, lists::kStopBits.size(), 0),
    List("WK", &PortFields::cbbWK, lists::kWorkModes.size(), 6),
    Text("DescIP", &PortFields::edtDesc_IP, "192.168.0.100"),
    Text("DescPort", &PortFields::edtDesc_Port, "102"),
    Text("LocalPort", &PortFields::edtLocal_Port, "1002", "1003"),
    List("Conntype", &PortFields::cbbConnType, lists::kConnTypes.size(), 2),
    Text("RACK", &PortFields::edtRack, "0"),
    Text("SLOT", &PortFields::edtSlot, "1"),
    Text("DB_Number", &PortFields::edtDB_Number, "10", "20"),
    Text("Start_Addr", &PortFields::edtDB_Start, "0"),
    Text("Length", &PortFields::edtDB_Length, "10"),
    {"Cmd_Count", &PortFields::edtCmd_Count, nullptr, 0, {"", ""}, 0, false},
    Text("S7Interval", &PortFields::edtS7_Interval, "100"),
}};

// An optional single sign, then at least one digit: "+" and "" give false, "-12" gives true.
bool IsSignedDecimal(std::string_view s) {
    if (!s.empty() && (s.front() == '+' || s.front() == '-'))
        s.remove_prefix(1);
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The four-iterator std::equal also needs equal lengths, so "tru" does not match "true".
bool EqualsNoCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// Numbers are true unless zero, as are the words True and False in any case.
bool DhcpFromText(const std::string &value) {
    // A number is false only when it holds nothing but signs and zeros: "-000" gives false, "+10"
    // gives true.
    if (IsSignedDecimal(value))
        return value.find_first_not_of("+-0") != std::string::npos;
    if (EqualsNoCase(value, "true"))
        return true;
    if (EqualsNoCase(value, "false"))
        return false;
    throw Failure(ProblemKind::InvalidInput, "参数文件中 " + std::string(kDhcpKey) + " 的值 " +
                                                 QuoteValue(value) +
                                                 " 不是有效的布尔值（应为 0、1、True 或 False）。");
}

} // namespace

void SaveParameterFile(const std::string &path, const SettingsFields &f) {
    IniFileEdit file(path);
    for (const NetText &t : kNetTexts)
        file.WriteString(kNet, t.key, f.*t.field);
    file.WriteBool(kNet, kDhcpKey, f.chk_DHCP_EN);

    for (std::size_t p = 0; p < kPortSections.size(); ++p) {
        const PortFields &port = f.ports[p];
        for (const PortKey &k : kPortKeys) {
            if (k.text)
                file.WriteString(kPortSections[p], k.key, port.*k.text);
            else
                file.WriteInteger(kPortSections[p], k.key, port.*k.list);
        }
    }
    // Nothing reaches the file before this; a Failure thrown by any write above skips Commit and
    // leaves the file as it was.
    file.Commit();
}

void LoadParameterFile(const std::string &path, SettingsFields &f) {
    // When ReadFileBytes gives nothing, an empty text is parsed and every loaded field takes its
    // default.
    LoadParameterText(ini::ReadFileBytes(path).value_or(std::string()), f);
}

void LoadParameterText(std::string_view bytes, SettingsFields &f) {
    // One parse for every key; each reads as IniReadString and IniReadInteger read it.
    const ini::Document doc = ini::Document::Parse(bytes);
    for (const NetText &t : kNetTexts)
        f.*t.field = IniReadString(doc, kNet, t.key, t.def);
    // The default "0" reads as false; a value that is present but unreadable throws after the Net
    // texts have already been assigned.
    f.chk_DHCP_EN = DhcpFromText(IniReadString(doc, kNet, kDhcpKey, "0"));

    for (std::size_t p = 0; p < kPortSections.size(); ++p) {
        PortFields &port = f.ports[p];
        for (const PortKey &k : kPortKeys) {
            // Skips Cmd_Count, so that field keeps the value it already had.
            if (!k.loaded)
                continue;
            if (k.text) {
                port.*k.text = IniReadString(doc, kPortSections[p], k.key, k.textDef[p]);
            } else {
                const std::int32_t index = IniReadInteger(doc, kPortSections[p], k.key, k.listDef);
                // Checked as int32 before the size_t cast, so a negative index such as -5 gives -1
                // rather than a huge position.
                const bool inList = index >= 0 && static_cast<std::size_t>(index) < k.listSize;
                port.*k.list = inList ? index : -1;
            }
        }
    }
}

} // namespace tolvane
