#include "parameter_view.h"

#include <functional>

#include "settings/field_lists.h"

namespace tolvane {

namespace {

std::string Dec(unsigned v) {
    return std::to_string(v);
}

int Position(std::uint8_t stored, std::size_t listSize) {
    return stored < listSize ? stored : -1;
}

// Lists write their position; "none" (-1) becomes 255.
std::uint8_t PositionByte(int index) {
    return static_cast<std::uint8_t>(index & 0xFF);
}

std::string FieldPrefix(const char *baseName, int port) {
    const std::string name = port ? std::string(baseName) + std::to_string(port) : baseName;
    const FieldInfo *f = FindField(name);
    const std::string label = f ? f->label : name;
    return (port ? "端口" + std::to_string(port) + " " : std::string()) + label;
}

// Runs a conversion and names the field in its error.
template <typename T> T Convert(const char *baseName, int port, const std::function<T()> &convert) {
    try {
        return convert();
    } catch (const Failure &e) {
        throw Failure(ProblemKind::InvalidInput, FieldPrefix(baseName, port) + e.what());
    }
}

std::uint8_t Low8(const char *name, int port, const std::string &text) {
    return Convert<std::uint8_t>(name, port,
                                 [&] { return static_cast<std::uint8_t>(TextToInt(text) & 0xFF); });
}
std::uint16_t Low16(const char *name, int port, const std::string &text) {
    return Convert<std::uint16_t>(
        name, port, [&] { return static_cast<std::uint16_t>(TextToInt(text) & 0xFFFF); });
}
std::array<std::uint8_t, 4> Ip(const char *name, int port, const std::string &text) {
    return Convert<std::array<std::uint8_t, 4>>(name, port, [&] { return TextToIp(text); });
}

bool IsBlank(const std::string &s) {
    return s.find_first_not_of(" \t\r\n") == std::string::npos;
}

void ShowPortSocket(const ModuleParams &r, int entry, PortFields &p) {
    const std::size_t o = offs::socket(entry);
    p.cbbWK = Position(r.u8(o + offs::SockMode), lists::kWorkModes.size());
    p.edtDesc_IP = IpToText(r.ip(o + offs::SockRemoteIp));
    p.edtLocal_Port = Dec(r.u16(o + offs::SockLocalPort));
    p.edtDesc_Port = Dec(r.u16(o + offs::SockRemotePort));
}

void ShowSerial(const ModuleParams &r, int port, PortFields &p) {
    const std::size_t o = offs::serial(port);
    p.edtUart_UID = Dec(r.u8(o + offs::SerPortId));
    p.cbbBandRate = Position(r.u8(o + offs::SerBaud), lists::kBaudRates.size());
    p.cbbParity = Position(r.u8(o + offs::SerParity), lists::kParities.size());
    p.cbbData_bits = Position(r.u8(o + offs::SerDataBits), lists::kDataBits.size());
    p.cbbStop_bits = Position(r.u8(o + offs::SerStopBits), lists::kStopBits.size());
    p.edtDelaytime = Dec(r.u8(o + offs::SerDelay));
}

void ShowS7(const ModuleParams &r, int entry, PortFields &p) {
    const std::size_t o = offs::s7(entry);
    p.edtRack = Dec(r.u8(o + offs::S7Rack));
    p.edtSlot = Dec(r.u8(o + offs::S7Slot));
    // Only the high byte names the type; an unknown code leaves the list as it was.
    const std::uint8_t type = r.u8(o + offs::S7ConnType + 1);
    if (type >= 1 && type <= 3)
        p.cbbConnType = type - 1;
    p.edtS7_Interval = Dec(r.u16(o + offs::S7CycleMs));
    p.edtDB_Number = Dec(r.u16(o + offs::S7DbNumber));
    p.edtDB_Start = Dec(r.u16(o + offs::S7DbStart));
    p.edtDB_Length = Dec(r.u16(o + offs::S7DbLength));
    p.edtCmd_Count = Dec(r.u8(o + offs::S7CmdCount));
}

PortSettings BuildPortSocket(const PortFields &p, int port) {
    PortSettings s;
    s.mode = PositionByte(p.cbbWK);
    s.localPort = Low16("edtLocal_Port", port, p.edtLocal_Port);
    s.targetPort = Low16("edtDesc_Port", port, p.edtDesc_Port);
    s.targetIp = Ip("edtDesc_IP", port, p.edtDesc_IP);
    return s;
}

void BuildSerial(ModuleParams &b, const PortFields &p, int port) {
    const std::size_t o = offs::serial(port);
    b.setU8(o + offs::SerPortId, Low8("edtUart_UID", port, p.edtUart_UID));
    b.setU8(o + offs::SerBaud, PositionByte(p.cbbBandRate));
    b.setU8(o + offs::SerParity, PositionByte(p.cbbParity));
    b.setU8(o + offs::SerDataBits, PositionByte(p.cbbData_bits));
    b.setU8(o + offs::SerStopBits, PositionByte(p.cbbStop_bits));
    b.setU8(o + offs::SerDelay, Low8("edtDelaytime", port, p.edtDelaytime));
}

S7Settings BuildS7(const PortFields &p, int port) {
    S7Settings s;
    s.targetIp = Ip("edtDesc_IP", port, p.edtDesc_IP);
    s.rack = Low8("edtRack", port, p.edtRack);
    s.slot = Low8("edtSlot", port, p.edtSlot);
    if (p.cbbConnType >= 0 && p.cbbConnType <= 2)
        s.connType = static_cast<std::uint16_t>((p.cbbConnType + 1) << 8);
    s.cycleMs = Low16("edtS7_Interval", port, p.edtS7_Interval);
    s.dbNumber = Low16("edtDB_Number", port, p.edtDB_Number);
    s.dbStart = Low16("edtDB_Start", port, p.edtDB_Start);
    s.dbLength = Low16("edtDB_Length", port, p.edtDB_Length);
    s.cmdCount = Low8("edtCmd_Count", port, p.edtCmd_Count);
    return s;
}

} // namespace

bool ShowModuleParams(const ModuleParams &r, SettingsFields &f) {
    const auto layout = LayoutForVersion(r.version());
    if (!layout)
        return false;
    const LayoutPlaces places = PlacesOf(*layout);

    f.edtModule_IP = IpToText(r.ip(offs::Ip));
    f.edtModule_Subnet = IpToText(r.ip(offs::SubnetMask));
    std::array<std::uint8_t, 6> mac{};
    for (std::size_t i = 0; i < mac.size(); ++i)
        mac[i] = r.u8(offs::Mac + i);
    f.edtModule_MAC = MacToText(mac);
    f.edtModule_GateWay = IpToText(r.ip(offs::Gateway));
    f.edtModule_DNS1 = IpToText(r.ip(offs::Dns1));
    f.edtModule_DNS2 = IpToText(r.ip(offs::Dns2));
    f.chk_DHCP_EN = r.u8(offs::DhcpEnable) != 0;
    f.edtModule_Version = "V" + Dec(r.version());
    f.UDP_RemoteIP = IpToText(r.ip(offs::socket(places.configSocket) + offs::SockRemoteIp));
    for (int port = 1; port <= 2; ++port) {
        PortFields &p = f.ports[port - 1];
        ShowPortSocket(r, places.portSocket[port - 1], p);
        ShowSerial(r, port, p);
        ShowS7(r, port, p);
    }
    if (*layout == Layout::Late)
        f.port2Visible = HasSecondPort(r.version());
    return true;
}

ModuleParams BuildModuleParams(const ModuleParams &current, const SettingsFields &f) {
    const auto layout = LayoutForVersion(current.version());
    if (!layout)
        throw Failure(ProblemKind::Incomplete, NoLayoutMessage(current.version()));
    ModuleParams b = current;

    if (IsBlank(f.edtModule_IP))
        throw Failure(ProblemKind::Incomplete, "IP地址不能为空.");
    b.setIp(offs::Ip, Ip("edtModule_IP", 0, f.edtModule_IP));
    if (IsBlank(f.edtModule_Subnet))
        throw Failure(ProblemKind::Incomplete, "子网掩码不能为空.");
    b.setIp(offs::SubnetMask, Ip("edtModule_Subnet", 0, f.edtModule_Subnet));
    if (IsBlank(f.edtModule_MAC))
        throw Failure(ProblemKind::Incomplete, "MAC地址不能为空.");
    const auto mac = Convert<std::array<std::uint8_t, 6>>(
        "edtModule_MAC", 0, [&] { return TextToMac(f.edtModule_MAC); });
    for (std::size_t i = 0; i < mac.size(); ++i)
        b.setU8(offs::Mac + i, mac[i]);
    if (IsBlank(f.edtModule_GateWay))
        throw Failure(ProblemKind::Incomplete, "网关不能为空.");
    b.setIp(offs::Gateway, Ip("edtModule_GateWay", 0, f.edtModule_GateWay));
    if (IsBlank(f.edtModule_DNS1))
        throw Failure(ProblemKind::Incomplete, "DNS不能为空.");
    b.setIp(offs::Dns1, Ip("edtModule_DNS1", 0, f.edtModule_DNS1));
    b.setIp(offs::Dns2, Ip("edtModule_DNS2", 0, f.edtModule_DNS2));

    b.setU8(offs::DhcpEnable, f.chk_DHCP_EN ? 1 : 0);

    const PortSettings port1 = BuildPortSocket(f.ports[0], 1);
    const PortSettings port2 = BuildPortSocket(f.ports[1], 2);
    WriteSocketEntries(b, *layout, port1, port2);

    BuildSerial(b, f.ports[0], 1);
    BuildSerial(b, f.ports[1], 2);

    const S7Settings s7port1 = BuildS7(f.ports[0], 1);
    const S7Settings s7port2 = BuildS7(f.ports[1], 2);
    WriteS7Entries(b, s7port1, s7port2);
    return b;
}

void ClearParameterView(SettingsFields &f) {
    for (std::string *text :
         {&f.edtModule_IP, &f.edtModule_MAC, &f.edtModule_Subnet, &f.edtModule_GateWay,
          &f.edtModule_DNS1, &f.edtModule_DNS2, &f.edtModule_Version})
        text->clear();
    for (PortFields &p : f.ports) {
        for (std::string *text : {&p.edtUart_UID, &p.edtDesc_IP, &p.edtDesc_Port, &p.edtLocal_Port,
                                  &p.edtDelaytime, &p.edtDB_Number, &p.edtDB_Start, &p.edtDB_Length,
                                  &p.edtCmd_Count, &p.edtRack, &p.edtSlot, &p.edtS7_Interval})
            text->clear();
        for (int *index : {&p.cbbBandRate, &p.cbbParity, &p.cbbData_bits, &p.cbbStop_bits, &p.cbbWK,
                           &p.cbbConnType})
            *index = -1;
    }
    f.dbRangeVisible = false;
}

std::string NoLayoutMessage(std::uint16_t version) {
    return "模块固件版本 V" + std::to_string(version) +
           " 没有已知的参数布局，本工具无法显示或写入它的参数。";
}

} // namespace tolvane
