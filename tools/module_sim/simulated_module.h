#pragma once
// One simulated gateway module: what it answers to a datagram, decided without sockets so the
// behaviour can be tested deterministically and driven by any transport.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/datagrams.h"
#include "protocol/module_params.h"

namespace tolvane::sim {

using Ipv4 = std::array<std::uint8_t, 4>;
using Mac = std::array<std::uint8_t, 6>;

// The simulator only ever talks to 127.0.0.0/8.
constexpr bool IsLoopback(const Ipv4 &ip) {
    return ip[0] == 127;
}

// What sets one simulated module apart from the next.
struct ModuleIdentity {
    Ipv4 address{127, 0, 0, 2}; // where the module listens
    Mac mac{0x00, 0x00, 0x00, 0x22, 0x36, 0x78};
    std::uint16_t version = 52;
    std::optional<Ipv4> blockIp; // the Ip its block states, when it differs from `address`
};

// Target addresses of the two serial ports' default sockets and S7 records.
constexpr Ipv4 kPort1Target{192, 168, 0, 100};
constexpr Ipv4 kPort2Target{192, 168, 0, 101};

// The block a module of this identity has out of the box, as a real one is delivered.
ModuleParams DefaultBlock(const ModuleIdentity &id);

// The entry whose RemoteIp a search answer points back at the searcher; version 100 has no
// layout of its own and answers like the late layout.
int ConfigSocketEntry(std::uint16_t version);

enum class Request { Search, Write, Reboot, FactoryReset, TableRow, TableEnd, TableRead };
const char *RequestName(Request request);
bool IsTableRequest(Request request);

struct Answer {
    Request request;
    Bytes bytes;      // what goes back to the sender
    std::string note; // table requests: port and row or count, for the log
};

// One stored polling command: bytes 2 to 7 of the upload frame that brought it (position,
// slave address, register address high and low, register type high and low).
using StoredCommand = std::array<std::uint8_t, 6>;
// The module keeps one count byte per serial port.
constexpr std::size_t kMaxStoredCommands = 255;

// Modules differ in the bytes the protocol leaves open; these are the ways the simulator plays.
// What bytes 2-7 of an upload answer carry.
enum class AckBytes {
    Echo,    // the frame's bytes 2-7
    Zeros,   // 00 x 6
    Pattern, // kAckPattern, whatever the frame
};
constexpr std::array<std::uint8_t, 6> kAckPattern{0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
// Where an uploaded row is stored.
enum class Filing {
    Order,   // at the position its order byte gives
    Arrival, // at the next position in order of arrival; the order byte is kept as data
};
// What byte 2 of a download reply carries.
enum class DownloadOrder {
    Index,  // the index asked for
    Stored, // the stored row's order byte
};

// How the module answers table transfers, and the tables it starts with.
struct TableSettings {
    AckBytes ackBytes = AckBytes::Echo;
    Filing filing = Filing::Order;
    DownloadOrder downloadOrder = DownloadOrder::Index;
    // Per serial port (index 0: port 1): rows stored at start, position i holding row i.
    std::array<std::vector<StoredCommand>, 2> preload;
};

class SimulatedModule {
  public:
    explicit SimulatedModule(ModuleIdentity identity, TableSettings tables = {});

    // The answer to one datagram from `sender`; none for anything the module ignores, which
    // includes every datagram from outside 127.0.0.0/8.
    std::optional<Answer> onDatagram(const std::uint8_t *data, std::size_t size,
                                     const Ipv4 &sender);
    std::optional<Answer> onDatagram(const Bytes &datagram, const Ipv4 &sender) {
        return onDatagram(datagram.data(), datagram.size(), sender);
    }

    const ModuleIdentity &identity() const { return identity_; }
    const ModuleParams &block() const { return block_; }
    const ModuleParams &defaults() const { return defaults_; }
    const std::optional<ModuleParams> &lastWrite() const { return lastWrite_; }
    int writeCount() const { return writeCount_; }
    // The command table of serial port 1 or 2: as many rows as the port's command count byte
    // in the block says; rows never stored are zero.
    std::vector<StoredCommand> table(int serialPort) const;
    std::uint8_t commandCount(int serialPort) const;

  private:
    std::optional<Answer> onTableUpload(const std::uint8_t *data);
    std::optional<Answer> onTableRead(const std::uint8_t *data);
    void setCommandCount(int serialPort, std::uint8_t count);

    using Slots = std::array<StoredCommand, kMaxStoredCommands>;

    // Filing by arrival: per port, the next free position and the row frame filed last (bytes
    // 2-7 and where it went), so that the same frame sent again is filed where it was.
    struct ArrivalState {
        std::size_t next = 0;
        std::optional<std::pair<StoredCommand, std::size_t>> last;
    };

    AckBytes ackBytes_;
    Filing filing_;
    DownloadOrder downloadOrder_;
    std::array<Slots, 2> tables_{};
    std::array<ArrivalState, 2> arrival_{};
    ModuleIdentity identity_;
    ModuleParams defaults_;
    ModuleParams block_;
    std::optional<ModuleParams> lastWrite_;
    int writeCount_ = 0;
};

} // namespace tolvane::sim
