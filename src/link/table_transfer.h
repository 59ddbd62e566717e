#pragma once
// Streaming a command table to and from one serial port of a module: the datagrams, and the two
// stop-and-wait exchanges that send them. Plain C++: the caller owns the timer and the socket,
// calls tick() on every timer tick and onAnswer() for every received datagram, and sends what
// the returned step says.
//
// Matching answers to requests. The protocol counts every acknowledgement and every row, so a
// late or repeated answer would skip or double a row. These rules keep the sequence exact:
//  1. Only answers from the module the datagrams go to, at the module port, count (the caller
//     says so with `fromModule`; SentByModule() helps).
//  2. At most one answer counts per datagram sent: after one has counted, everything is ignored
//     until the next datagram leaves.
//  3. Upload: an answer whose bytes 2-7 are not zero echoes a frame; it counts only if they are
//     bytes 2-7 of the frame outstanding. Once a module has echoed, it is known to echo, and an
//     all-zero answer then counts only for a frame whose bytes 2-7 are zero too. Byte 8 = 00
//     counts only while a row frame is outstanding, FF only while the end frame is.
//  4. Download: once a reply has carried the index asked for in its order byte, the module is
//     known to do so, and a reply with another order byte is stale.
//  5. The fast pace sends the next datagram as soon as an answer counts, but only to a module
//     known to echo (upload) or to return the index (download): with any other module a late
//     answer to the previous datagram could not be told from the answer to the next one, so it
//     gets one datagram per tick, which leaves time for repeats to arrive and be ignored.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_row.h"
#include "link/datagrams.h"

namespace tolvane {

// The row count and the module's command count travel in one byte.
constexpr std::size_t kMaxTransferRows = 255;

// Port_Selector of serial port 1 or 2: 2 or 3.
std::uint8_t PortSelectorOf(int serialPort);

// 13 bytes. Raises ConversionError (naming the text) when the order number, slave address or
// register address of the row is not a whole decimal number.
Bytes UploadFrame(const CommandRow &row, std::uint8_t portSelector);
Bytes UploadEndFrame(std::size_t rowCount, std::uint8_t portSelector);
Bytes DownloadRequest(std::int32_t index, std::uint8_t portSelector);
// The row a 12-byte reply stands for; none for any other length.
std::optional<CommandRow> RowFromDownloadReply(const Bytes &reply);

// The first cell of the table that cannot be sent, as a message naming the row and the text;
// none when every row can be sent. For callers that check a whole table before sending.
std::optional<std::string> FindUnsendableCell(const CommandTable &table);

// Messages for tables and counts beyond kMaxTransferRows.
std::string TooManyRowsToUpload(std::size_t rows);
std::string TooManyRowsToDownload(std::int64_t count);

// True when a datagram from (senderAddress, senderPort) comes from the module at moduleAddress
// on the module port. Addresses are dotted IPv4 texts; "::ffff:a.b.c.d" is taken as a.b.c.d.
bool SentByModule(std::string_view senderAddress, std::uint16_t senderPort,
                  std::string_view moduleAddress);

enum class Pace {
    Exact, // one datagram per tick, repeated until answered (the window's pace)
    Fast,  // the next datagram as soon as an answer counts; a tick only repeats an unanswered one
};

// Why a transfer stopped at a step.
enum class TransferEnd {
    None,            // still running (or was not running)
    Succeeded,       // upload: end frame confirmed; download: every row received
    NothingToUpload, // the table is empty
    TooManyRows,     // more than kMaxTransferRows; `message` says so
    TickFailed,      // a cell or the count is not a number: stop silently (`message` says why)
};

// What happened to one received datagram.
enum class AnswerVerdict {
    NotRunning,  // nothing runs in this direction
    WrongLength, // not an answer of this direction
    NotFromModule,
    NotAwaited, // an answer already counted for the datagram last sent
    Stale,      // echoes another frame or carries another index
    Unknown,    // upload: byte 8 neither 00 nor FF, or the kind of frame outstanding differs
    Counted,
};

struct TransferStep {
    Bytes send;                    // the datagram to send to the module now; empty: nothing to send
    std::optional<CommandRow> row; // download: append this row at the table's end
    // Upload: every row is acknowledged; write this count into the port's count field.
    std::optional<std::size_t> allRowsAcknowledged;
    TransferEnd end = TransferEnd::None;
    std::string message;                               // for TooManyRows and TickFailed
    AnswerVerdict verdict = AnswerVerdict::NotRunning; // set by onAnswer only
};

class TableUpload {
  public:
    // Starts (or restarts) an upload to serial port 1 or 2. Nothing is sent until the first
    // tick; call tick() at once for a first datagram without waiting.
    void start(int serialPort, Pace pace = Pace::Exact);
    // One timer tick with the table as it is now: the rows are read at every tick, so rows
    // added while the upload runs are sent as well.
    TransferStep tick(const CommandTable &table);
    // A 13-byte datagram (others are ignored) with the table as it is now.
    TransferStep onAnswer(const Bytes &datagram, bool fromModule, const CommandTable &table);
    // Ends the transfer without a step: no module selected, a send refused.
    void stop();

    bool running() const { return running_; }
    // Transfer_Index: rows acknowledged, which is also the position of the row sent next.
    std::int32_t transferIndex() const { return index_; }
    bool closing() const { return closing_; }
    std::uint8_t portSelector() const { return portSelector_; }
    int serialPort() const { return portSelector_ == 3 ? 2 : 1; }

  private:
    Bytes outstandingFor(const CommandTable &table, TransferStep &step);
    TransferStep sendNext(const CommandTable &table);
    bool fastAllowed() const { return pace_ == Pace::Fast && moduleEchoes_; }

    bool running_ = false;
    bool closing_ = false;
    std::int32_t index_ = 0;
    std::uint8_t portSelector_ = 2;
    Pace pace_ = Pace::Exact;
    Bytes outstanding_;          // the datagram last sent
    bool awaiting_ = false;      // it has not been answered yet
    bool sentSinceTick_ = false; // fast pace: it left after the last tick
    bool moduleEchoes_ = false;
};

class TableDownload {
  public:
    enum class Start { Started, CountNotANumber, TooManyRows };
    // Starts (or restarts) a download of `countText` rows from serial port 1 or 2. Refused,
    // changing nothing, when the count is not a whole decimal number or is above
    // kMaxTransferRows. The caller empties the table when it starts.
    Start start(int serialPort, std::string_view countText, Pace pace = Pace::Exact);
    // One timer tick with the count field as it is now.
    TransferStep tick(std::string_view countText);
    // A 12-byte datagram (others are ignored).
    TransferStep onAnswer(const Bytes &datagram, bool fromModule);
    void stop();

    bool running() const { return running_; }
    std::int32_t transferIndex() const { return index_; }
    std::uint8_t portSelector() const { return portSelector_; }
    int serialPort() const { return portSelector_ == 3 ? 2 : 1; }
    // The count the download started with: the progress bar's maximum.
    std::int32_t startCount() const { return startCount_; }

  private:
    TransferStep finish();
    bool fastAllowed() const { return pace_ == Pace::Fast && moduleReturnsIndex_; }

    bool running_ = false;
    std::int32_t index_ = 0;
    std::int32_t count_ = 0; // N as the last tick read it
    std::int32_t startCount_ = 0;
    std::uint8_t portSelector_ = 2;
    Pace pace_ = Pace::Exact;
    bool awaiting_ = false;
    bool sentSinceTick_ = false;
    bool moduleReturnsIndex_ = false;
};

} // namespace tolvane
