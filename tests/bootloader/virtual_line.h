#pragma once
// A bootloader model on a faulty serial line, in virtual time: the engine's frames go in, the
// model's answers come back as chunks after their time on the line, with seeded faults. The
// model plays the bootloaders the protocol allows: block replies that echo the request's
// header or carry a fixed one, answered at once or after a processing time longer than a tick
// (one request after the other, so repeats queue up behind each other).
#include "engine_harness.h"

#include <algorithm>
#include <cstdint>
#include <random>

namespace iaptest {

struct LineFaults {
    int dropPercent = 0;
    int corruptPercent = 0;
    int duplicatePercent = 0; // the answer comes again 250 ms later
    int splitPercent = 0;
    int latePercent = 0; // the answer comes 300 ms late (the ones behind it wait)
    // The second copy comes 250-450 ms after the first, the answers behind it not held back
    // (a repeat after a slow answer, or a line that echoes).
    int lateDuplicatePercent = 0;
};

enum class ReplyHeader {
    Echo,     // the request's first six bytes
    AA55,     // AA 55 00 00 00 00
    ZeroBlock // 0D 0A 02 02 00 00: the request's first four bytes and block number 0
};

// Answers the tool's frames like a bootloader, keeping the written image.
class BootloaderModel {
  public:
    Bytes flash = Bytes(64 * 1024, 0xFF);
    std::uint16_t readBlockSize = 0;
    std::uint32_t startAddress = 0;
    ReplyHeader header = ReplyHeader::Echo;
    // Sent right before and right behind each reply frame, in the same write: the line
    // delivers them in one chunk with it.
    Bytes leader;
    Bytes trailer;

    std::vector<Bytes> answer(const Bytes &f) {
        if (const auto w = ParseWriteModeRequest(f.data(), f.size())) {
            startAddress = w->startAddress;
            return {WriteModeAck()};
        }
        if (const auto r = ParseReadModeRequest(f.data(), f.size())) {
            readBlockSize = r->blockSize;
            return {Bytes{'R', 'e', 'a', 'd', '\r', '\n'}, ReadModeAck()};
        }
        if (const auto b = ParseBlockFrame(f.data(), f.size())) {
            std::copy(b->data, b->data + b->blockSize,
                      flash.begin() + std::size_t{b->blockNumber} * b->blockSize);
            return {Bytes{'.'}, BlockAck(b->blockNumber)};
        }
        if (const auto n = ParseBlockRequest(f.data(), f.size())) {
            std::uint8_t head[6] = {0x0D, 0x0A, 0x02, 0x02, 0x00, 0x00};
            if (header == ReplyHeader::Echo)
                std::copy(f.begin(), f.begin() + 6, head);
            else if (header == ReplyHeader::AA55)
                std::copy_n(Bytes{0xAA, 0x55, 0, 0, 0, 0}.begin(), 6, head);
            return {
                BlockReply(head, flash.data() + std::size_t{*n} * readBlockSize, readBlockSize)};
        }
        return {};
    }
};

class VirtualLine {
  public:
    VirtualLine(Harness &h, LineFaults faults, unsigned seed, std::int64_t replyDelayMs = 0)
        : h_(h), faults_(faults), rng_(seed), replyDelayMs_(replyDelayMs) {}

    BootloaderModel bootloader;
    std::vector<Bytes> saved;
    std::vector<std::string> failed; // read-backs that ended without an image
    std::vector<WriteVerified> verified;
    int chunksDelivered = 0;
    // The bootloader's leader and trailer come as chunks of their own, as after a pause.
    bool textInChunksOfItsOwn = false;
    std::int64_t now() const { return now_; }

    void perform(const Actions &actions) {
        const Actions flat = h_.Apply(actions); // with the password prompt's answer
        for (const Action &a : flat) {
            if (const auto *t = std::get_if<SetTimer>(&a))
                due_[t->timer == TimerId::Write ? 0 : 1] =
                    t->enabled ? now_ + t->intervalMs : kNever;
            if (const auto *f = std::get_if<SendFrame>(&a)) {
                // The bootloader handles one request after the other.
                const std::int64_t ready = std::max(now_, busyUntil_) + replyDelayMs_;
                busyUntil_ = ready;
                for (const Bytes &reply : bootloader.answer(f->frame))
                    transmit(reply, ready - now_);
            }
            if (const auto *s = std::get_if<SaveReadBack>(&a))
                saved.push_back(s->image);
            if (const auto *f = std::get_if<ReadBackFailed>(&a))
                failed.push_back(f->reason);
            if (const auto *v = std::get_if<WriteVerified>(&a))
                verified.push_back(*v);
        }
    }

    // Runs until `done`, until nothing is left to happen, or to the bounds (steps, and ten
    // minutes of virtual time); true when done.
    template <typename Done> bool runUntil(Done done) {
        const std::int64_t limit = now_ + 10 * 60 * 1000;
        for (int step = 0; step < 400000 && now_ < limit; ++step) {
            if (done())
                return true;
            std::int64_t next = std::min(due_[0], due_[1]);
            if (!inFlight_.empty())
                next = std::min(next, inFlight_.front().first);
            if (next == kNever)
                return false;
            now_ = next;
            h_.clockMs = now_;
            if (!inFlight_.empty() && inFlight_.front().first == now_) {
                const Bytes chunk = inFlight_.front().second;
                inFlight_.erase(inFlight_.begin());
                ++chunksDelivered;
                perform(h_.engine.onChunk(chunk, h_.Now()));
            } else {
                const int which = due_[0] <= due_[1] ? 0 : 1;
                const TimerId id = which == 0 ? TimerId::Write : TimerId::Read;
                due_[which] = now_ + h_.engine.timer(id).intervalMs;
                perform(h_.engine.tick(id, h_.Now()));
            }
        }
        return done();
    }

  private:
    static constexpr std::int64_t kNever = std::int64_t{1} << 60;

    bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(rng_) < percent; }

    void deliverLater(Bytes chunk, std::int64_t after) {
        const std::int64_t at =
            std::max(now_ + after, lastDelivery_ + 1); // chunks keep their order
        lastDelivery_ = at;
        insertInFlight(at, std::move(chunk));
    }

    // Copies that overtake nothing and hold nothing back go in by their time alone.
    void insertInFlight(std::int64_t at, Bytes chunk) {
        inFlight_.insert(
            std::upper_bound(inFlight_.begin(), inFlight_.end(), at,
                             [](std::int64_t t, const auto &c) { return t < c.first; }),
            {at, std::move(chunk)});
    }

    void transmit(Bytes reply, std::int64_t processingMs) {
        // The mode requests go out once: like tolvane-bootsim, faults spare their answers.
        const bool modeAck =
            IsWriteModeAck(reply.data(), reply.size()) || IsReadModeAck(reply.data(), reply.size());
        const Bytes &leader = bootloader.leader;
        const Bytes &trailer = bootloader.trailer;
        if (!HasValidCrc(reply) || (leader.empty() && trailer.empty())) { // text, or bare
            send(std::move(reply), processingMs, modeAck);
        } else if (textInChunksOfItsOwn) {
            if (!leader.empty())
                deliverLater(leader, processingMs + 20);
            send(std::move(reply), processingMs, modeAck);
            if (!trailer.empty())
                deliverLater(trailer, processingMs + 20); // right behind the reply
        } else {
            reply.insert(reply.begin(), leader.begin(), leader.end());
            reply.insert(reply.end(), trailer.begin(), trailer.end());
            send(std::move(reply), processingMs, modeAck);
        }
    }

    void send(Bytes reply, long processingMs, bool modeAck) {
        if (modeAck || reply.size() < 6) {
            deliverLater(reply, processingMs + 20);
            return;
        }
        if (chance(faults_.dropPercent))
            return;
        if (chance(faults_.corruptPercent))
            reply[reply.size() / 2] ^= 0x40;
        std::int64_t latency = processingMs + 20 + static_cast<std::int64_t>(reply.size() / 12);
        if (chance(faults_.latePercent))
            latency += 300;
        if (reply.size() > 2 && chance(faults_.splitPercent)) {
            const std::size_t half = reply.size() / 2;
            deliverLater(Bytes(reply.begin(), reply.begin() + half), latency);
            deliverLater(Bytes(reply.begin() + half, reply.end()), latency + 150);
            return;
        }
        deliverLater(reply, latency);
        if (chance(faults_.duplicatePercent))
            deliverLater(reply, latency + 250); // a late second answer, after the next request
        if (chance(faults_.lateDuplicatePercent)) {
            insertInFlight(now_ + latency +
                               std::uniform_int_distribution<std::int64_t>(250, 450)(rng_),
                           reply);
        }
    }

    Harness &h_;
    LineFaults faults_;
    std::mt19937 rng_;
    std::int64_t replyDelayMs_;
    std::int64_t now_ = 0;
    std::int64_t lastDelivery_ = 0;
    std::int64_t busyUntil_ = 0;
    std::int64_t due_[2] = {kNever, kNever};
    std::vector<std::pair<std::int64_t, Bytes>> inFlight_;
};

} // namespace iaptest
