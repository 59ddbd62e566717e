// What one simulated module answers, and the block it starts with.
#include "simulated_module.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvane::sim {
namespace {

const Ipv4 kTool{127, 0, 0, 1};

// Only the version varies between modules built here; address and MAC are fixed so the default
// block's identity bytes can be checked exactly.
ModuleIdentity Identity(std::uint16_t version) {
    ModuleIdentity id;
    id.address = {127, 0, 0, 7};
    id.mac = {0x00, 0x00, 0x00, 0x22, 0x36, 0x7B};
    id.version = version;
    return id;
}

// Copies the block into Bytes so EXPECT_EQ compares plain byte sequences.
Bytes BytesOf(const ModuleParams &p) {
    return Bytes(p.bytes.begin(), p.bytes.end());
}

// ---- The default block ------------------------------------------------------------------------

struct Entry {
    std::uint8_t mode, channel;
    Ipv4 remoteIp;
    std::uint16_t localPort, remotePort;
    bool operator==(const Entry &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Entry &e) {
    return os << "{mode " << int(e.mode) << ", ch " << int(e.channel) << ", "
              << IpToText(e.remoteIp) << ", " << e.localPort << ", " << e.remotePort << "}";
}

// Reads one socket entry's five fields at offs::socket(entry), in the same order the Entry fields
// are declared.
Entry EntryOf(const ModuleParams &b, int entry) {
    const std::size_t o = offs::socket(entry);
    return {b.u8(o + offs::SockMode), b.u8(o + offs::SockChannel), b.ip(o + offs::SockRemoteIp),
            b.u16(o + offs::SockLocalPort), b.u16(o + offs::SockRemotePort)};
}

// Expected entries reused across layouts; kPort1 and kPort2 differ only in channel, remote address
// and local port.
const Entry kConfig{3, 0, {255, 255, 255, 255}, 1501, 10006};
const Entry kPort1{6, 2, {192, 168, 0, 100}, 1002, 102};
const Entry kPort2{6, 3, {192, 168, 0, 101}, 1003, 102};
const Entry kEarlyLast{0, 0, {255, 255, 255, 255}, 0, 0};
const Entry kLate0{13, 0, {0, 0, 0, 0}, 0, 0};
const Entry kLate2{11, 0, {0, 0, 0, 0}, 80, 0};
const Entry kOff{0, 0, {0, 0, 0, 0}, 0, 0};

// configEntry is the entry ConfigSocketEntry must report, and entries holds all eight expected
// socket entries in order.
struct SocketTableCase {
    const char *name;
    std::uint16_t version;
    int configEntry;
    std::vector<Entry> entries;
};

class DefaultSocketTable : public ::testing::TestWithParam<SocketTableCase> {};

TEST_P(DefaultSocketTable, FollowsTheLayoutOfTheVersion) {
    const SocketTableCase &c = GetParam();
    const ModuleParams b = DefaultBlock(Identity(c.version));
    EXPECT_EQ(ConfigSocketEntry(c.version), c.configEntry);
    // All eight entries are compared, so an entry written into the wrong slot fails with its index
    // in the message.
    for (int e = 0; e < 8; ++e)
        EXPECT_EQ(EntryOf(b, e), c.entries[static_cast<std::size_t>(e)]) << "entry " << e;
}

// Versions 45 and 101 give the early layout with the configuration socket at entry 0; 52, 100 and
// 146 give the late one with it at entry 1. In the late cases 52 splits entries 4 to 7 between the
// two ports, while 100 and 146 give all four to port 1.
INSTANTIATE_TEST_SUITE_P(
    Layouts, DefaultSocketTable,
    ::testing::Values(
        SocketTableCase{"early45",
                        45,
                        0,
                        {kConfig, kPort1, kPort1, kPort1, kPort2, kPort2, kPort2, kEarlyLast}},
        SocketTableCase{"early101",
                        101,
                        0,
                        {kConfig, kPort1, kPort1, kPort1, kPort2, kPort2, kPort2, kEarlyLast}},
        SocketTableCase{
            "late52", 52, 1, {kLate0, kConfig, kLate2, kOff, kPort1, kPort1, kPort2, kPort2}},
        SocketTableCase{"late146OnePort",
                        146,
                        1,
                        {kLate0, kConfig, kLate2, kOff, kPort1, kPort1, kPort1, kPort1}},
        SocketTableCase{"version100LikeLate",
                        100,
                        1,
                        {kLate0, kConfig, kLate2, kOff, kPort1, kPort1, kPort1, kPort1}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DefaultBlock, CarriesTheIdentityAndFixedSettings) {
    ModuleIdentity id = Identity(52);
    const ModuleParams b = DefaultBlock(id);
    EXPECT_EQ(MacToText({b.u8(2), b.u8(3), b.u8(4), b.u8(5), b.u8(6), b.u8(7)}),
              "00-00-00-22-36-7B");
    EXPECT_EQ(IpToText(b.ip(offs::Ip)), "127.0.0.7");
    EXPECT_EQ(IpToText(b.ip(offs::SubnetMask)), "255.0.0.0");
    EXPECT_EQ(IpToText(b.ip(offs::Gateway)), "127.0.0.1");
    EXPECT_EQ(IpToText(b.ip(offs::Dns1)), "1.2.4.8");
    EXPECT_EQ(IpToText(b.ip(offs::Dns2)), "210.2.4.8");
    EXPECT_EQ(b.u8(offs::DhcpEnable), 0);
    EXPECT_EQ(b.version(), 52);
    for (int port : {1, 2}) {
        const std::size_t o = offs::serial(port);
        EXPECT_EQ(b.u8(o + offs::SerPortId), port);
        EXPECT_EQ(b.u8(o + offs::SerBaud), 3);
        EXPECT_EQ(b.u8(o + offs::SerParity), 0);
        EXPECT_EQ(b.u8(o + offs::SerDataBits), 0);
        EXPECT_EQ(b.u8(o + offs::SerStopBits), 0);
        EXPECT_EQ(b.u8(o + offs::SerDelay), 10);
    }
    // The bytes the tool keeps without reading must be visible when lost.
    for (std::size_t o : {0, 1, 108, 113, 126, 208, 209})
        EXPECT_NE(b.u8(o), 0) << "offset " << o;

    // Setting blockIp changes only the address written into the block at offs::Ip; the identity's
    // own address is left as it was.
    id.blockIp = Ipv4{192, 168, 1, 20};
    EXPECT_EQ(IpToText(DefaultBlock(id).ip(offs::Ip)), "192.168.1.20");
}

TEST(DefaultBlock, S7RecordsFollowThePortTargets) {
    const ModuleParams b = DefaultBlock(Identity(52));
    // Record 0 is checked apart from the others, since its port and last byte differ from records
    // 1 and 2.
    const std::size_t r0 = offs::s7(0);
    EXPECT_EQ(IpToText(b.ip(r0 + offs::S7PlcIp)), "192.168.0.100");
    EXPECT_EQ(b.u16(r0 + offs::S7PlcPort), 0);
    EXPECT_EQ(b.u16(r0 + offs::S7CycleMs), 100);
    EXPECT_EQ(b.u16(r0 + 22), 220);
    EXPECT_EQ(b.u8(r0 + 24), 0);

    // Records 1 and 2 take their PLC address from the remote address of port 1 and port 2, and
    // differ otherwise only in their DB number.
    struct {
        int entry;
        const char *plc;
        std::uint16_t db;
    } const records[] = {{1, "192.168.0.100", 10}, {2, "192.168.0.101", 20}};
    for (const auto &r : records) {
        SCOPED_TRACE(r.entry);
        const std::size_t o = offs::s7(r.entry);
        EXPECT_EQ(IpToText(b.ip(o + offs::S7PlcIp)), r.plc);
        EXPECT_EQ(b.u16(o + offs::S7PlcPort), 102);
        EXPECT_EQ(b.u8(o + offs::S7Rack), 0);
        EXPECT_EQ(b.u8(o + offs::S7Slot), 1);
        EXPECT_EQ(b.u16(o + 12), 0x0300);
        EXPECT_EQ(b.u16(o + offs::S7CycleMs), 100);
        EXPECT_EQ(b.u16(o + offs::S7DbNumber), r.db);
        EXPECT_EQ(b.u16(o + offs::S7DbStart), 0);
        EXPECT_EQ(b.u16(o + offs::S7DbLength), 10);
        EXPECT_EQ(b.u16(o + 22), 220);
        EXPECT_EQ(b.u8(o + 24), 8);
        EXPECT_EQ(b.u8(o + offs::S7CmdCount), 0);
    }
}

// The default block must be one the tool itself would write back unchanged for the same
// settings; otherwise a search-then-write round trip against the simulator shows a difference
// no real module would.
TEST(DefaultBlock, IsWhatTheToolWritesForTheSameSettings) {
    // The same port and S7 values the tests above read out of the default block, given in the form
    // the tool's writers take.
    const PortSettings port1{6, {192, 168, 0, 100}, 1002, 102};
    const PortSettings port2{6, {192, 168, 0, 101}, 1003, 102};
    S7Settings s71{{192, 168, 0, 100}, 0, 1, 0x0300, 100, 10, 0, 10, 0};
    S7Settings s72{{192, 168, 0, 101}, 0, 1, 0x0300, 100, 20, 0, 10, 0};
    for (std::uint16_t version : {45, 52, 100, 101, 146}) {
        SCOPED_TRACE(version);
        const ModuleParams defaults = DefaultBlock(Identity(version));
        ModuleParams rewritten = defaults;
        // The layout comes from the version, with Late used when LayoutForVersion gives none.
        WriteSocketEntries(rewritten, LayoutForVersion(version).value_or(Layout::Late), port1,
                           port2);
        WriteS7Entries(rewritten, s71, s72);
        // The whole block is compared, so any byte the writers set differently from DefaultBlock,
        // even one no test above names, fails here.
        EXPECT_EQ(BytesOf(rewritten), BytesOf(defaults));
    }
}

// ---- Answers ----------------------------------------------------------------------------------

struct SearchCase {
    const char *name;
    std::uint16_t version;
    int configEntry;
};

class SearchAnswer : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SearchAnswer, IsTheBlockPointingTheConfigSocketAtTheSearcher) {
    const SearchCase &c = GetParam();
    SimulatedModule module(Identity(c.version));
    // Two different searchers are tried to show the answer follows the sender's address and not a
    // fixed value.
    for (const Ipv4 &searcher : {kTool, Ipv4{127, 9, 8, 7}}) {
        const auto answer = module.onDatagram(SearchRequest(), searcher);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->request, Request::Search);
        ModuleParams expected = module.defaults();
        // The expected answer is the default block with only the configuration socket's remote
        // address set to the searcher.
        expected.setIp(offs::socket(c.configEntry) + offs::SockRemoteIp, searcher);
        EXPECT_EQ(answer->bytes, BytesOf(expected)) << IpToText(searcher);
    }
    // Only the answer names the searcher; the module's own block is left as it was.
    EXPECT_EQ(module.block(), module.defaults());
}

INSTANTIATE_TEST_SUITE_P(Layouts, SearchAnswer,
                         ::testing::Values(SearchCase{"early45", 45, 0},
                                           SearchCase{"early101", 101, 0},
                                           SearchCase{"late52", 52, 1},
                                           SearchCase{"version100", 100, 1},
                                           SearchCase{"late146", 146, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

// Changes several fields, including byte 110 which no named offset covers, so a stored block can
// be told apart from the defaults byte for byte.
ModuleParams ChangedBlock(const ModuleParams &from) {
    ModuleParams b = from;
    b.setIp(offs::Ip, {127, 0, 0, 50});
    b.setIp(offs::Dns1, {8, 8, 4, 4});
    b.setU8(offs::DhcpEnable, 1);
    b.setU8(110, 0xEE);
    return b;
}

TEST(WriteAnswer, StoresTheBlockAndReportsSuccess) {
    SimulatedModule module(Identity(52));
    const ModuleParams first = ChangedBlock(module.defaults());
    const auto answer = module.onDatagram(BytesOf(first), kTool);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->request, Request::Write);
    EXPECT_EQ(answer->bytes, (Bytes{0x55, 0xAA, 0x80, 0x04, 0x03, 0x0D, 0x0A}));
    EXPECT_EQ(module.block(), first);
    EXPECT_EQ(module.lastWrite(), first);
    EXPECT_EQ(module.writeCount(), 1);

    // A second write replaces the first entirely, and each accepted write adds one to writeCount.
    ModuleParams second = first;
    second.setIp(offs::Dns2, {9, 9, 9, 9});
    ASSERT_TRUE(module.onDatagram(BytesOf(second), kTool));
    EXPECT_EQ(module.block(), second);
    EXPECT_EQ(module.lastWrite(), second);
    EXPECT_EQ(module.writeCount(), 2);
    // A write never moves the module: it is still the address it was started with.
    EXPECT_EQ(module.identity().address, (Ipv4{127, 0, 0, 7}));
}

TEST(WriteAnswer, LaterSearchesReportTheWrittenBlockInItsOwnLayout) {
    // Written with an early-layout version, the block's configuration socket is entry 0 now.
    SimulatedModule module(Identity(52));
    // The module reports version 52, a late layout, but the block written was built for version
    // 45; the search below therefore follows the layout of the stored block.
    ModuleParams written = ChangedBlock(DefaultBlock(Identity(45)));
    ASSERT_TRUE(module.onDatagram(BytesOf(written), kTool));

    const auto answer = module.onDatagram(SearchRequest(), {127, 0, 0, 9});
    ASSERT_TRUE(answer);
    // The searcher's address lands in entry 0, the early layout's configuration socket, and not
    // entry 1 as the module's own version would give.
    written.setIp(offs::socket(0) + offs::SockRemoteIp, {127, 0, 0, 9});
    EXPECT_EQ(answer->bytes, BytesOf(written));
}

TEST(RebootAnswer, EchoesTheRequestAndKeepsTheBlock) {
    SimulatedModule module(Identity(52));
    const ModuleParams written = ChangedBlock(module.defaults());
    ASSERT_TRUE(module.onDatagram(BytesOf(written), kTool));
    const auto answer = module.onDatagram(RebootRequest(), kTool);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->request, Request::Reboot);
    EXPECT_EQ(answer->bytes, (Bytes{0x55, 0xAA, 0x80, 0x04, 0x00, 0x06, 'R', 'E', 'B', 'O', 'O',
                                    'T', 0x0D, 0x0A}));
    // The block written before the reboot request is still there afterwards.
    EXPECT_EQ(module.block(), written);
}

TEST(FactoryResetAnswer, RestoresTheDefaultsAndEchoesTheRequest) {
    SimulatedModule module(Identity(146));
    const ModuleParams written = ChangedBlock(module.defaults());
    ASSERT_TRUE(module.onDatagram(BytesOf(written), kTool));
    const auto answer = module.onDatagram(FactoryResetRequest(), kTool);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->request, Request::FactoryReset);
    EXPECT_EQ(answer->bytes, (Bytes{0x55, 0xAA, 0x80, 0x04, 0x00, 0x06, 0x52, 0x45, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0x0D, 0x0A}));
    // The block goes back to DefaultBlock for the module's own identity, not to the block it held
    // before the write.
    EXPECT_EQ(module.block(), DefaultBlock(Identity(146)));
    // What was written last stays on record for the status line.
    EXPECT_EQ(module.lastWrite(), written);
    EXPECT_EQ(module.writeCount(), 1);
}

// ---- What is ignored --------------------------------------------------------------------------

Bytes With(Bytes b, std::size_t at, std::uint8_t v) {
    // at() throws std::out_of_range for an index past the end, so a case built on a shorter
    // request fails at construction instead of writing outside the buffer.
    b.at(at) = v;
    return b;
}
Bytes Resized(Bytes b, std::size_t size) {
    // Truncates, or pads with 0x0A, which keeps a longer request's extra bytes nonzero.
    b.resize(size, 0x0A);
    return b;
}

struct IgnoredCase {
    const char *name;
    Bytes datagram;
};

class Ignored : public ::testing::TestWithParam<IgnoredCase> {};

// Each malformed datagram must get no answer and leave both the block and the write count
// untouched.
TEST_P(Ignored, GetsNoAnswerAndChangesNothing) {
    SimulatedModule module(Identity(52));
    const Bytes &d = GetParam().datagram;
    EXPECT_FALSE(module.onDatagram(d, kTool));
    EXPECT_EQ(module.block(), module.defaults());
    EXPECT_EQ(module.writeCount(), 0);
}

// Cases sit just off each valid request: one byte short or long, one byte changed, as well as the
// largest UDP payload, 65507 bytes.
INSTANTIATE_TEST_SUITE_P(
    Malformed, Ignored,
    ::testing::Values(IgnoredCase{"empty", {}}, IgnoredCase{"oneByte", {0x55}},
                      IgnoredCase{"searchShort", Resized(SearchRequest(), 6)},
                      IgnoredCase{"searchLong", Resized(SearchRequest(), 8)},
                      IgnoredCase{"searchWrongCommand", With(SearchRequest(), 2, 0x02)},
                      IgnoredCase{"blockShort", Bytes(209, 0x11)},
                      IgnoredCase{"blockLong", Bytes(211, 0x11)},
                      IgnoredCase{"rebootMisspelt", With(RebootRequest(), 11, 'S')},
                      IgnoredCase{"rebootShort", Resized(RebootRequest(), 13)},
                      IgnoredCase{"factoryResetOneByteOff", With(FactoryResetRequest(), 10, 0xFE)},
                      IgnoredCase{"factoryResetLong", Resized(FactoryResetRequest(), 15)},
                      IgnoredCase{"receiveSuccessReply", ReceiveSuccessReply()},
                      IgnoredCase{"commandTableRow", Bytes(12, 0x55)},
                      IgnoredCase{"largestDatagram", Bytes(65507, 0xFF)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Ignored, NullData) {
    SimulatedModule module(Identity(52));
    // The null pointer is given with the two lengths that match real requests, 7 (between the 6
    // and 8 of the search cases above) and kModuleParamsSize, so only the null data can make them
    // refused.
    EXPECT_FALSE(module.onDatagram(nullptr, 7, kTool));
    EXPECT_FALSE(module.onDatagram(nullptr, kModuleParamsSize, kTool));
    EXPECT_EQ(module.writeCount(), 0);
}

TEST(Ignored, EveryRequestFromOutsideLoopback) {
    SimulatedModule module(Identity(52));
    const Bytes block = BytesOf(ChangedBlock(module.defaults()));
    const Ipv4 senders[] = {{192, 168, 0, 5},     {10, 0, 0, 1},  {0, 0, 0, 0},
                            {255, 255, 255, 255}, {128, 0, 0, 1}, {126, 255, 255, 255}};
    for (const Ipv4 &sender : senders) {
        // Every kind of valid request, including a full write, is refused from each of these
        // senders.
        for (const Bytes &d : {SearchRequest(), block, RebootRequest(), FactoryResetRequest()})
            EXPECT_FALSE(module.onDatagram(d, sender))
                << IpToText(sender) << ", " << d.size() << " bytes";
    }
    EXPECT_EQ(module.block(), module.defaults());
    EXPECT_EQ(module.writeCount(), 0);
}

} // namespace
} // namespace tolvane::sim
