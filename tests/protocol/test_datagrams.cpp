/*
 * Checks the fixed requests byte for byte, and how ClassifyDatagram sorts incoming datagrams into
 * kinds. A table pins known cases. In it, length decides most kinds, and the TransferState flags
 * gate two of them. A seeded random run then checks that each kind returned fits the length and
 * state that kind requires.
 */
#include <gtest/gtest.h>

#include <random>

#include "protocol/datagrams.h"

using namespace tolvane;

TEST(Requests, BytesOnTheWire) {
    EXPECT_EQ(SearchRequest(), (Bytes{0x55, 0xAA, 0x01, 0x04, 0x03, 0x0D, 0x0A}));
    EXPECT_EQ(RebootRequest(), (Bytes{0x55, 0xAA, 0x80, 0x04, 0x00, 0x06, 'R', 'E', 'B', 'O', 'O',
                                      'T', 0x0D, 0x0A}));
    EXPECT_EQ(FactoryResetRequest(), (Bytes{0x55, 0xAA, 0x80, 0x04, 0x00, 0x06, 0x52, 0x45, 0xFF,
                                            0xFF, 0xFF, 0xFF, 0x0D, 0x0A}));
}

TEST(Classify, TableOfDatagrams) {
    const TransferState idle{};
    const TransferState both{true, true};
    // Fourteen zero bytes with only index 0 set to 0x55 and index 7 set to 0x45 still read as
    // RebootAck, so those two bytes decide. Both requests carry the same two values there, so
    // their echoes match too.
    Bytes rebootLike(14, 0);
    rebootLike[0] = 0x55;
    rebootLike[7] = 0x45;
    Bytes notReboot = rebootLike;
    notReboot[7] = 0x44;
    Bytes success = ReceiveSuccessReply();
    Bytes almostSuccess = success;
    // Changing only byte 6 of the success reply drops it to Ignored, so that reply is matched on
    // its content, not on its length alone.
    almostSuccess[6] = 0x0B;
    const struct {
        const char *name;
        Bytes data;
        TransferState state;
        DatagramKind kind;
    } rows[] = {
        {"all-zero block", Bytes(210, 0), idle, DatagramKind::SearchReply},
        {"reboot echo", RebootRequest(), idle, DatagramKind::RebootAck},
        {"factory reset echo", FactoryResetRequest(), idle, DatagramKind::RebootAck},
        {"55 at 0 and 45 at 7 only", rebootLike, idle, DatagramKind::RebootAck},
        {"14 bytes, wrong byte 7", notReboot, idle, DatagramKind::Ignored},
        {"receive success", success, idle, DatagramKind::ReceiveSuccess},
        {"one byte off success", almostSuccess, idle, DatagramKind::Ignored},
        {"search request itself", SearchRequest(), idle, DatagramKind::Ignored},
        {"row while download stopped", Bytes(12, 1), idle, DatagramKind::Ignored},
        {"row while download runs", Bytes(12, 1), {true, false}, DatagramKind::CommandTableRow},
        {"answer while upload stopped", Bytes(13, 1), {true, false}, DatagramKind::Ignored},
        {"answer while upload runs", Bytes(13, 1), {false, true}, DatagramKind::UploadAnswer},
        {"empty", Bytes{}, both, DatagramKind::Ignored},
        {"209 bytes", Bytes(209, 0), both, DatagramKind::Ignored},
        {"211 bytes", Bytes(211, 0), both, DatagramKind::Ignored},
        {"oversized", Bytes(65507, 0x55), both, DatagramKind::Ignored},
    };
    for (const auto &r : rows)
        EXPECT_EQ(ClassifyDatagram(r.data, r.state), r.kind) << r.name;
    // The pointer overload, given null with a plausible length of 14, must return Ignored.
    EXPECT_EQ(ClassifyDatagram(nullptr, 14, both), DatagramKind::Ignored);
}

TEST(Classify, RandomDatagramsNeverFailAndLengthDecides) {
    // A fixed seed keeps the 20000 cases the same on every run; lengths span 0 to 299, which
    // covers 12, 13, 14 and 210.
    std::mt19937 rng(20261216);
    for (int i = 0; i < 20000; ++i) {
        Bytes d(rng() % 300);
        for (auto &b : d)
            b = static_cast<std::uint8_t>(rng());
        // Bit 0 drives downloadRunning and bit 1 drives uploadRunning, so all four state pairs
        // occur.
        const TransferState state{(rng() & 1) != 0, (rng() & 2) != 0};
        const DatagramKind kind = ClassifyDatagram(d, state);
        if (kind == DatagramKind::SearchReply) {
            EXPECT_EQ(d.size(), 210u);
        }
        if (kind == DatagramKind::RebootAck) {
            EXPECT_EQ(d.size(), 14u);
        }
        if (kind == DatagramKind::CommandTableRow) {
            EXPECT_TRUE(state.downloadRunning && d.size() == 12);
        }
        if (kind == DatagramKind::UploadAnswer) {
            EXPECT_TRUE(state.uploadRunning && d.size() == 13);
        }
    }
}
