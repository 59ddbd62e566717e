/*
 * Moves a module's parameter block to and from the settings tab's fields: ShowModuleParams fills
 * the fields from a block, and Build turns the fields back into a block that starts as a copy of
 * the current one. Each typed text goes through the Converter, which keeps the low bits the bytes
 * can hold and, when given a list, notes each field whose value would not arrive as typed.
 * BuildModuleParams builds without notes, and UnfitValues builds only to collect them. Both throw
 * on a blank required field, on an unreadable text, or on a version with no known layout.
 */
#include "parameter_view.h"

#include <algorithm>
#include <functional>

#include "problem/user_text.h"
#include "protocol/mac_text.h"
#include "settings/field_lists.h"

namespace tolvane {

namespace {

std::string Dec(unsigned v) {
    return std::to_string(v);
}

// A stored byte past the list's end shows as no selection: baud byte 12 in the 12-entry list gives
// -1.
int Position(std::uint8_t stored, std::size_t listSize) {
    return stored < listSize ? stored : -1;
}

// Lists write their position; "none" (-1) becomes 255.
std::uint8_t PositionByte(int index) {
    // A cleared list writes 255, and Position reads 255 back as -1 for each list here, so no
    // selection survives a round trip.
    return static_cast<std::uint8_t>(index & 0xFF);
}

std::string FieldPrefix(const char *baseName, int port) {
    // Port 0 marks a module-wide field looked up under its bare name; a port field adds its
    // number, as in edtRack2. A name missing from the field table is shown as it is.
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
        // Every conversion failure becomes InvalidInput, with the field's label before the
        // message, so the user sees which field failed.
        throw Failure(ProblemKind::InvalidInput, FieldPrefix(baseName, port) + e.what());
    }
}

// The conversions of a write. Every number or address goes into bytes that keep its low bits;
// where that is not what was typed, the field is noted for the caller to ask or refuse.
class Converter {
  public:
    explicit Converter(std::vector<UnfitValue> *unfit) : unfit_(unfit) {}

    std::uint8_t low8(const char *name, int port, const std::string &text) {
        return static_cast<std::uint8_t>(Number(name, port, text, 8));
    }
    std::uint16_t low16(const char *name, int port, const std::string &text) {
        return static_cast<std::uint16_t>(Number(name, port, text, 16));
    }
    std::array<std::uint8_t, 4> ip(const char *name, int port, const std::string &text) {
        const auto ip =
            Convert<std::array<std::uint8_t, 4>>(name, port, [&] { return TextToIp(text); });
        // This is reached only when TextToIp accepted the text; if IpPartsInRange still rejects
        // it, the note shows the address as it will be stored.
        if (!IpPartsInRange(text))
            Note(name, port, {text, IpToText(ip), Tr("settings", "每段 0–255")});
        return ip;
    }
    std::array<std::uint8_t, 6> mac(const char *name, const std::string &text) {
        const auto mac =
            Convert<std::array<std::uint8_t, 6>>(name, 0, [&] { return TextToMac(text); });
        // As with addresses, the note shows the MAC as it will be stored.
        if (!MacPartsInRange(text))
            Note(name, 0, {text, MacToText(mac), Tr("settings", "每段 00–FF")});
        return mac;
    }

  private:
    std::uint32_t Number(const char *name, int port, const std::string &text, int bits) {
        // The typed number is read as a 32-bit int and then cut to `bits`: 300 in an 8-bit field
        // stores 44 and is noted with the range 0–255.
        const StoredNumber stored =
            StoreInBits(Convert<std::int32_t>(name, port, [&] { return TextToInt(text); }), bits);
        if (!stored.fits)
            Note(name, port, {text, std::to_string(stored.value), BitsRange(bits)});
        // The low bits are returned even when noted, so a block is built either way and the caller
        // decides whether to ask or refuse.
        return stored.value;
    }
    void Note(const char *baseName, int port, WrappedValue value) {
        // BuildModuleParams passes no list, so nothing is recorded.
        if (!unfit_)
            return;
        const std::string name = port ? baseName + std::to_string(port) : baseName;
        const FieldInfo *field = FindField(name);
        // A port's target IP feeds its sockets and its S7 entry: named once.
        for (const UnfitValue &known : *unfit_)
            if (known.field == field)
                return;
        unfit_->push_back({field, std::move(value)});
    }

    std::vector<UnfitValue> *unfit_;
};

// Only space, tab, CR and LF count as blank, and an empty text is blank too.
bool IsBlank(const std::string &s) {
    return s.find_first_not_of(" \t\r\n") == std::string::npos;
}

void ShowPortSocket(const ModuleParams &r, int entry, PortFields &p) {
    // `entry` is a socket index chosen by the layout, not the port number.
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

PortSettings BuildPortSocket(Converter &c, const PortFields &p, int port) {
    PortSettings s;
    // The mode is a list position and is written without a note, so a cleared list sends 255.
    s.mode = PositionByte(p.cbbWK);
    s.localPort = c.low16("edtLocal_Port", port, p.edtLocal_Port);
    s.targetPort = c.low16("edtDesc_Port", port, p.edtDesc_Port);
    s.targetIp = c.ip("edtDesc_IP", port, p.edtDesc_IP);
    return s;
}

void BuildSerial(Converter &c, ModuleParams &b, const PortFields &p, int port) {
    const std::size_t o = offs::serial(port);
    b.setU8(o + offs::SerPortId, c.low8("edtUart_UID", port, p.edtUart_UID));
    b.setU8(o + offs::SerBaud, PositionByte(p.cbbBandRate));
    b.setU8(o + offs::SerParity, PositionByte(p.cbbParity));
    b.setU8(o + offs::SerDataBits, PositionByte(p.cbbData_bits));
    b.setU8(o + offs::SerStopBits, PositionByte(p.cbbStop_bits));
    b.setU8(o + offs::SerDelay, c.low8("edtDelaytime", port, p.edtDelaytime));
}

S7Settings BuildS7(Converter &c, const PortFields &p, int port) {
    S7Settings s;
    // The S7 entry takes its target from the same edtDesc_IP field as the port's socket.
    s.targetIp = c.ip("edtDesc_IP", port, p.edtDesc_IP);
    s.rack = c.low8("edtRack", port, p.edtRack);
    s.slot = c.low8("edtSlot", port, p.edtSlot);
    // Position 2 becomes (2 + 1) << 8 = 0x0300, whose high byte 3 ShowS7 reads back as position 2;
    // a position outside 0–2 leaves connType as S7Settings initializes it.
    if (p.cbbConnType >= 0 && p.cbbConnType <= 2)
        s.connType = static_cast<std::uint16_t>((p.cbbConnType + 1) << 8);
    s.cycleMs = c.low16("edtS7_Interval", port, p.edtS7_Interval);
    s.dbNumber = c.low16("edtDB_Number", port, p.edtDB_Number);
    s.dbStart = c.low16("edtDB_Start", port, p.edtDB_Start);
    s.dbLength = c.low16("edtDB_Length", port, p.edtDB_Length);
    s.cmdCount = c.low8("edtCmd_Count", port, p.edtCmd_Count);
    return s;
}

} // namespace

bool ShowModuleParams(const ModuleParams &r, SettingsFields &f) {
    const auto layout = LayoutForVersion(r.version());
    // An unknown layout returns false and leaves the fields untouched.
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
    // The configuration socket's remote IP holds the address of the tool that asked, and it is
    // shown apart from the port sockets.
    f.UDP_RemoteIP = IpToText(r.ip(offs::socket(places.configSocket) + offs::SockRemoteIp));
    for (int port = 1; port <= 2; ++port) {
        PortFields &p = f.ports[port - 1];
        // Port sockets come from the layout's portSocket table, while the serial and S7 entries
        // are addressed by port number.
        ShowPortSocket(r, places.portSocket[port - 1], p);
        ShowSerial(r, port, p);
        ShowS7(r, port, p);
    }
    // For any other layout, port2Visible keeps the value it had.
    if (*layout == Layout::Late)
        f.port2Visible = HasSecondPort(r.version());
    return true;
}

namespace {

// The write block; the conversions note in `unfit` (when given) what does not fit.
ModuleParams Build(const ModuleParams &current, const SettingsFields &f,
                   std::vector<UnfitValue> *unfit) {
    const auto layout = LayoutForVersion(current.version());
    if (!layout)
        throw Failure(ProblemKind::Incomplete, NoLayoutMessage(current.version()));
    // Starting from a copy keeps every byte that no field writes just as the module holds it.
    ModuleParams b = current;
    Converter c(unfit);

    // The checks run in the tab's order and stop at the first blank required field; DNS2 has no
    // blank check of its own.
    if (IsBlank(f.edtModule_IP))
        throw Failure(ProblemKind::Incomplete, "IP地址不能为空.");
    b.setIp(offs::Ip, c.ip("edtModule_IP", 0, f.edtModule_IP));
    if (IsBlank(f.edtModule_Subnet))
        throw Failure(ProblemKind::Incomplete, "子网掩码不能为空.");
    b.setIp(offs::SubnetMask, c.ip("edtModule_Subnet", 0, f.edtModule_Subnet));
    if (IsBlank(f.edtModule_MAC))
        throw Failure(ProblemKind::Incomplete, "MAC地址不能为空.");
    const auto mac = c.mac("edtModule_MAC", f.edtModule_MAC);
    // The MAC the module holds goes back as it is; a new one must be a station's own.
    const auto held = current.bytes.begin() + offs::Mac;
    // Comparing with the held bytes lets a module keep the MAC it already has; only a changed MAC
    // goes through NotUnicastReason.
    if (!std::equal(mac.begin(), mac.end(), held))
        if (const auto reason = NotUnicastReason(mac))
            throw Failure(ProblemKind::Incomplete, *reason);
    for (std::size_t i = 0; i < mac.size(); ++i)
        b.setU8(offs::Mac + i, mac[i]);
    if (IsBlank(f.edtModule_GateWay))
        throw Failure(ProblemKind::Incomplete, "网关不能为空.");
    b.setIp(offs::Gateway, c.ip("edtModule_GateWay", 0, f.edtModule_GateWay));
    if (IsBlank(f.edtModule_DNS1))
        throw Failure(ProblemKind::Incomplete, "DNS不能为空.");
    b.setIp(offs::Dns1, c.ip("edtModule_DNS1", 0, f.edtModule_DNS1));
    b.setIp(offs::Dns2, c.ip("edtModule_DNS2", 0, f.edtModule_DNS2));

    b.setU8(offs::DhcpEnable, f.chk_DHCP_EN ? 1 : 0);

    // Both ports are converted before WriteSocketEntries places them in the sockets the layout
    // assigns.
    const PortSettings port1 = BuildPortSocket(c, f.ports[0], 1);
    const PortSettings port2 = BuildPortSocket(c, f.ports[1], 2);
    WriteSocketEntries(b, *layout, port1, port2);

    BuildSerial(c, b, f.ports[0], 1);
    BuildSerial(c, b, f.ports[1], 2);

    // Both ports' S7 entries are converted before WriteS7Entries stores them.
    const S7Settings s7port1 = BuildS7(c, f.ports[0], 1);
    const S7Settings s7port2 = BuildS7(c, f.ports[1], 2);
    WriteS7Entries(b, s7port1, s7port2);
    return b;
}

} // namespace

ModuleParams BuildModuleParams(const ModuleParams &current, const SettingsFields &fields) {
    return Build(current, fields, nullptr);
}

std::vector<UnfitValue> UnfitValues(const ModuleParams &current, const SettingsFields &fields) {
    std::vector<UnfitValue> unfit;
    // The block is built only for its notes and then dropped, so the same Failures as
    // BuildModuleParams can still be thrown here.
    Build(current, fields, &unfit);
    // In the order of the tab, as the user reads them.
    const auto &table = SettingsFieldTable();
    // A field's place is its offset in SettingsFieldTable, and stable_sort keeps notes of equal
    // place in the order they were made.
    const auto place = [&](const UnfitValue &v) { return v.field - table.data(); };
    std::stable_sort(unfit.begin(), unfit.end(),
                     [&](const UnfitValue &a, const UnfitValue &b) { return place(a) < place(b); });
    return unfit;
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
        // -1 means no selection; building from cleared fields would write 255 for each of these
        // lists.
        for (int *index : {&p.cbbBandRate, &p.cbbParity, &p.cbbData_bits, &p.cbbStop_bits, &p.cbbWK,
                           &p.cbbConnType})
            *index = -1;
    }
    f.dbRangeVisible = false;
}

std::string NoLayoutMessage(std::uint16_t version) {
    // Build throws this text when the version has no layout, before any field is read.
    return "模块固件版本 V" + std::to_string(version) +
           " 没有已知的参数布局，本工具无法显示或写入它的参数。";
}

} // namespace tolvane
