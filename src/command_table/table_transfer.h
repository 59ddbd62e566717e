#pragma once
// Streaming a command table to and from one serial port of a module: the datagrams, and the two
// stop-and-wait exchanges that send them. Plain C++: the caller owns the timer and the socket,
// calls tick() on every timer tick and onAnswer() for every received datagram, and sends what
// the returned step says.
//
// Matching answers to requests. The protocol counts every acknowledgement and every row, and
// looks at no other byte, so a late or repeated answer would skip or double a row. Modules
// differ in what they put into the bytes the protocol leaves open, so the guards below are
// things learned from this module during this transfer, never requirements:
//  1. Sender: only answers from the module's IP address count; the source port is not looked
//     at (the caller says so with `fromModule`; SentByModule() helps).
//  2. One answer per send: once an answer has counted, a datagram sent n times may still have
//     n - 1 answers of its own coming; they are taken as its duplicates, and anything beyond
//     is ignored until the next datagram leaves.
//  3. Echo (upload, learned): once an answer's bytes 2-7 are those of the frame outstanding
//     (and not all zero), the module is known to echo; an answer with other bytes 2-7 is then
//     stale, and so is an all-zero one unless the frame's bytes 2-7 are zero too. Byte 8 = 00
//     counts only while a row frame is outstanding, FF only while the end frame is.
//  4. Index (download, learned): once a reply carried the index asked for in byte 2, the
//     module is known to do so, and a reply with another byte 2 is stale. A module may instead
//     return the row's stored order number there (rule 5 then gives the rule up).
//  5. Fall-back: a learned rule that rejects answers while the same datagram is outstanding,
//     after two sends of it in a row, with no other answer counting meanwhile, is dropped for
//     the rest of the transfer, and that answer counts. An answer that belongs to a datagram
//     sent earlier in the last second or so is a late one, exactly what the rule is for, and
//     does not count towards this. After a drop the next datagram waits that long.
//  6. Without a learned rule a late answer cannot be told from the next one. So the next
//     datagram waits for a quiet time after the counted answer (a few milliseconds, for a
//     network's duplicate), and after a repeated datagram until its last send is overdue (by
//     the slowest reply seen or this datagram's own first answer time, and a quarter, at most
//     3 s); and it
//     is not sent again before a whole tick, even at the fast pace, so an answer late by less
//     than a tick is never taken for the next one. A module like that and slower than the
//     tick is safe only on a steady line: its late answers can be told apart by time alone.
//
// Pacing. At the tick pace (the window's) a new datagram goes out at a tick; an unanswered one
// is sent again at the first tick at which its answer is overdue by the slowest reply seen, so
// a module slower than the tick is not flooded. The slowest reply is learned from answers to
// a datagram sent once and from a repeated datagram whose every send was answered, paired in
// order; not when two of those answers came as close together as a network's duplicate, as
// pairing them would measure the time between two sends. At the fast pace the next datagram
// goes out as soon as an answer counts (and rule 6 allows), and an unanswered one is sent
// again after a time-out from the round trips measured so far (RoundTrips::timeout, at most a
// tick), twice as long after each repeat of the same datagram up to the tick, so a module that
// stops answering is repeated to no more often than at the window's pace; the caller calls
// tick() at every timer tick and also at wakeAt().
//
// Time. Every call may take the current time (any steady clock, in microseconds); a tick()
// without it is one tick interval after the previous call, an answer without it arrives at the
// time of the previous call, so step-by-step tests need no clock.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_table/command_row.h"
#include "protocol/datagrams.h"
#include "protocol/ipv4_text.h"
#include "protocol/stored_number.h"
#include "command_table/round_trips.h"
#include "problem/problem.h"

namespace tolvane {

// The row count and the module's command count travel in one byte.
constexpr std::size_t kMaxTransferRows = 255;

// Port_Selector of serial port 1 or 2: 2 or 3.
std::uint8_t PortSelectorOf(int serialPort);

// 13 bytes. Throws a Failure (InvalidInput, naming the text) when the order number, slave address
// or register address of the row is not a whole decimal number.
Bytes UploadFrame(const CommandRow &row, std::uint8_t portSelector);
Bytes UploadEndFrame(std::size_t rowCount, std::uint8_t portSelector);
Bytes DownloadRequest(std::int32_t index, std::uint8_t portSelector);
// The row a 12-byte reply stands for; none for any other length. A type byte other than 00 or
// 01 leaves the type empty: TableDownload refuses such a reply before it becomes a row.
std::optional<CommandRow> RowFromDownloadReply(const Bytes &reply);

// The first cell of the table that cannot be sent, as a message naming the row and the text;
// none when every row can be sent. For callers that check a whole table before sending.
std::optional<Problem> FindUnsendableCell(const CommandTable &table);

// The cells of a row that travel as numbers.
enum class NumberCell { Order, SlaveAddress, RegisterAddress };
// The list's caption of the cell, in the language of the user texts: "从站地址".
std::string NumberCellCaption(NumberCell cell);

// A cell that converts but does not fit the bytes of the row frame: an order number or a slave
// address outside 0-255, a register address outside 0-65535. The module would hold the low bits.
struct UnfitCell {
    std::size_t row; // position in the table, from 0
    NumberCell cell;
    WrappedValue value;
};

// Every such cell, row by row; cells that are no number are left to FindUnsendableCell.
std::vector<UnfitCell> UnfitCells(const CommandTable &table);

// The first row whose order number is not its position (0, 1, 2, ... in row order), as a
// message naming the row and its number; none when the table is in sequence. A module may file
// rows by their order number, so such a table would leave gaps or overwrite rows there.
std::optional<Problem> FindOrderOutOfSequence(const CommandTable &table);

// Messages for tables and counts beyond kMaxTransferRows.
std::string TooManyRowsToUpload(std::size_t rows);
std::string TooManyRowsToDownload(std::int64_t count);

// True when a datagram from senderAddress (a dotted IPv4 text as the socket layer gives it;
// "::ffff:a.b.c.d" is taken as a.b.c.d) comes from the module at `module`. The sender's port is
// not looked at: a module may answer from another port than 1501.
bool SentByModule(std::string_view senderAddress, const Ipv4Address &module);

enum class Pace {
    Exact, // one new datagram per tick; a repeat once the answer is overdue (the window's pace)
    Fast,  // the next datagram as soon as an answer counts; a repeat after a measured time-out
};

// The timer intervals of the window: one upload datagram per 100 ms, one request per 150 ms.
constexpr Micros kUploadTick{100'000};
constexpr Micros kDownloadTick{150'000};

// Why a transfer stopped at a step.
enum class TransferEnd {
    None,            // still running (or was not running)
    Succeeded,       // upload: end frame confirmed; download: every row received
    NothingToUpload, // the table is empty
    TooManyRows,     // more than kMaxTransferRows; `message` says so
    TickFailed,      // a cell or the count is not a number: stop silently (`message` says why)
    RowRefused, // download: a row the table cannot hold as the module sent it; `message` says which
};

// What happened to one received datagram.
enum class AnswerVerdict {
    NotRunning,  // nothing runs in this direction
    WrongLength, // not an answer of this direction
    NotFromModule,
    NotAwaited, // an answer already counted for the datagram last sent (or one of its repeats)
    Stale,      // echoes another frame or carries another index
    Unknown,    // upload: byte 8 neither 00 nor FF, or the kind of frame outstanding differs
    Counted,
};

struct TransferStep {
    Bytes send;                    // the datagram to send to the module now; empty: nothing to send
    int sentBefore = 0;            // how often `send` has been sent already (0: a new datagram)
    std::optional<CommandRow> row; // download: append this row at the table's end
    // Upload: every row is acknowledged; write this count into the port's count field.
    std::optional<std::size_t> allRowsAcknowledged;
    TransferEnd end = TransferEnd::None;
    std::string message;                               // for TooManyRows and TickFailed
    AnswerVerdict verdict = AnswerVerdict::NotRunning; // set by onAnswer only
    std::string droppedRule; // a learned rule given up at this answer (rule 5), for the log
};

// The matching and pacing both directions share: one datagram in flight at a time.
class TransferExchange {
  public:
    enum class Rule { Echo, Index };

    void reset(Pace pace, Micros tick);
    // Moves the clock: to `now`, or (ticks only) one tick interval on.
    void advance(std::optional<Micros> now, bool isTick);
    Micros now() const { return now_; }
    Pace pace() const { return pace_; }

    // Sending. `fresh` is a datagram other than the one in flight.
    void recordSend(const Bytes &datagram);
    const Bytes &inFlight() const { return flight_.datagram; }
    bool awaiting() const { return flight_.sent() > 0 && !flight_.counted; }
    int sendsOfInFlight() const { return flight_.sent(); }
    // The datagram in flight is unanswered and overdue: send it again now.
    bool repeatDue() const;
    // The last datagram has counted and the next may go now (rule 6).
    bool mayMoveOn() const;
    // When the caller should call tick() next at the fast pace; none: at the next timer tick.
    std::optional<Micros> wakeAt() const;

    // Answers. Rules 1 and 2, before the content checks: NotRunning, WrongLength (not
    // `length` bytes), NotFromModule, NotAwaited for an answer that is a duplicate or beyond
    // the sends; Counted when one is awaited. Moves the clock to `now`.
    AnswerVerdict screen(bool running, const Bytes &answer, std::size_t length, bool fromModule,
                         std::optional<Micros> now);
    // Rules 4 and 5 for `rule`: once learned, an answer that does not `match` is rejected
    // (Stale, unless rule 5 drops the rule: then Counted, naming it in `step`); an answer that
    // `teaches` the rule has it learned. Counted: the answer goes on to count.
    AnswerVerdict check(Rule rule, bool matches, bool teaches, const Bytes &answer,
                        TransferStep &step);
    // The answer counts for the datagram in flight.
    void count();

    bool ruleActive(Rule rule) const;
    void learn(Rule rule);
    // The learned rules in force, for messages ("回显" / "序号"; "无" when none).
    std::string rulesInForce() const;
    bool distinguishable() const { return ruleActive(Rule::Echo) || ruleActive(Rule::Index); }

  private:
    struct Flight {
        Bytes datagram;
        std::vector<Micros> sends;
        std::vector<Micros> answers; // arrival times of the answers taken as this datagram's
        bool counted = false;
        int sent() const { return static_cast<int>(sends.size()); }
    };
    struct RuleState {
        bool learned = false;
        bool dropped = false;
        bool rejectedThisSend = false; // since the datagram in flight last left
        int sendsInARow = 0;           // consecutive sends whose answers it rejected
    };
    RuleState &state(Rule rule) { return rules_[rule == Rule::Echo ? 0 : 1]; }
    const RuleState &state(Rule rule) const { return rules_[rule == Rule::Echo ? 0 : 1]; }
    void timeAnswers(const Flight &flight);
    AnswerVerdict admit();
    AnswerVerdict reject(Rule rule, const Bytes &answer, TransferStep &step);
    // When the answers a counted datagram still owes are overdue (rule 6).
    Micros quietEnd() const;
    Micros repeatAfter() const;

    Pace pace_ = Pace::Exact;
    Micros tick_{kUploadTick};
    Micros now_{0};
    Flight flight_;
    Flight previous_; // the datagram before, for the timing of its late answers
    // Earlier datagrams of this transfer and when each last left: an answer that belongs to
    // one of them is what a learned rule is for, no reason to give it up (rule 5).
    struct Sent {
        Bytes datagram;
        Micros last;
    };
    std::vector<Sent> recent_;
    Micros lateAnswerLifetime() const;
    // After a rule was dropped, answers to the datagrams sent under it may still come.
    Micros quietAfterDrop_{0};
    RoundTrips rtt_;
    RuleState rules_[2];
};

class TableUpload {
  public:
    // Starts (or restarts) an upload to serial port 1 or 2. Nothing is sent until the first
    // tick; call tick() at once for a first datagram without waiting.
    void start(int serialPort, Pace pace = Pace::Exact, Micros tickInterval = kUploadTick);
    // One timer tick (or a wake-up at wakeAt()) with the table as it is now: the rows are read
    // at every tick, so rows added while the upload runs are sent as well.
    TransferStep tick(const CommandTable &table, std::optional<Micros> now = {});
    // A 13-byte datagram (others are ignored) with the table as it is now.
    TransferStep onAnswer(const Bytes &datagram, bool fromModule, const CommandTable &table,
                          std::optional<Micros> now = {});
    // Ends the transfer without a step: no module selected, a send refused.
    void stop();

    bool running() const { return running_; }
    // Transfer_Index: rows acknowledged, which is also the position of the row sent next.
    std::int32_t transferIndex() const { return index_; }
    bool closing() const { return closing_; }
    std::uint8_t portSelector() const { return portSelector_; }
    int serialPort() const { return portSelector_ == 3 ? 2 : 1; }
    std::optional<Micros> wakeAt() const { return running_ ? exchange_.wakeAt() : std::nullopt; }
    // How often the datagram outstanding has been sent again (0 when answered or sent once).
    int repeatsOfOutstanding() const;
    const TransferExchange &exchange() const { return exchange_; }

  private:
    Bytes outstandingFor(const CommandTable &table, TransferStep &step);
    TransferStep sendNext(const CommandTable &table);

    bool running_ = false;
    bool closing_ = false;
    std::int32_t index_ = 0;
    std::uint8_t portSelector_ = 2;
    TransferExchange exchange_;
};

class TableDownload {
  public:
    enum class Start { Started, CountNotANumber, TooManyRows };
    // Starts (or restarts) a download of `countText` rows from serial port 1 or 2. Refused,
    // changing nothing, when the count is not a whole decimal number or is above
    // kMaxTransferRows. The caller empties the table when it starts.
    Start start(int serialPort, std::string_view countText, Pace pace = Pace::Exact,
                Micros tickInterval = kDownloadTick);
    // One timer tick (or a wake-up at wakeAt()) with the count field as it is now.
    TransferStep tick(std::string_view countText, std::optional<Micros> now = {});
    // A 12-byte datagram (others are ignored).
    TransferStep onAnswer(const Bytes &datagram, bool fromModule, std::optional<Micros> now = {});
    void stop();

    bool running() const { return running_; }
    std::int32_t transferIndex() const { return index_; }
    std::uint8_t portSelector() const { return portSelector_; }
    int serialPort() const { return portSelector_ == 3 ? 2 : 1; }
    // The count the download started with: the progress bar's maximum.
    std::int32_t startCount() const { return startCount_; }
    std::optional<Micros> wakeAt() const { return running_ ? exchange_.wakeAt() : std::nullopt; }
    int repeatsOfOutstanding() const;
    const TransferExchange &exchange() const { return exchange_; }

  private:
    TransferStep request();

    bool running_ = false;
    std::int32_t index_ = 0;
    std::int32_t count_ = 0; // N as the last tick read it
    std::int32_t startCount_ = 0;
    std::uint8_t portSelector_ = 2;
    TransferExchange exchange_;
};

} // namespace tolvane
