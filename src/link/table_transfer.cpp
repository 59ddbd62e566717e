/*
 * Builds the datagrams that move a command table to and from a module's serial port, and runs the
 * two stop-and-wait exchanges over them. TableUpload and TableDownload each hold one transfer's
 * position, pace and whether an answer is still awaited. tick() either sends the outstanding
 * datagram or, in fast pace, lets one interval pass, and onAnswer() filters each reply through the
 * matching rules before advancing the index. The upload reads the caller's table afresh on every
 * call, so rows added or deleted mid-transfer change what goes out, and the download rereads its
 * count text at every tick.
 */
#include "link/table_transfer.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "link/module_params.h"

namespace tolvane {

namespace {

// Upload frames and their answers are 13 bytes, download replies 12; each onAnswer rejects any
// other size as WrongLength.
constexpr std::size_t kUploadLength = 13;
constexpr std::size_t kReplyLength = 12;
// Byte 8 of an upload answer: 00 acknowledges a row frame, FF confirms the end frame.
constexpr std::uint8_t kAck = 0x00;
constexpr std::uint8_t kEndConfirmed = 0xFF;

// Keeps the low byte only, so 300 becomes 0x2C and 256 becomes 0, as the one-byte fields require.
std::uint8_t Low8(std::int32_t v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}

// Bytes 2-7 of an upload frame or answer: the part a module may echo.
std::array<std::uint8_t, 6> EchoPart(const Bytes &b) {
    std::array<std::uint8_t, 6> part{};
    std::copy(b.begin() + 2, b.begin() + 8, part.begin());
    return part;
}

// A module that does not echo answers with zeros here; the end frame's bytes 2-7 are zero as well.
bool AllZero(const std::array<std::uint8_t, 6> &part) {
    return std::all_of(part.begin(), part.end(), [](std::uint8_t v) { return v == 0; });
}

bool IsEndFrame(const Bytes &frame) {
    return frame.size() == kUploadLength && frame[8] == 0xFF;
}

// Wraps TextToInt so the error also names the row position, counted from 0, and the column.
std::int32_t CellValue(const std::string &text, std::size_t position, const char *column) {
    try {
        return TextToInt(text);
    } catch (const ConversionError &e) {
        throw ConversionError("第 " + std::to_string(position) + " 行（从 0 数起）的" + column +
                              "：" + e.what());
    }
}

struct Cells {
    std::int32_t order, slave, reg;
};

// Converts order number, then slave address, then register address, so the first bad cell of a row
// is the one reported.
Cells ConvertCells(const CommandRow &row, std::size_t position) {
    return {CellValue(row.order, position, "指令编号"),
            CellValue(row.slaveAddress, position, "从站地址"),
            CellValue(row.regAddress, position, "寄存器地址")};
}

// Register goes high byte then low byte (300 gives 01 2C); byte 7 is 01 only for read-write and 00
// for any other type; byte 8 stays 00 so IsEndFrame never takes a row frame for the end frame.
Bytes FrameOf(const Cells &c, const std::string &type, std::uint8_t portSelector) {
    return {0x55,
            0xAA,
            Low8(c.order),
            Low8(c.slave),
            static_cast<std::uint8_t>((c.reg >> 8) & 0xFF),
            Low8(c.reg),
            0x00,
            static_cast<std::uint8_t>(type == kTypeReadWrite ? 0x01 : 0x00),
            0x00,
            0x00,
            portSelector,
            0x0D,
            0x0A};
}

// A strictly dotted IPv4 text (four numbers 0-255), as socket layers print addresses.
std::optional<std::array<std::uint8_t, 4>> StrictIpv4(std::string_view text) {
    constexpr std::string_view kMapped = "::ffff:";
    if (text.size() > kMapped.size() && text.substr(0, kMapped.size()) == kMapped)
        text.remove_prefix(kMapped.size());
    std::array<std::uint8_t, 4> ip{};
    const char *p = text.data();
    const char *end = text.data() + text.size();
    for (std::size_t i = 0; i < 4; ++i) {
        if (i > 0) {
            if (p == end || *p != '.')
                return std::nullopt;
            ++p;
        }
        unsigned v = 0;
        // from_chars takes only digits, so a sign or space fails; more than three digits (1234) or
        // a value over 255 is rejected, while 010 passes as 10.
        const auto [next, ec] = std::from_chars(p, end, v);
        if (ec != std::errc() || next == p || next - p > 3 || v > 255)
            return std::nullopt;
        ip[i] = static_cast<std::uint8_t>(v);
        p = next;
    }
    if (p != end)
        return std::nullopt;
    return ip;
}

// Each helper changes one field of a default step, so send stays empty and nothing goes out.
TransferStep Stopped(TransferEnd end, std::string message = {}) {
    TransferStep step;
    step.end = end;
    step.message = std::move(message);
    return step;
}

TransferStep Verdict(AnswerVerdict verdict) {
    TransferStep step;
    step.verdict = verdict;
    return step;
}

} // namespace

// Port 2 maps to 3 and any other value to 2; serialPort() in the header maps back the same way.
std::uint8_t PortSelectorOf(int serialPort) {
    return serialPort == 2 ? 3 : 2;
}

Bytes UploadFrame(const CommandRow &row, std::uint8_t portSelector) {
    // Converted with TextToInt directly, so an error lacks the row position and column that
    // CellValue adds.
    const Cells c{TextToInt(row.order), TextToInt(row.slaveAddress), TextToInt(row.regAddress)};
    return FrameOf(c, row.regType, portSelector);
}

// Byte 8 = FF marks the end frame, byte 9 carries the count's low byte; sendNext checks the table
// against kMaxTransferRows (255) first, so the count fits, and bytes 2-7 are zero, which the echo
// rule relies on.
Bytes UploadEndFrame(std::size_t rowCount, std::uint8_t portSelector) {
    return {0x55,         0xAA, 0x00, 0x00, 0x00,
            0x00,         0x00, 0x00, 0xFF, static_cast<std::uint8_t>(rowCount & 0xFF),
            portSelector, 0x0D, 0x0A};
}

Bytes DownloadRequest(std::int32_t index, std::uint8_t portSelector) {
    return {0x55, 0xAA, Low8(index), portSelector, 0x0D, 0x0A};
}

// Bytes 4 and 5 form the register big-endian (01 2C gives "300"); byte 7 sets the type only when
// it is 00 or 01, otherwise regType keeps CommandRow's default.
std::optional<CommandRow> RowFromDownloadReply(const Bytes &reply) {
    if (reply.size() != kReplyLength)
        return std::nullopt;
    CommandRow row;
    row.order = std::to_string(reply[2]);
    row.slaveAddress = std::to_string(reply[3]);
    row.regAddress = std::to_string(reply[4] * 256 + reply[5]);
    if (reply[7] == 0x00)
        row.regType = kTypeReadOnly;
    else if (reply[7] == 0x01)
        row.regType = kTypeReadWrite;
    return row;
}

// The converted values are discarded; only whether a row throws matters, and the scan stops at the
// first one that does.
std::optional<std::string> FindUnsendableCell(const CommandTable &table) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        try {
            ConvertCells(table[i], i);
        } catch (const ConversionError &e) {
            return std::string(e.what());
        }
    }
    return std::nullopt;
}

std::string TooManyRowsToUpload(std::size_t rows) {
    return "命令表有 " + std::to_string(rows) + " 行，模块每个端口最多接收 " +
           std::to_string(kMaxTransferRows) + " 行。请删除多余的行后再上传。";
}

std::string TooManyRowsToDownload(std::int64_t count) {
    return "指令数量 " + std::to_string(count) + " 超过模块每个端口最多保存的 " +
           std::to_string(kMaxTransferRows) + " 条。请改正指令数量后再下载。";
}

// A host name or any text StrictIpv4 rejects, on either side, gives false rather than a match.
bool SentByModule(std::string_view senderAddress, std::uint16_t senderPort,
                  std::string_view moduleAddress) {
    if (senderPort != kModulePort)
        return false;
    const auto sender = StrictIpv4(senderAddress);
    const auto module = StrictIpv4(moduleAddress);
    return sender && module && *sender == *module;
}

// ---- Upload -------------------------------------------------------------------------------------

void TableUpload::start(int serialPort, Pace pace) {
    // Every field is reset, so a restarted upload begins at row 0 and forgets whether an earlier
    // module echoed.
    running_ = true;
    closing_ = false;
    index_ = 0;
    portSelector_ = PortSelectorOf(serialPort);
    pace_ = pace;
    outstanding_.clear();
    awaiting_ = false;
    sentSinceTick_ = false;
    moduleEchoes_ = false;
}

void TableUpload::stop() {
    running_ = false;
    awaiting_ = false;
}

// Chooses between the row at index_ and the end frame; a bad cell throws ConversionError, which
// sendNext turns into TickFailed.
Bytes TableUpload::outstandingFor(const CommandTable &table, TransferStep &step) {
    const std::size_t count = table.size();
    const auto index = static_cast<std::size_t>(index_);
    // Rows added after the last acknowledgement are sent before the upload closes.
    if (closing_ && index < count)
        closing_ = false;
    // Rows deleted while the upload ran can leave the index past the end: close with the end
    // frame for the rows there are now, so the module holds exactly the current count.
    if (!closing_ && index >= count) {
        // Example: index 5 with the table shrunk to 3 rows starts closing, reports 3 rows
        // acknowledged, and the end frame carries 3.
        closing_ = true;
        step.allRowsAcknowledged = count;
    }
    if (closing_)
        return UploadEndFrame(count, portSelector_);
    return FrameOf(ConvertCells(table[index], index), table[index].regType, portSelector_);
}

TransferStep TableUpload::sendNext(const CommandTable &table) {
    TransferStep step;
    if (table.empty()) {
        stop();
        // stop() leaves closing_ alone, so it is cleared here for an upload ended by an empty
        // table.
        closing_ = false;
        return Stopped(TransferEnd::NothingToUpload);
    }
    // Checked at every tick, so a table that grows too long stops before its extra rows go out.
    if (table.size() > kMaxTransferRows) {
        stop();
        return Stopped(TransferEnd::TooManyRows, TooManyRowsToUpload(table.size()));
    }
    try {
        step.send = outstandingFor(table, step);
    } catch (const ConversionError &e) {
        stop();
        return Stopped(TransferEnd::TickFailed, e.what());
    }
    // Kept so onAnswer can match the frame kind and the echo against exactly this datagram.
    outstanding_ = step.send;
    awaiting_ = true; // rule 2: this datagram may have one answer counted
    return step;
}

TransferStep TableUpload::tick(const CommandTable &table) {
    if (!running_)
        return {};
    // A datagram sent from onAnswer after the last tick is skipped once, so only one unanswered
    // for a whole interval is repeated; an empty table still falls through so sendNext can stop
    // the upload.
    if (fastAllowed() && awaiting_ && sentSinceTick_ && !table.empty()) {
        // Sent after the last tick: give it a whole interval before repeating it.
        sentSinceTick_ = false;
        return {};
    }
    sentSinceTick_ = false;
    // The datagram is rebuilt from the current index, so an unanswered row is sent again with its
    // cells as they are now.
    return sendNext(table);
}

TransferStep TableUpload::onAnswer(const Bytes &datagram, bool fromModule,
                                   const CommandTable &table) {
    if (!running_)
        return Verdict(AnswerVerdict::NotRunning);
    if (datagram.size() != kUploadLength)
        return Verdict(AnswerVerdict::WrongLength);
    if (!fromModule) // rule 1
        return Verdict(AnswerVerdict::NotFromModule);
    if (!awaiting_) // rule 2
        return Verdict(AnswerVerdict::NotAwaited);

    const std::uint8_t code = datagram[8];
    const bool endOutstanding = IsEndFrame(outstanding_);
    // Rule 3: an acknowledgement only for a row frame, a confirmation only for the end frame.
    if ((code == kAck && endOutstanding) || (code == kEndConfirmed && !endOutstanding) ||
        (code != kAck && code != kEndConfirmed))
        return Verdict(AnswerVerdict::Unknown);
    // Rule 3: an echo must be that of the frame outstanding.
    const auto echo = EchoPart(datagram);
    const auto sent = EchoPart(outstanding_);
    // Example: a frame whose bytes 2-7 are 03 01 00 2C 00 01 accepts only that echo; once the
    // module has echoed, a zero echo is stale for it but still counts for the end frame.
    if (!AllZero(echo)) {
        if (echo != sent)
            return Verdict(AnswerVerdict::Stale);
        moduleEchoes_ = true;
    } else if (moduleEchoes_ && !AllZero(sent)) {
        return Verdict(AnswerVerdict::Stale);
    }

    // From here the answer counts, so a second answer to the same datagram gets NotAwaited.
    awaiting_ = false;
    if (code == kEndConfirmed) {
        stop();
        closing_ = false;
        // Stopped leaves the verdict at NotRunning, so Counted is set on the step afterwards.
        TransferStep step = Stopped(TransferEnd::Succeeded);
        step.verdict = AnswerVerdict::Counted;
        return step;
    }

    ++index_;
    TransferStep step;
    if (static_cast<std::size_t>(index_) >= table.size()) {
        closing_ = true;
        step.allRowsAcknowledged = table.size();
    }
    if (fastAllowed()) { // rule 5
        // sendNext builds a fresh step and does not set the count again once closing_ is already
        // true, so the count recorded above is carried over.
        const std::optional<std::size_t> acknowledged = step.allRowsAcknowledged;
        step = sendNext(table);
        if (acknowledged)
            step.allRowsAcknowledged = acknowledged;
        // Makes the next tick wait rather than repeat this datagram; when sendNext stopped the
        // upload nothing was sent and the flag stays false.
        sentSinceTick_ = !step.send.empty();
    }
    step.verdict = AnswerVerdict::Counted;
    return step;
}

// ---- Download -----------------------------------------------------------------------------------

TableDownload::Start TableDownload::start(int serialPort, std::string_view countText, Pace pace) {
    // Every check runs before any field changes, so a refused start leaves a running download as
    // it was; a negative count passes and finishes at the first tick.
    std::int32_t count = 0;
    try {
        count = TextToInt(countText);
    } catch (const ConversionError &) {
        return Start::CountNotANumber;
    }
    if (count > static_cast<std::int32_t>(kMaxTransferRows))
        return Start::TooManyRows;
    running_ = true;
    index_ = 0;
    count_ = count;
    startCount_ = count;
    portSelector_ = PortSelectorOf(serialPort);
    pace_ = pace;
    awaiting_ = false;
    sentSinceTick_ = false;
    moduleReturnsIndex_ = false;
    return Start::Started;
}

void TableDownload::stop() {
    running_ = false;
    awaiting_ = false;
}

TransferStep TableDownload::finish() {
    stop();
    return Stopped(TransferEnd::Succeeded);
}

TransferStep TableDownload::tick(std::string_view countText) {
    if (!running_)
        return {};
    try {
        // The count is reread at every tick; lowering it to the rows already received ends in
        // success, because that test comes before the too-many test.
        count_ = TextToInt(countText);
    } catch (const ConversionError &e) {
        stop();
        return Stopped(TransferEnd::TickFailed, e.what());
    }
    if (index_ >= count_)
        return finish();
    if (count_ > static_cast<std::int32_t>(kMaxTransferRows)) {
        stop();
        return Stopped(TransferEnd::TooManyRows, TooManyRowsToDownload(count_));
    }
    // Same skip as the upload: a request sent from onAnswer after the last tick is not repeated
    // yet.
    if (fastAllowed() && awaiting_ && sentSinceTick_) {
        sentSinceTick_ = false;
        return {};
    }
    sentSinceTick_ = false;
    TransferStep step;
    // index_ advances only in onAnswer, so an unanswered request is repeated with the same index.
    step.send = DownloadRequest(index_, portSelector_);
    awaiting_ = true; // rule 2
    return step;
}

TransferStep TableDownload::onAnswer(const Bytes &datagram, bool fromModule) {
    if (!running_)
        return Verdict(AnswerVerdict::NotRunning);
    if (datagram.size() != kReplyLength)
        return Verdict(AnswerVerdict::WrongLength);
    if (!fromModule) // rule 1
        return Verdict(AnswerVerdict::NotFromModule);
    if (!awaiting_) // rule 2
        return Verdict(AnswerVerdict::NotAwaited);
    // Rule 4: a module that has returned the index asked for always does; another is stale.
    if (datagram[2] == Low8(index_))
        moduleReturnsIndex_ = true;
    else if (moduleReturnsIndex_)
        return Verdict(AnswerVerdict::Stale);

    awaiting_ = false;
    ++index_;
    TransferStep step;
    // The length was checked as 12 above, so row is always set here; the caller appends it.
    step.row = RowFromDownloadReply(datagram);
    if (fastAllowed()) { // rule 5
        // In exact pace the end is reported by the next tick through finish(); in fast pace it is
        // reported here.
        if (index_ >= count_) {
            stop();
            step.end = TransferEnd::Succeeded;
        } else {
            step.send = DownloadRequest(index_, portSelector_);
            awaiting_ = true;
            sentSinceTick_ = true;
        }
    }
    step.verdict = AnswerVerdict::Counted;
    return step;
}

} // namespace tolvane
