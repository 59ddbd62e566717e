/*
 * Builds one table of settings fields from two row arrays and reaches each field's value in a
 * SettingsFields through that row's member pointer. The table holds the nine network rows, then
 * the eighteen port rows once for port 1 and once for port 2, which makes 45 fields. Each
 * FieldInfo keeps its port and row index. EditOf, CheckOf and ListOf use them to find the row
 * again, and throw std::invalid_argument when its member is not of the kind asked for. Display
 * text and --set text go through these accessors; a list stores a position, not text.
 */
#include "settings_fields.h"

#include <iterator>
#include <span>
#include <stdexcept>
#include <variant>

#include "problem/problem.h"
#include "protocol/quote.h"
#include "settings/field_lists.h"

namespace tolvane {

namespace {

using Kind = FieldInfo::Kind;
using Entries = std::span<const std::string_view>;

// A field is defined here once: its name, where its value lives, whether it takes a number,
// its list entries and its label. Kind and access are derived from the member.
struct NetworkRow {
    const char *name;
    // The alternative held decides the kind: a bool member makes a check box, a string member an
    // edit.
    std::variant<std::string SettingsFields::*, bool SettingsFields::*> member;
    bool numeric;
    const char *label;
};

struct PortRow {
    const char *name; // without the port digit, which the table adds
    // An int member holds a list position and makes a List field; a string member makes an edit.
    std::variant<std::string PortFields::*, int PortFields::*> member;
    bool numeric;
    Entries entries; // a list's entries; empty for an edit
    const char *label;
};

// These name the rows' numeric flag so that each row reads as "number" or "text".
constexpr bool kNumber = true;
constexpr bool kText = false;

// A row's position here becomes FieldInfo::row and fixes its place in the tab order, so inserting
// a row shifts both together.
const NetworkRow kNetworkRows[] = {
    {"edtModule_IP", &SettingsFields::edtModule_IP, kText, "模块地址："},
    {"edtModule_Subnet", &SettingsFields::edtModule_Subnet, kText, "子网掩码："},
    {"edtModule_MAC", &SettingsFields::edtModule_MAC, kText, "Mac地址："},
    {"edtModule_GateWay", &SettingsFields::edtModule_GateWay, kText, "默认网关："},
    {"edtModule_DNS1", &SettingsFields::edtModule_DNS1, kText, "DNS1："},
    {"edtModule_DNS2", &SettingsFields::edtModule_DNS2, kText, "DNS2："},
    {"chk_DHCP_EN", &SettingsFields::chk_DHCP_EN, kText, "DHCP:"},
    {"edtModule_Version", &SettingsFields::edtModule_Version, kText, "版本号："},
    {"UDP_RemoteIP", &SettingsFields::UDP_RemoteIP, kText, "UDP_RemoteIP"},
};

// Every row here appears twice in the table, first with the digit 1 and then with the digit 2.
const PortRow kPortRows[] = {
    {"edtUart_UID", &PortFields::edtUart_UID, kText, {}, "端口ID："},
    {"cbbBandRate", &PortFields::cbbBandRate, kText, lists::kBaudRates, "端口速率："},
    {"cbbParity", &PortFields::cbbParity, kText, lists::kParities, "校验："},
    {"cbbData_bits", &PortFields::cbbData_bits, kText, lists::kDataBits, "数据："},
    {"cbbStop_bits", &PortFields::cbbStop_bits, kText, lists::kStopBits, "停止："},
    {"cbbWK", &PortFields::cbbWK, kText, lists::kWorkModes, "工作模式："},
    {"edtDesc_IP", &PortFields::edtDesc_IP, kText, {}, "目标IP："},
    {"edtDesc_Port", &PortFields::edtDesc_Port, kNumber, {}, "目标端口："},
    {"edtLocal_Port", &PortFields::edtLocal_Port, kNumber, {}, "本地端口："},
    {"edtDelaytime", &PortFields::edtDelaytime, kNumber, {}, "延时时间："},
    {"cbbConnType", &PortFields::cbbConnType, kText, lists::kConnTypes, "连接类型："},
    {"edtRack", &PortFields::edtRack, kNumber, {}, "Rack："},
    {"edtSlot", &PortFields::edtSlot, kNumber, {}, "Slot："},
    {"edtDB_Number", &PortFields::edtDB_Number, kNumber, {}, "PLC DB号："},
    {"edtS7_Interval", &PortFields::edtS7_Interval, kNumber, {}, "循环周期："},
    {"edtDB_Start", &PortFields::edtDB_Start, kNumber, {}, "起始地址："},
    {"edtDB_Length", &PortFields::edtDB_Length, kNumber, {}, "长度："},
    {"edtCmd_Count", &PortFields::edtCmd_Count, kNumber, {}, "指令数量："},
};

// For example, kPortRows[1] with port 2 becomes "cbbBandRate2": kind List, port 2, row 1. Network
// fields get port 0.
std::vector<FieldInfo> BuildTable() {
    std::vector<FieldInfo> t;
    for (std::size_t i = 0; i < std::size(kNetworkRows); ++i) {
        const NetworkRow &r = kNetworkRows[i];
        const Kind kind =
            std::holds_alternative<bool SettingsFields::*>(r.member) ? Kind::Check : Kind::Edit;
        t.push_back({r.name, kind, 0, r.label, r.numeric, i});
    }
    for (int port = 1; port <= 2; ++port) {
        for (std::size_t i = 0; i < std::size(kPortRows); ++i) {
            const PortRow &r = kPortRows[i];
            const Kind kind =
                std::holds_alternative<int PortFields::*>(r.member) ? Kind::List : Kind::Edit;
            t.push_back({r.name + std::to_string(port), kind, port, r.label, r.numeric, i});
        }
    }
    return t;
}

// Serves const and non-const fields alike: auto* deduces const std::string* for a const
// SettingsFields. A port field reaches ports[port - 1], so port must be 1 or 2.
template <typename Fields> auto *EditOf(Fields &f, const FieldInfo &field) {
    if (field.port == 0) {
        if (const auto *m =
                std::get_if<std::string SettingsFields::*>(&kNetworkRows[field.row].member))
            return &(f.*(*m));
    } else if (const auto *m =
                   std::get_if<std::string PortFields::*>(&kPortRows[field.row].member)) {
        return &(f.ports[field.port - 1].*(*m));
    }
    throw std::invalid_argument("不是输入框: " + field.name);
}

// Only network rows can hold a bool, so a port field always throws here.
template <typename Fields> auto *CheckOf(Fields &f, const FieldInfo &field) {
    if (field.port == 0)
        if (const auto *m = std::get_if<bool SettingsFields::*>(&kNetworkRows[field.row].member))
            return &(f.*(*m));
    throw std::invalid_argument("不是复选框: " + field.name);
}

// Only port rows can hold an int, so a network field always throws here.
template <typename Fields> auto *ListOf(Fields &f, const FieldInfo &field) {
    if (field.port != 0)
        if (const auto *m = std::get_if<int PortFields::*>(&kPortRows[field.row].member))
            return &(f.ports[field.port - 1].*(*m));
    throw std::invalid_argument("不是下拉列表: " + field.name);
}

// An unknown name throws instead of yielding null, so the name-based accessors below never return
// nullptr.
const FieldInfo &Require(std::string_view name) {
    const FieldInfo *field = FindField(name);
    if (!field)
        throw std::invalid_argument("没有名为 " + std::string(name) + " 的参数字段");
    return *field;
}

} // namespace

// The table is built once, on first use, and never changes. Pointers into it, such as those
// FindField returns, stay valid for the rest of the program.
const std::vector<FieldInfo> &SettingsFieldTable() {
    static const std::vector<FieldInfo> table = BuildTable();
    return table;
}

// Linear scan that returns the first match, or nullptr. Names are unique because only port fields
// carry a digit.
const FieldInfo *FindField(std::string_view name) {
    for (const FieldInfo &f : SettingsFieldTable())
        if (f.name == name)
            return &f;
    return nullptr;
}

std::vector<std::string_view> ListEntries(std::string_view fieldName) {
    const FieldInfo *field = FindField(fieldName);
    // A List field always comes from a port row, so indexing kPortRows by its row is valid. Every
    // other kind, and any unknown name, gives no entries.
    if (!field || field->kind != Kind::List)
        return {};
    const Entries entries = kPortRows[field->row].entries;
    return {entries.begin(), entries.end()};
}

std::string *EditText(SettingsFields &f, std::string_view name) {
    return EditOf(f, Require(name));
}
const std::string *EditText(const SettingsFields &f, std::string_view name) {
    return EditOf(f, Require(name));
}
int *ListIndex(SettingsFields &f, std::string_view name) {
    return ListOf(f, Require(name));
}
const int *ListIndex(const SettingsFields &f, std::string_view name) {
    return ListOf(f, Require(name));
}

std::string FieldDisplayText(const SettingsFields &f, const FieldInfo &field) {
    switch (field.kind) {
    case Kind::Edit:
        return *EditOf(f, field);
    case Kind::Check:
        return *CheckOf(f, field) ? "1" : "0";
    case Kind::List: {
        const int index = *ListOf(f, field);
        const auto entries = ListEntries(field.name);
        // Position -1 (no choice), or any position past the last entry, shows as an empty string.
        if (index < 0 || index >= static_cast<int>(entries.size()))
            return {};
        return std::string(entries[index]);
    }
    }
    // Reached only for a Kind value outside the three handled above.
    return {};
}

void SetFieldFromText(SettingsFields &f, const FieldInfo &field, std::string_view value) {
    switch (field.kind) {
    case Kind::Edit:
        *EditOf(f, field) = std::string(value);
        return;
    case Kind::Check:
        // The check box accepts exactly "1" or "0"; any other text, such as "true", throws.
        if (value != "1" && value != "0")
            throw Failure(ProblemKind::InvalidInput,
                          field.name + " 是复选框，只能设为 1 或 0，而不是 " + QuoteValue(value));
        *CheckOf(f, field) = value == "1";
        return;
    case Kind::List: {
        const auto entries = ListEntries(field.name);
        int *index = ListOf(f, field);
        // "#N" picks a position. With four entries, "#2" chooses entry 2 and "#-1" clears the
        // choice, while "#4", "#", "#2x" and a number too big for int all throw.
        if (!value.empty() && value.front() == '#') {
            const std::string number(value.substr(1));
            std::size_t used = 0;
            int n = 0;
            try {
                n = std::stoi(number, &used);
            } catch (const std::exception &) {
                // When stoi fails, used is set to 0, which the check below rejects like
                // unconverted trailing text.
                used = 0;
            }
            if (used != number.size() || number.empty() || n < -1 ||
                n >= static_cast<int>(entries.size()))
                throw Failure(ProblemKind::InvalidInput,
                              field.name + " 的位置 " + QuoteValue(value) + " 无效：应为 #-1 到 #" +
                                  std::to_string(entries.size() - 1));
            *index = n;
            return;
        }
        // Otherwise the value must match an entry's text exactly; the first matching entry wins.
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i] == value) {
                *index = static_cast<int>(i);
                return;
            }
        }
        // The message lists every entry, quoted and comma-separated, so the user can pick a valid
        // one.
        std::string allowed;
        for (const auto &e : entries)
            allowed += (allowed.empty() ? "" : ", ") + ("“" + std::string(e) + "”");
        throw Failure(ProblemKind::InvalidInput, field.name + " 没有 " + QuoteValue(value) +
                                                     " 这一项；可选: " + allowed + "，或 #位置");
    }
    }
}

} // namespace tolvane
