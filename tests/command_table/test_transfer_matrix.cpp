// Command table transfer against every kind of module the protocol allows, over faulty lines,
// at both paces, in virtual time: every run ends with the module holding exactly the table and
// the download giving back exactly what the module holds, or the test fails.
#include "command_table/table_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tolvane {
namespace {

using std::chrono::milliseconds;

// What a module puts into the bytes of its answers that the protocol does not look at.
enum class Ack { Echo, Zeros, Pattern, EchoOnlyRowZero };
enum class Filing { ByOrderNumber, ByArrival };
enum class ReplyByte2 { Index, StoredOrder };

struct ModuleKind {
    Ack ack;
    Filing filing;
    ReplyByte2 byte2;
    int replyMs; // how long the module takes to answer
};

struct LineFaults {
    double drop = 0, duplicate = 0, hold = 0, delay = 0;
    int maxDelayMs = 0;
};

// One stored row: bytes 2-7 of the frame that brought it.
using Stored = std::array<std::uint8_t, 6>;

class VirtualModule {
  public:
    VirtualModule(ModuleKind kind, LineFaults faults, std::uint64_t seed)
        : kind_(kind), faults_(faults), rng_(seed) {}

    void receive(const Bytes &d, Micros now) {
        if (answersLeft && (*answersLeft)-- <= 0)
            return; // it has stopped answering
        if (chance(faults_.drop))
            return; // lost on the way to the module
        std::vector<Bytes> held;
        held.swap(held_);
        const std::optional<Bytes> answer = answerTo(d);
        if (answer)
            deliver(*answer, now, held.empty());
        // A held answer goes out right behind the answer to the next datagram.
        for (const Bytes &h : held)
            queue_.emplace(now + milliseconds(kind_.replyMs + 1), h);
    }

    std::optional<Micros> nextDue() const {
        if (queue_.empty())
            return std::nullopt;
        return queue_.begin()->first;
    }
    Bytes takeDue() {
        Bytes b = queue_.begin()->second;
        queue_.erase(queue_.begin());
        return b;
    }

    std::vector<Stored> rows;
    int count = -1;
    // Set: the module answers this many more datagrams, then none (it hung, or lost power).
    std::optional<int> answersLeft;

  private:
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

    std::optional<Bytes> answerTo(const Bytes &d) {
        if (d.size() == 13) {
            Bytes a{0x55, 0xAA};
            const Stored part{d[2], d[3], d[4], d[5], d[6], d[7]};
            switch (kind_.ack) {
            case Ack::Echo:
                a.insert(a.end(), part.begin(), part.end());
                break;
            case Ack::Zeros:
                a.insert(a.end(), 6, 0x00);
                break;
            case Ack::Pattern:
                a.insert(a.end(), {0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
                break;
            case Ack::EchoOnlyRowZero:
                if (d[8] == 0x00 && d[2] == 0)
                    a.insert(a.end(), part.begin(), part.end());
                else
                    a.insert(a.end(), {0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
                break;
            }
            if (d[8] == 0xFF) {
                count = d[9];
                rows.resize(d[9]);
                arrival_ = 0;
                last_.clear();
            } else {
                std::size_t slot = d[2];
                if (kind_.filing == Filing::ByArrival) {
                    // The same frame again is a repeat, filed where it was.
                    if (d != last_)
                        ++arrival_;
                    slot = arrival_ - 1;
                }
                if (slot >= rows.size())
                    rows.resize(slot + 1);
                rows[slot] = part;
                last_ = d;
            }
            a.insert(a.end(), {d[8], 0x00, d[10], 0x0D, 0x0A});
            return a;
        }
        if (d.size() == 6 && count >= 0 && d[2] < count) {
            const Stored &r = rows[d[2]];
            const std::uint8_t b2 = kind_.byte2 == ReplyByte2::Index ? d[2] : r[0];
            return Bytes{0x55, 0xAA, b2, r[1], r[2], r[3], r[4], r[5], 0x00, d[3], 0x0D, 0x0A};
        }
        return std::nullopt;
    }

    void deliver(const Bytes &a, Micros now, bool mayHold) {
        if (chance(faults_.drop))
            return;
        const int copies = chance(faults_.duplicate) ? 2 : 1;
        if (mayHold && chance(faults_.hold)) {
            held_.push_back(a);
            return;
        }
        int ms = kind_.replyMs;
        if (chance(faults_.delay))
            ms += std::uniform_int_distribution<int>(0, faults_.maxDelayMs)(rng_);
        for (int c = 0; c < copies; ++c)
            queue_.emplace(now + milliseconds(ms), a);
    }

    ModuleKind kind_;
    LineFaults faults_;
    std::mt19937_64 rng_;
    std::multimap<Micros, Bytes> queue_;
    std::vector<Bytes> held_;
    std::size_t arrival_ = 0;
    Bytes last_;
};

// Runs an exchange in virtual time: timer ticks, the engine's own wake-ups and the module's
// answers, earliest first. Returns the end, or None when `limit` passed without one.
template <class Tick, class Answer>
TransferEnd Drive(VirtualModule &module, Micros &now, Micros tickEvery, Micros limit,
                  const Tick &tick, const Answer &answer,
                  const std::function<std::optional<Micros>()> &wakeAt) {
    Micros nextTick = now + tickEvery;
    const Micros end = now + limit;
    while (now < end) {
        Micros next = nextTick;
        bool isTick = true;
        if (const auto w = wakeAt(); w && *w < next) {
            next = std::max(*w, now);
            isTick = false;
        }
        const auto due = module.nextDue();
        if (due && *due <= next) {
            now = std::max(now, *due);
            const TransferStep s = answer(module.takeDue(), now);
            if (!s.send.empty())
                module.receive(s.send, now);
            if (s.end != TransferEnd::None)
                return s.end;
            continue;
        }
        now = next;
        if (isTick)
            nextTick += tickEvery;
        const TransferStep s = tick(now);
        if (!s.send.empty())
            module.receive(s.send, now);
        if (s.end != TransferEnd::None)
            return s.end;
    }
    return TransferEnd::None;
}

CommandTable Table(int n, bool sequentialOrder) {
    CommandTable t;
    for (int i = 0; i < n; ++i) {
        // A hand-edited file: 0, 1, 2, then 15, 20, 25, ...
        const int order = sequentialOrder || i < 3 ? i : 5 * i;
        t.push_back(CommandRow{std::to_string(order), "R" + std::to_string(i),
                               std::to_string(1 + i % 7), std::to_string(100 + 37 * i),
                               i % 2 ? "读写" : "只读"});
    }
    return t;
}

std::string Text(const CommandRow &r) {
    return r.order + "|" + r.name + "|" + r.slaveAddress + "|" + r.regAddress + "|" + r.regType;
}

struct MatrixCase {
    std::string name;
    ModuleKind kind;
    LineFaults faults;
    Pace pace;
};

void PrintTo(const MatrixCase &c, std::ostream *os) {
    *os << c.name;
}

class EveryModuleOverEveryLine : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(EveryModuleOverEveryLine, UploadAndDownloadAreExact) {
    const MatrixCase &c = GetParam();
    constexpr int kRows = 30;
    const Micros limit = std::chrono::minutes(30); // virtual time: bounds a stalled run
    const bool sequential = c.kind.filing == Filing::ByOrderNumber;
    const CommandTable table = Table(kRows, sequential);
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        VirtualModule module(c.kind, c.faults, seed);
        Micros now{0};

        TableUpload up;
        up.start(1, c.pace);
        std::optional<std::size_t> acknowledged;
        const TransferEnd upEnd = Drive(
            module, now, kUploadTick, limit, [&](Micros t) { return up.tick(table, t); },
            [&](const Bytes &a, Micros t) {
                TransferStep s = up.onAnswer(a, true, table, t);
                if (s.allRowsAcknowledged)
                    acknowledged = s.allRowsAcknowledged;
                return s;
            },
            [&] { return up.wakeAt(); });
        ASSERT_EQ(upEnd, TransferEnd::Succeeded) << "upload stalled at row " << up.transferIndex()
                                                 << ", rules " << up.exchange().rulesInForce();
        EXPECT_EQ(acknowledged, std::size_t{kRows});
        ASSERT_EQ(module.count, kRows);
        for (int i = 0; i < kRows; ++i) {
            const CommandRow &r = table[static_cast<std::size_t>(i)];
            const int reg = std::stoi(r.regAddress);
            const Stored expected{static_cast<std::uint8_t>(std::stoi(r.order)),
                                  static_cast<std::uint8_t>(std::stoi(r.slaveAddress)),
                                  static_cast<std::uint8_t>(reg >> 8),
                                  static_cast<std::uint8_t>(reg & 0xFF),
                                  0x00,
                                  static_cast<std::uint8_t>(r.regType == "读写" ? 1 : 0)};
            ASSERT_EQ(module.rows[static_cast<std::size_t>(i)], expected) << "module row " << i;
        }

        const std::string countText = std::to_string(kRows);
        TableDownload down;
        ASSERT_EQ(down.start(1, countText, c.pace), TableDownload::Start::Started);
        CommandTable received;
        const TransferEnd downEnd = Drive(
            module, now, kDownloadTick, limit, [&](Micros t) { return down.tick(countText, t); },
            [&](const Bytes &a, Micros t) {
                TransferStep s = down.onAnswer(a, true, t);
                if (s.row)
                    received.push_back(*s.row);
                return s;
            },
            [&] { return down.wakeAt(); });
        ASSERT_EQ(downEnd, TransferEnd::Succeeded)
            << "download stalled at row " << down.transferIndex() << ", rules "
            << down.exchange().rulesInForce();
        ASSERT_EQ(received.size(), table.size());
        for (std::size_t i = 0; i < table.size(); ++i) {
            CommandRow expected = table[i];
            expected.name.clear(); // the module keeps no names
            if (c.kind.byte2 == ReplyByte2::Index)
                expected.order = std::to_string(i);
            ASSERT_EQ(Text(received[i]), Text(expected)) << "row " << i;
        }
    }
}

std::vector<MatrixCase> Matrix() {
    struct Kind {
        const char *name;
        ModuleKind kind;
        bool toleratesLongDelays; // its answers tell which datagram they belong to
        bool toleratesJitter;     // answers late by less than a tick
    };
    const Kind kinds[] = {
        {"Echo", {Ack::Echo, Filing::ByOrderNumber, ReplyByte2::Index, 1}, true, true},
        {"Zeros", {Ack::Zeros, Filing::ByOrderNumber, ReplyByte2::Index, 1}, false, true},
        {"PatternStoredOrder",
         {Ack::Pattern, Filing::ByArrival, ReplyByte2::StoredOrder, 1},
         false,
         true},
        {"EchoOnceStoredOrder",
         {Ack::EchoOnlyRowZero, Filing::ByArrival, ReplyByte2::StoredOrder, 1},
         false,
         true},
        {"EchoSlow250", {Ack::Echo, Filing::ByOrderNumber, ReplyByte2::Index, 250}, true, true},
        // Nothing in its answers to match, and slower than the tick: only a steady pace is
        // safe, since a late answer can be told from the next only by its time.
        {"ZerosSlow250", {Ack::Zeros, Filing::ByOrderNumber, ReplyByte2::Index, 250}, false, false},
    };
    struct Line {
        const char *name;
        LineFaults faults;
    };
    // A module whose answers carry nothing to match survives answers late by less than a
    // tick, or held back until the next datagram; one that echoes survives any delay.
    const Line lines[] = {
        {"Clean", {}},
        {"Drop20", {0.2, 0, 0, 0, 0}},
        {"Duplicate20", {0, 0.2, 0, 0, 0}},
        {"Late", {0, 0, 0.2, 0.3, 90}},
        {"AllFaults", {0.2, 0.2, 0.2, 0.3, 90}},
        {"DropDuplicateHold", {0.2, 0.2, 0.2, 0, 0}},
    };
    std::vector<MatrixCase> cases;
    for (const Kind &k : kinds) {
        for (const Line &l : lines)
            for (const Pace pace : {Pace::Exact, Pace::Fast})
                if (k.toleratesJitter || l.faults.delay == 0)
                    cases.push_back(
                        {std::string(k.name) + l.name + (pace == Pace::Exact ? "Exact" : "Fast"),
                         k.kind, l.faults, pace});
        if (k.toleratesLongDelays)
            for (const Pace pace : {Pace::Exact, Pace::Fast})
                cases.push_back({std::string(k.name) + "AllFaultsLongDelays" +
                                     (pace == Pace::Exact ? "Exact" : "Fast"),
                                 k.kind,
                                 {0.2, 0.2, 0.2, 0.3, 450},
                                 pace});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Modules, EveryModuleOverEveryLine, ::testing::ValuesIn(Matrix()),
                         [](const auto &info) { return info.param.name; });

// Rule 5, step by step: a module that echoed row 0 and then answers with other bytes.
TEST(LearnedRules, AnEchoRuleThatKeepsRejectingIsDroppedAtTheSecondSend) {
    CommandTable table = Table(2, true);
    TableUpload up;
    up.start(1);
    const Bytes f0 = up.tick(table).send;
    Bytes echo(f0.begin(), f0.begin() + 8);
    echo.insert(echo.end(), {0x00, 0x00, 0x02, 0x0D, 0x0A});
    ASSERT_EQ(up.onAnswer(echo, true, table).verdict, AnswerVerdict::Counted);
    ASSERT_EQ(up.exchange().rulesInForce(), "回显");
    const Bytes other{0x55, 0xAA, 9, 9, 9, 9, 9, 9, 0x00, 0x00, 0x02, 0x0D, 0x0A};
    EXPECT_EQ(up.tick(table).sentBefore, 0);
    EXPECT_EQ(up.onAnswer(other, true, table).verdict, AnswerVerdict::Stale);
    EXPECT_EQ(up.tick(table).sentBefore, 1);
    const TransferStep s = up.onAnswer(other, true, table);
    EXPECT_EQ(s.verdict, AnswerVerdict::Counted);
    EXPECT_EQ(s.droppedRule, "回显");
    EXPECT_EQ(up.exchange().rulesInForce(), "无");
    EXPECT_EQ(up.transferIndex(), 2);
}

// A module slower than the tick: the first datagram goes out at every tick until its answers
// show how slow the module is; from then on a repeat waits until the answer is overdue.
TEST(Pacing, AModuleSlowerThanTheTickIsNotFlooded) {
    const CommandTable table = Table(4, true);
    VirtualModule module({Ack::Echo, Filing::ByOrderNumber, ReplyByte2::Index, 250}, {}, 1);
    TableUpload up;
    up.start(1);
    Micros now{0};
    std::map<int, int> sends; // row -> times sent
    const TransferEnd end = Drive(
        module, now, kUploadTick, std::chrono::minutes(1),
        [&](Micros t) {
            TransferStep s = up.tick(table, t);
            if (!s.send.empty() && s.send[8] == 0x00)
                ++sends[s.send[2]];
            return s;
        },
        [&](const Bytes &a, Micros t) { return up.onAnswer(a, true, table, t); },
        [&] { return up.wakeAt(); });
    ASSERT_EQ(end, TransferEnd::Succeeded);
    EXPECT_EQ(sends[0], 3) << "at 100, 200 and 300 ms, answered from 350 ms on";
    EXPECT_LE(sends[1], 2) << "sent again before the answers to row 0 showed the pace";
    EXPECT_EQ(sends[2], 1);
    EXPECT_EQ(sends[3], 1);
}

// A repeated row whose answer comes twice, the network's copy right behind it, tells nothing of
// the module's pace: the next lost answer is repeated at the next tick as before, not later.
TEST(Pacing, ADuplicatedAnswerToARepeatIsNoSlowReply) {
    const CommandTable table = Table(3, true);
    TableUpload up;
    up.start(1);
    const auto at = [](int ms) { return Micros{ms * 1000}; };
    const Bytes f0 = up.tick(table, at(100)).send;
    ASSERT_EQ(f0.size(), 13u);
    const TransferStep repeat = up.tick(table, at(200));
    ASSERT_EQ(repeat.send, f0);
    ASSERT_EQ(repeat.sentBefore, 1);
    const Bytes ack{0x55, 0xAA, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x02, 0x0D, 0x0A};
    ASSERT_EQ(up.onAnswer(ack, true, table, at(201)).verdict, AnswerVerdict::Counted);
    ASSERT_EQ(up.onAnswer(ack, true, table, at(201)).verdict, AnswerVerdict::NotAwaited);
    EXPECT_TRUE(up.tick(table, at(300)).send.empty()) << "the first send's answer may still come";
    const TransferStep f1 = up.tick(table, at(400));
    ASSERT_EQ(f1.sentBefore, 0);
    ASSERT_EQ(f1.send[2], 1);
    const TransferStep again = up.tick(table, at(500));
    EXPECT_EQ(again.send, f1.send) << "answer lost: sent again at the next tick";
    EXPECT_EQ(again.sentBefore, 1);
}

// Loss, network copies and answers held back until the next datagram, at the fast pace, to a
// module whose answers carry nothing to match: every gap between two sends stays short; no wait
// grows from one lost answer to the next.
TEST(Pacing, LossAndCopiesDoNotStretchTheWaits) {
    constexpr int kRows = 100;
    const CommandTable table = Table(kRows, true);
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        VirtualModule module({Ack::Zeros, Filing::ByOrderNumber, ReplyByte2::Index, 1},
                             {0.2, 0.2, 0.2, 0, 0}, seed);
        TableUpload up;
        up.start(1, Pace::Fast);
        Micros now{0};
        std::vector<Micros> sends;
        const auto noteSend = [&](const TransferStep &s, Micros t) {
            if (!s.send.empty())
                sends.push_back(t);
        };
        const TransferEnd end = Drive(
            module, now, kUploadTick, std::chrono::minutes(30),
            [&](Micros t) {
                TransferStep s = up.tick(table, t);
                noteSend(s, t);
                return s;
            },
            [&](const Bytes &a, Micros t) {
                TransferStep s = up.onAnswer(a, true, table, t);
                noteSend(s, t);
                return s;
            },
            [&] { return up.wakeAt(); });
        ASSERT_EQ(end, TransferEnd::Succeeded);
        Micros longest{0};
        for (std::size_t i = 1; i < sends.size(); ++i)
            longest = std::max(longest, sends[i] - sends[i - 1]);
        EXPECT_LE(longest, Micros{1'000'000}) << "longest gap between two sends";
    }
}

// A module that stops answering in the middle of a table, at the fast pace: the first repeat
// still comes after the measured time-out (a lost answer costs milliseconds), but each repeat
// waits twice as long as the last, up to the window's tick, so the module gets about as many
// repeats as the window would send in the time (one per 100 ms uploading, one per 150 ms
// downloading), not one every few milliseconds.
TEST(Pacing, AModuleThatStopsAnsweringIsRepeatedToAtTheWindowsPace) {
    struct Case {
        const char *name;
        bool upload;
        int windowRepeatsIn10s; // 10 s at one datagram per tick
    };
    const Case cases[] = {{"upload", true, 100}, {"download", false, 66}};
    const CommandTable table = Table(20, true);
    const std::string countText = "20";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VirtualModule module({Ack::Echo, Filing::ByOrderNumber, ReplyByte2::Index, 1}, {}, 1);
        if (!c.upload) { // the module holds the table already
            TableUpload up;
            up.start(1);
            Micros t{0};
            ASSERT_EQ(
                Drive(
                    module, t, kUploadTick, std::chrono::minutes(1),
                    [&](Micros at) { return up.tick(table, at); },
                    [&](const Bytes &a, Micros at) { return up.onAnswer(a, true, table, at); },
                    [&] { return up.wakeAt(); }),
                TransferEnd::Succeeded);
        }
        module.answersLeft = 6;
        TableUpload up;
        TableDownload down;
        if (c.upload)
            up.start(1, Pace::Fast);
        else
            ASSERT_EQ(down.start(1, countText, Pace::Fast), TableDownload::Start::Started);
        std::vector<std::pair<Micros, Bytes>> sent;
        const auto note = [&](TransferStep s, Micros t) {
            if (!s.send.empty())
                sent.emplace_back(t, s.send);
            return s;
        };
        Micros now{0};
        const TransferEnd end = Drive(
            module, now, c.upload ? kUploadTick : kDownloadTick, std::chrono::seconds(12),
            [&](Micros t) {
                return note(c.upload ? up.tick(table, t) : down.tick(countText, t), t);
            },
            [&](const Bytes &a, Micros t) {
                return note(c.upload ? up.onAnswer(a, true, table, t) : down.onAnswer(a, true, t),
                            t);
            },
            [&] { return c.upload ? up.wakeAt() : down.wakeAt(); });
        ASSERT_EQ(end, TransferEnd::None) << "still waiting for the silent module";
        ASSERT_EQ(c.upload ? up.transferIndex() : down.transferIndex(), 6);
        // The datagram the module left unanswered: its first sending and every repeat.
        const auto first = std::find_if(sent.begin(), sent.end(), [&](const auto &s) {
            return s.second == sent.back().second;
        });
        ASSERT_NE(first, sent.end());
        ASSERT_GE(sent.end() - first, 2);
        EXPECT_LE((first + 1)->first - first->first, Micros{20'000})
            << "the first repeat waits for the measured time-out, not a tick";
        const Micros stall = first->first + std::chrono::seconds(10);
        const auto repeats =
            std::count_if(first + 1, sent.end(), [&](const auto &s) { return s.first <= stall; });
        EXPECT_GE(repeats, c.windowRepeatsIn10s - 2) << "it keeps trying";
        EXPECT_LE(repeats, c.windowRepeatsIn10s + 10) << "repeats in 10 s of silence";
    }
}

} // namespace
} // namespace tolvane
