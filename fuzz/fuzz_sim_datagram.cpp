// The simulated module's answers to datagrams, without sockets.
//
// Input: one settings byte (bits 0-1: firmware version, bit 2: table answers echo (else zeros),
// bit 3: preloaded tables, bit 4: answers carry the fixed pattern, bit 5: rows filed by arrival,
// bit 6: download replies carry the stored order byte), then datagrams, each as
// [length][sender][length bytes]; the sender byte is the last part of a 127.0.0.x address, or with
// bit 7 set an address outside 127.0.0.0/8.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "simulated_module.h"

using namespace tolvane;
using namespace tolvane::sim;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1)
        return 0;
    constexpr std::uint16_t kVersions[] = {30, 52, 100, 0xFFFF};
    ModuleIdentity identity;
    identity.version = kVersions[data[0] & 0x03];
    TableSettings tables;
    tables.ackBytes = (data[0] & 0x10)   ? AckBytes::Pattern
                      : (data[0] & 0x04) ? AckBytes::Echo
                                         : AckBytes::Zeros;
    tables.filing = (data[0] & 0x20) ? Filing::Arrival : Filing::Order;
    tables.downloadOrder = (data[0] & 0x40) ? DownloadOrder::Stored : DownloadOrder::Index;
    if (data[0] & 0x08) {
        tables.preload[0] = {{0, 1, 0, 100, 0, 0}, {1, 2, 0x9C, 0x41, 0, 1}};
        tables.preload[1] = {{0, 247, 0xFF, 0xFF, 0, 0}};
    }
    SimulatedModule module(identity, tables);

    fuzz::ForEachRecord(
        data, size, 1, [&](std::uint8_t sender, const std::uint8_t *datagram, std::size_t length) {
            const Ipv4 from = (sender & 0x80) ? Ipv4{192, 168, 0, static_cast<std::uint8_t>(sender)}
                                              : Ipv4{127, 0, 0, sender};
            (void)module.onDatagram(datagram, length, from);
        });
    for (int port = 1; port <= 2; ++port) {
        (void)module.table(port);
        (void)module.commandCount(port);
    }
    return 0;
}
