// The simulated bootloader's protocol side, fed bytes directly.
#include <algorithm>
#include <gtest/gtest.h>

#include "bootloader.h"
#include "bootloader/iap_frames.h"

using namespace tolvane;
using namespace tolvane::bootsim;

namespace {

// Reads pairs of hex digits and skips spaces between pairs. It stops once fewer than two
// characters remain, so a lone trailing digit is dropped.
Bytes Hex(const char *hex) {
    Bytes out;
    for (const char *p = hex; p[0] && p[1];) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}

// Everything one Feed call produced: outputs in order, and the frame events reported through the
// out-parameter.
struct Fed {
    std::vector<Output> outputs;
    std::vector<FrameEvent> events;
};

Fed Feed(Bootloader &b, const Bytes &bytes) {
    Fed fed;
    fed.outputs = b.Feed(bytes.data(), bytes.size(), fed.events);
    return fed;
}

// Keeps only the Reply outputs in order and drops Text outputs.
std::vector<Bytes> Replies(const Fed &fed) {
    std::vector<Bytes> replies;
    for (const Output &o : fed.outputs)
        if (o.kind == Output::Reply)
            replies.push_back(o.bytes);
    return replies;
}

// A block frame whose size data bytes all equal fill.
Bytes Block(std::uint16_t number, std::uint16_t size, std::uint8_t fill) {
    const Bytes data(size, fill);
    return iap::BlockFrame(number, data.data(), size);
}

} // namespace

// This is built with the default constructor, unlike the later tests, which pass false, and it
// emits text outputs before the reply. Here the reply is the last output.
TEST(Bootloader, WriteModeAnswersAfterProgressText) {
    Bootloader b;
    // Write mode at 0x08005000, 128-byte blocks, 2 blocks.
    const Fed fed = Feed(b, iap::WriteModeRequest({0x08005000, 128, 2}));
    ASSERT_GE(fed.outputs.size(), 2u);
    EXPECT_EQ(fed.outputs.back().kind, Output::Reply);
    const Bytes ack = fed.outputs.back().bytes;
    ASSERT_EQ(ack.size(), 6u);
    EXPECT_EQ(Bytes(ack.begin(), ack.begin() + 4), Hex("0D0A0101"));
    EXPECT_TRUE(iap::HasValidCrc(ack));
    // Text: lines, single dots, and one ending in "+".
    std::vector<std::string> texts;
    for (const Output &o : fed.outputs)
        if (o.kind == Output::Text)
            texts.emplace_back(o.bytes.begin(), o.bytes.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "."), texts.end());
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [](const std::string &t) { return !t.empty() && t.back() == '+'; }));
    // Exactly one event, carrying the request's address, block size and count.
    ASSERT_EQ(fed.events.size(), 1u);
    EXPECT_EQ(fed.events[0].kind, "write-mode");
    EXPECT_EQ(fed.events[0].address, 0x08005000u);
    EXPECT_EQ(fed.events[0].blockSize, 128u);
    EXPECT_EQ(fed.events[0].count, 2u);
}

// Two 128-byte blocks arrive out of order and once repeated. Completion is reported only when both
// are held.
TEST(Bootloader, BlocksAreAcknowledgedBigEndianAndKept) {
    Bootloader b(false);
    Feed(b, iap::WriteModeRequest({0x08005000, 128, 2}));
    const Fed first = Feed(b, Block(1, 128, 0x22));
    ASSERT_EQ(Replies(first).size(), 1u);
    // Block 1 acknowledged as 00 01 (high byte first).
    const Bytes ack = Replies(first)[0];
    EXPECT_EQ(Bytes(ack.begin(), ack.begin() + 6), Hex("0D0A01040001"));
    EXPECT_FALSE(b.TakeWriteCompleted());
    // A repeated block is acknowledged again and changes nothing.
    Feed(b, Block(1, 128, 0x22));
    EXPECT_FALSE(b.TakeWriteCompleted());
    Feed(b, Block(0, 128, 0x11));
    EXPECT_TRUE(b.TakeWriteCompleted());
    // TakeWriteCompleted consumes the flag, so a second call returns false.
    EXPECT_FALSE(b.TakeWriteCompleted());
    // The image follows block-number order, block 0 first, whatever order the blocks arrived in.
    Bytes expected(128, 0x11);
    expected.insert(expected.end(), 128, 0x22);
    EXPECT_EQ(b.WrittenImage(), expected);
}

TEST(Bootloader, ReadBackEchoesTheRequestHeader) {
    Bootloader b(false);
    // Byte i is i, so with 64-byte blocks block 2 covers bytes 128..191.
    Bytes image(256);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i);
    ASSERT_TRUE(b.Load(0x08005000, image));
    const Fed mode = Feed(b, iap::ReadModeRequest({0x08005000, 64, 4}));
    const std::vector<Bytes> modeReplies = Replies(mode);
    ASSERT_EQ(modeReplies.size(), 1u);
    EXPECT_EQ(Bytes(modeReplies[0].begin(), modeReplies[0].begin() + 4), Hex("0D0A0202"));
    // Block 2: 0D 0A 02 02 02 00, then bytes 128..191, then the CRC.
    const Fed reply = Feed(b, iap::BlockRequest(2));
    ASSERT_EQ(Replies(reply).size(), 1u);
    const Bytes r = Replies(reply)[0];
    // 72 = 6 header bytes + 64 data bytes + 2 CRC bytes.
    ASSERT_EQ(r.size(), 64u + 8u);
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 6), Hex("0D0A02020200"));
    EXPECT_EQ(Bytes(r.begin() + 6, r.begin() + 70),
              Bytes(image.begin() + 128, image.begin() + 192));
    EXPECT_TRUE(iap::HasValidCrc(r));
    // Beyond the announced count nothing is sent.
    EXPECT_TRUE(Replies(Feed(b, iap::BlockRequest(4))).empty());
}

// The other headers a bootloader may put before the block.
TEST(Bootloader, ReplyHeaderVariants) {
    struct Case {
        ReplyHeader header;
        const char *bytes;
    };
    // Block 3 is requested. Echo copies the request's header with its block number, AA55 is fixed,
    // and ZeroBlock keeps block number 0.
    const Case cases[] = {{ReplyHeader::Echo, "0D0A02020300"},
                          {ReplyHeader::AA55, "AA5500000000"},
                          {ReplyHeader::ZeroBlock, "0D0A02020000"}};
    for (const Case &c : cases) {
        Bootloader b(false);
        b.SetReplyHeader(c.header);
        Bytes image(256, 0x3C);
        ASSERT_TRUE(b.Load(0x08005000, image));
        Feed(b, iap::ReadModeRequest({0x08005000, 64, 4}));
        const std::vector<Bytes> replies = Replies(Feed(b, iap::BlockRequest(3)));
        ASSERT_EQ(replies.size(), 1u) << c.bytes;
        EXPECT_EQ(Bytes(replies[0].begin(), replies[0].begin() + 6), Hex(c.bytes));
        EXPECT_EQ(Bytes(replies[0].begin() + 6, replies[0].begin() + 70), Bytes(64, 0x3C));
        EXPECT_TRUE(iap::HasValidCrc(replies[0])) << c.bytes;
    }
}

// The noise contains 0x0D, which could start a frame. The first five request bytes after it give
// no reply, and the rest of the frame, fed separately, completes it.
TEST(Bootloader, FramesAreFoundInNoiseAndAcrossPieces) {
    Bootloader b(false);
    Bytes request = iap::WriteModeRequest({0x08005000, 64, 1});
    Bytes noisy = Hex("41 42 0D 43");
    noisy.insert(noisy.end(), request.begin(), request.begin() + 5);
    EXPECT_TRUE(Replies(Feed(b, noisy)).empty());
    EXPECT_EQ(Replies(Feed(b, Bytes(request.begin() + 5, request.end()))).size(), 1u);
}

TEST(Bootloader, CommandsAndDamagedFrames) {
    struct Case {
        const char *name;
        Bytes frame;
        const char *event;
        std::size_t replies;
    };
    // Flipping one bit of byte 6 keeps the frame's shape but breaks its CRC.
    Bytes damaged = iap::WriteModeRequest({0x08005000, 64, 1});
    damaged[6] ^= 0x01;
    // Each case raises exactly one event and no reply. A block outside write mode and a write mode
    // at 0x20000000 are reported as events but not acknowledged.
    const Case cases[] = {
        {"reboot", Hex("0D0A0408000000000000000000006469"), "reboot", 0},
        {"reset", Hex("0D0A050800000000000000000000 99AA"), "reset", 0},
        {"write mode with a wrong CRC", damaged, "bad-crc", 0},
        {"block outside write mode", Block(0, 64, 1), "block", 0},
        {"write mode outside the flash", iap::WriteModeRequest({0x20000000, 64, 1}), "write-mode",
         0},
    };
    for (const Case &c : cases) {
        Bootloader b(false);
        const Fed fed = Feed(b, c.frame);
        ASSERT_EQ(fed.events.size(), 1u) << c.name;
        EXPECT_EQ(fed.events[0].kind, c.event) << c.name;
        EXPECT_EQ(Replies(fed).size(), c.replies) << c.name;
    }
}
