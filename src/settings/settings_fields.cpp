#include "settings_fields.h"

#include <stdexcept>

#include "problem/problem.h"
#include "protocol/quote.h"
#include "settings/field_lists.h"

namespace tolvane {

namespace {

using Kind = FieldInfo::Kind;

std::vector<FieldInfo> BuildTable() {
    std::vector<FieldInfo> t = {
        {"edtModule_IP", Kind::Edit, 0, "模块地址："},
        {"edtModule_Subnet", Kind::Edit, 0, "子网掩码："},
        {"edtModule_MAC", Kind::Edit, 0, "Mac地址："},
        {"edtModule_GateWay", Kind::Edit, 0, "默认网关："},
        {"edtModule_DNS1", Kind::Edit, 0, "DNS1："},
        {"edtModule_DNS2", Kind::Edit, 0, "DNS2："},
        {"chk_DHCP_EN", Kind::Check, 0, "DHCP:"},
        {"edtModule_Version", Kind::Edit, 0, "版本号："},
        {"UDP_RemoteIP", Kind::Edit, 0, "UDP_RemoteIP"},
    };
    for (int port = 1; port <= 2; ++port) {
        const std::string n = std::to_string(port);
        const std::vector<FieldInfo> portFields = {
            {"edtUart_UID" + n, Kind::Edit, port, "端口ID："},
            {"cbbBandRate" + n, Kind::List, port, "端口速率："},
            {"cbbParity" + n, Kind::List, port, "校验："},
            {"cbbData_bits" + n, Kind::List, port, "数据："},
            {"cbbStop_bits" + n, Kind::List, port, "停止："},
            {"cbbWK" + n, Kind::List, port, "工作模式："},
            {"edtDesc_IP" + n, Kind::Edit, port, "目标IP："},
            {"edtDesc_Port" + n, Kind::Edit, port, "目标端口："},
            {"edtLocal_Port" + n, Kind::Edit, port, "本地端口："},
            {"edtDelaytime" + n, Kind::Edit, port, "延时时间："},
            {"cbbConnType" + n, Kind::List, port, "连接类型："},
            {"edtRack" + n, Kind::Edit, port, "Rack："},
            {"edtSlot" + n, Kind::Edit, port, "Slot："},
            {"edtDB_Number" + n, Kind::Edit, port, "PLC DB号："},
            {"edtS7_Interval" + n, Kind::Edit, port, "循环周期："},
            {"edtDB_Start" + n, Kind::Edit, port, "起始地址："},
            {"edtDB_Length" + n, Kind::Edit, port, "长度："},
            {"edtCmd_Count" + n, Kind::Edit, port, "指令数量："},
        };
        t.insert(t.end(), portFields.begin(), portFields.end());
    }
    return t;
}

// The name without its port digit, e.g. "cbbWK1" -> "cbbWK".
std::string_view BaseName(const FieldInfo &field) {
    std::string_view n = field.name;
    if (field.port != 0)
        n.remove_suffix(1);
    return n;
}

template <typename Fields> auto *EditOf(Fields &f, const FieldInfo &field) {
    const std::string_view b = BaseName(field);
    if (field.port == 0) {
        if (b == "edtModule_IP")
            return &f.edtModule_IP;
        if (b == "edtModule_Subnet")
            return &f.edtModule_Subnet;
        if (b == "edtModule_MAC")
            return &f.edtModule_MAC;
        if (b == "edtModule_GateWay")
            return &f.edtModule_GateWay;
        if (b == "edtModule_DNS1")
            return &f.edtModule_DNS1;
        if (b == "edtModule_DNS2")
            return &f.edtModule_DNS2;
        if (b == "edtModule_Version")
            return &f.edtModule_Version;
        if (b == "UDP_RemoteIP")
            return &f.UDP_RemoteIP;
    } else {
        auto &p = f.ports[field.port - 1];
        if (b == "edtUart_UID")
            return &p.edtUart_UID;
        if (b == "edtDesc_IP")
            return &p.edtDesc_IP;
        if (b == "edtDesc_Port")
            return &p.edtDesc_Port;
        if (b == "edtLocal_Port")
            return &p.edtLocal_Port;
        if (b == "edtDelaytime")
            return &p.edtDelaytime;
        if (b == "edtRack")
            return &p.edtRack;
        if (b == "edtSlot")
            return &p.edtSlot;
        if (b == "edtDB_Number")
            return &p.edtDB_Number;
        if (b == "edtS7_Interval")
            return &p.edtS7_Interval;
        if (b == "edtDB_Start")
            return &p.edtDB_Start;
        if (b == "edtDB_Length")
            return &p.edtDB_Length;
        if (b == "edtCmd_Count")
            return &p.edtCmd_Count;
    }
    throw std::invalid_argument("不是输入框: " + field.name);
}

template <typename Fields> auto *ListOf(Fields &f, const FieldInfo &field) {
    const std::string_view b = BaseName(field);
    if (field.port != 0) {
        auto &p = f.ports[field.port - 1];
        if (b == "cbbBandRate")
            return &p.cbbBandRate;
        if (b == "cbbParity")
            return &p.cbbParity;
        if (b == "cbbData_bits")
            return &p.cbbData_bits;
        if (b == "cbbStop_bits")
            return &p.cbbStop_bits;
        if (b == "cbbWK")
            return &p.cbbWK;
        if (b == "cbbConnType")
            return &p.cbbConnType;
    }
    throw std::invalid_argument("不是下拉列表: " + field.name);
}

const FieldInfo &Require(std::string_view name) {
    const FieldInfo *field = FindField(name);
    if (!field)
        throw std::invalid_argument("没有名为 " + std::string(name) + " 的参数字段");
    return *field;
}

template <std::size_t N>
std::vector<std::string_view> ToVector(const std::array<std::string_view, N> &a) {
    return {a.begin(), a.end()};
}

} // namespace

const std::vector<FieldInfo> &SettingsFieldTable() {
    static const std::vector<FieldInfo> table = BuildTable();
    return table;
}

const FieldInfo *FindField(std::string_view name) {
    for (const FieldInfo &f : SettingsFieldTable())
        if (f.name == name)
            return &f;
    return nullptr;
}

std::vector<std::string_view> ListEntries(std::string_view fieldName) {
    const FieldInfo *field = FindField(fieldName);
    if (!field || field->kind != Kind::List)
        return {};
    const std::string_view b = BaseName(*field);
    if (b == "cbbBandRate")
        return ToVector(lists::kBaudRates);
    if (b == "cbbParity")
        return ToVector(lists::kParities);
    if (b == "cbbData_bits")
        return ToVector(lists::kDataBits);
    if (b == "cbbStop_bits")
        return ToVector(lists::kStopBits);
    if (b == "cbbWK")
        return ToVector(lists::kWorkModes);
    return ToVector(lists::kConnTypes);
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
        return f.chk_DHCP_EN ? "1" : "0";
    case Kind::List: {
        const int index = *ListOf(f, field);
        const auto entries = ListEntries(field.name);
        if (index < 0 || index >= static_cast<int>(entries.size()))
            return {};
        return std::string(entries[index]);
    }
    }
    return {};
}

void SetFieldFromText(SettingsFields &f, const FieldInfo &field, std::string_view value) {
    switch (field.kind) {
    case Kind::Edit:
        *EditOf(f, field) = std::string(value);
        return;
    case Kind::Check:
        if (value != "1" && value != "0")
            throw Failure(ProblemKind::InvalidInput,
                          field.name + " 是复选框，只能设为 1 或 0，而不是 " + QuoteValue(value));
        f.chk_DHCP_EN = value == "1";
        return;
    case Kind::List: {
        const auto entries = ListEntries(field.name);
        int *index = ListOf(f, field);
        if (!value.empty() && value.front() == '#') {
            const std::string number(value.substr(1));
            std::size_t used = 0;
            int n = 0;
            try {
                n = std::stoi(number, &used);
            } catch (const std::exception &) {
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
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i] == value) {
                *index = static_cast<int>(i);
                return;
            }
        }
        std::string allowed;
        for (const auto &e : entries)
            allowed += (allowed.empty() ? "" : ", ") + ("“" + std::string(e) + "”");
        throw Failure(ProblemKind::InvalidInput, field.name + " 没有 " + QuoteValue(value) +
                                                     " 这一项；可选: " + allowed + "，或 #位置");
    }
    }
}

} // namespace tolvane
