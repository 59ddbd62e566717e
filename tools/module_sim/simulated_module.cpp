#include "simulated_module.h"

#include <algorithm>
#include <vector>

namespace tolvane::sim {

namespace {

constexpr Ipv4 kZeroIp{0, 0, 0, 0};
constexpr Ipv4 kAllOnes{255, 255, 255, 255};

struct SocketEntry {
    std::uint8_t mode, channel;
    Ipv4 remoteIp;
    std::uint16_t localPort, remotePort;
};

void SetSocket(ModuleParams &b, int entry, const SocketEntry &s) {
    const std::size_t o = offs::socket(entry);
    b.setU8(o + offs::SockMode, s.mode);
    b.setU8(o + offs::SockChannel, s.channel);
    b.setIp(o + offs::SockRemoteIp, s.remoteIp);
    b.setU16(o + offs::SockLocalPort, s.localPort);
    b.setU16(o + offs::SockRemotePort, s.remotePort);
}

// Socket tables written out entry by entry rather than through the tool's own write rules, so
// that the simulator stays an independent peer of the code it tests.
void SetSockets(ModuleParams &b, std::uint16_t version) {
    const SocketEntry config{3, 0, kAllOnes, kModulePort, kToolPort};
    const SocketEntry port1{6, 2, kPort1Target, 1002, 102};
    const SocketEntry port2{6, 3, kPort2Target, 1003, 102};
    if (LayoutForVersion(version) == Layout::Early) {
        const std::vector<SocketEntry> table{config, port1, port1, port1,
                                             port2,  port2, port2, {0, 0, kAllOnes, 0, 0}};
        for (int e = 0; e < 8; ++e)
            SetSocket(b, e, table[static_cast<std::size_t>(e)]);
        return;
    }
    SetSocket(b, 0, {13, 0, kZeroIp, 0, 0});
    SetSocket(b, 1, config);
    SetSocket(b, 2, {11, 0, kZeroIp, 80, 0});
    SetSocket(b, 3, {0, 0, kZeroIp, 0, 0});
    const bool onePortOnly = version >= 100;
    SetSocket(b, 4, port1);
    SetSocket(b, 5, port1);
    SetSocket(b, 6, onePortOnly ? port1 : port2);
    SetSocket(b, 7, onePortOnly ? port1 : port2);
}

void SetSerial(ModuleParams &b, int port) {
    const std::size_t o = offs::serial(port);
    b.setU8(o + offs::SerPortId, static_cast<std::uint8_t>(port));
    b.setU8(o + offs::SerBaud, 3); // 9600
    b.setU8(o + offs::SerParity, 0);
    b.setU8(o + offs::SerDataBits, 0);
    b.setU8(o + offs::SerStopBits, 0);
    b.setU8(o + offs::SerDelay, 10);
}

void SetS7(ModuleParams &b, int entry, const Ipv4 &plc, std::uint16_t dbNumber) {
    const std::size_t o = offs::s7(entry);
    b.setIp(o + offs::S7PlcIp, plc);
    b.setU16(o + offs::S7CycleMs, 100);
    b.setU16(o + offs::S7Fixed220, 220);
    if (entry == 0)
        return; // the polling record only carries the PLC address and the cycle
    b.setU16(o + offs::S7PlcPort, 102);
    b.setU8(o + offs::S7Rack, 0);
    b.setU8(o + offs::S7Slot, 1);
    b.setU16(o + offs::S7ConnType, 0x0300);
    b.setU16(o + offs::S7DbNumber, dbNumber);
    b.setU16(o + offs::S7DbStart, 0);
    b.setU16(o + offs::S7DbLength, 10);
    b.setU8(o + offs::S7Fixed8, 8);
    b.setU8(o + offs::S7CmdCount, 0);
}

} // namespace

ModuleParams DefaultBlock(const ModuleIdentity &id) {
    ModuleParams b;
    // Bytes the tool carries without reading them; non-zero so that losing them shows.
    b.setU8(0, 0x5A);
    b.setU8(1, 0xA5);
    for (std::size_t o = 108; o <= 113; ++o)
        b.setU8(o, static_cast<std::uint8_t>(0x10 + (o - 108)));
    b.setU8(126, 0x7E);
    b.setU8(208, 0xC3);
    b.setU8(209, 0x3C);

    for (std::size_t i = 0; i < id.mac.size(); ++i)
        b.setU8(offs::Mac + i, id.mac[i]);
    b.setIp(offs::Ip, id.blockIp.value_or(id.address));
    b.setIp(offs::SubnetMask, {255, 0, 0, 0});
    b.setIp(offs::Gateway, {127, 0, 0, 1});
    b.setIp(offs::Dns1, {1, 2, 4, 8});
    b.setIp(offs::Dns2, {210, 2, 4, 8});
    b.setU8(offs::DhcpEnable, 0);
    b.setU16(offs::Version, id.version);
    SetSockets(b, id.version);
    SetSerial(b, 1);
    SetSerial(b, 2);
    SetS7(b, 0, kPort1Target, 0);
    SetS7(b, 1, kPort1Target, 10);
    SetS7(b, 2, kPort2Target, 20);
    return b;
}

int ConfigSocketEntry(std::uint16_t version) {
    return PlacesOf(LayoutForVersion(version).value_or(Layout::Late)).configSocket;
}

const char *RequestName(Request request) {
    switch (request) {
    case Request::Search:
        return "search";
    case Request::Write:
        return "write";
    case Request::Reboot:
        return "reboot";
    case Request::FactoryReset:
        return "factory reset";
    case Request::TableRow:
        return "table row";
    case Request::TableEnd:
        return "table end";
    case Request::TableRead:
        return "table read";
    }
    return "?";
}

bool IsTableRequest(Request request) {
    return request == Request::TableRow || request == Request::TableEnd ||
           request == Request::TableRead;
}

SimulatedModule::SimulatedModule(ModuleIdentity identity, TableSettings tables)
    : ackBytes_(tables.ackBytes), filing_(tables.filing), downloadOrder_(tables.downloadOrder),
      identity_(identity), defaults_(DefaultBlock(identity)), block_(defaults_) {
    for (int port = 1; port <= 2; ++port) {
        const auto &rows = tables.preload[static_cast<std::size_t>(port - 1)];
        const std::size_t n = std::min(rows.size(), kMaxStoredCommands);
        for (std::size_t i = 0; i < n; ++i) {
            StoredCommand row = rows[i];
            row[0] = static_cast<std::uint8_t>(i);
            tables_[static_cast<std::size_t>(port - 1)][i] = row;
        }
        setCommandCount(port, static_cast<std::uint8_t>(n));
    }
}

std::uint8_t SimulatedModule::commandCount(int serialPort) const {
    return block_.u8(offs::s7(serialPort) + offs::S7CmdCount);
}

void SimulatedModule::setCommandCount(int serialPort, std::uint8_t count) {
    block_.setU8(offs::s7(serialPort) + offs::S7CmdCount, count);
}

std::vector<StoredCommand> SimulatedModule::table(int serialPort) const {
    const Slots &slots = tables_[static_cast<std::size_t>(serialPort - 1)];
    const std::size_t n = std::min<std::size_t>(commandCount(serialPort), kMaxStoredCommands);
    return std::vector<StoredCommand>(slots.begin(), slots.begin() + static_cast<long>(n));
}

namespace {

// Port_Selector 2 names serial port 1, 3 names port 2; anything else no port.
std::optional<int> SerialPortOf(std::uint8_t selector) {
    if (selector == 2)
        return 1;
    if (selector == 3)
        return 2;
    return std::nullopt;
}

std::string PortNote(int port) {
    return "port " + std::to_string(port);
}

} // namespace

// 13 bytes: 55 AA, bytes 2-7, 00 (a row) or FF (the end, count in byte 9), Port_Selector, 0D 0A.
// Answer: bytes 0, 1 of the frame, bytes 2-7 as AckBytes says, 00 or FF, byte 9 as received,
// Port_Selector, 0D 0A.
std::optional<Answer> SimulatedModule::onTableUpload(const std::uint8_t *d) {
    const auto port = SerialPortOf(d[10]);
    if (!port)
        return std::nullopt;
    const auto p = static_cast<std::size_t>(*port - 1);
    Slots &slots = tables_[p];
    ArrivalState &arrival = arrival_[p];
    Answer a;
    a.bytes.assign(d, d + 8);
    if (ackBytes_ == AckBytes::Zeros)
        std::fill(a.bytes.begin() + 2, a.bytes.end(), std::uint8_t{0});
    else if (ackBytes_ == AckBytes::Pattern)
        std::copy(kAckPattern.begin(), kAckPattern.end(), a.bytes.begin() + 2);
    if (d[8] == 0x00) {
        StoredCommand row;
        std::copy(d + 2, d + 8, row.begin());
        std::size_t position = d[2];
        if (filing_ == Filing::Arrival) {
            if (arrival.last && arrival.last->first == row)
                position = arrival.last->second; // sent again: the same row, the same place
            else
                position = arrival.next;
        }
        if (position >= kMaxStoredCommands)
            return std::nullopt; // no 256th row: the count byte could not say so
        slots[position] = row;
        if (filing_ == Filing::Arrival && position == arrival.next) {
            ++arrival.next;
            arrival.last = std::make_pair(row, position);
        }
        a.request = Request::TableRow;
        a.note = PortNote(*port) + " row " + std::to_string(position);
        if (filing_ == Filing::Arrival)
            a.note += " (order " + std::to_string(d[2]) + ")";
    } else if (d[8] == 0xFF) {
        const std::uint8_t count = d[9];
        // Truncate: what lies behind the new end is gone; extending shows zero rows or rows
        // stored by this upload.
        for (std::size_t i = count; i < kMaxStoredCommands; ++i)
            slots[i] = StoredCommand{};
        setCommandCount(*port, count);
        arrival = ArrivalState{}; // the next upload files from position 0 again
        a.request = Request::TableEnd;
        a.note = PortNote(*port) + " count " + std::to_string(count);
    } else {
        return std::nullopt;
    }
    a.bytes.insert(a.bytes.end(), {d[8], d[9], d[10], 0x0D, 0x0A});
    return a;
}

// 6 bytes: 55 AA, index, Port_Selector, 0D 0A. Answer, 12 bytes: 55 AA, the index (or the
// row's stored order byte, as DownloadOrder says), slave address, register address high and
// low, register type high and low, 00, Port_Selector, 0D 0A.
std::optional<Answer> SimulatedModule::onTableRead(const std::uint8_t *d) {
    const auto port = SerialPortOf(d[3]);
    if (!port)
        return std::nullopt;
    const std::uint8_t index = d[2];
    if (index >= commandCount(*port))
        return std::nullopt;
    const StoredCommand &row = tables_[static_cast<std::size_t>(*port - 1)][index];
    Answer a;
    a.request = Request::TableRead;
    const std::uint8_t byte2 = downloadOrder_ == DownloadOrder::Stored ? row[0] : index;
    a.bytes = {0x55, 0xAA, byte2, row[1], row[2], row[3], row[4], row[5], 0x00, d[3], 0x0D, 0x0A};
    a.note = PortNote(*port) + " row " + std::to_string(index);
    return a;
}

std::optional<Answer> SimulatedModule::onDatagram(const std::uint8_t *data, std::size_t size,
                                                  const Ipv4 &sender) {
    if (data == nullptr || !IsLoopback(sender))
        return std::nullopt;
    if (IsSearchRequest(data, size)) {
        // The tool re-binds to the address its search left from, so the answer names it.
        ModuleParams reply = block_;
        reply.setIp(offs::socket(ConfigSocketEntry(block_.version())) + offs::SockRemoteIp, sender);
        return Answer{Request::Search, Bytes(reply.bytes.begin(), reply.bytes.end()), {}};
    }
    if (const auto written = ModuleParams::fromBytes(data, size)) {
        // A real module moves to a changed Ip after its reboot; the simulator keeps listening
        // where it was started, so a test can go on talking to it.
        block_ = *written;
        lastWrite_ = *written;
        ++writeCount_;
        return Answer{Request::Write, ReceiveSuccessReply(), {}};
    }
    if (IsRebootRequest(data, size))
        return Answer{Request::Reboot, Bytes(data, data + size), {}};
    if (IsFactoryResetRequest(data, size)) {
        block_ = defaults_;
        tables_ = {};
        arrival_ = {};
        return Answer{Request::FactoryReset, Bytes(data, data + size), {}};
    }
    const bool framed = size >= 4 && data[0] == 0x55 && data[1] == 0xAA && data[size - 2] == 0x0D &&
                        data[size - 1] == 0x0A;
    if (framed && size == 13)
        return onTableUpload(data);
    if (framed && size == 6)
        return onTableRead(data);
    return std::nullopt;
}

} // namespace tolvane::sim
