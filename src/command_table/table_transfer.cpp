#include "command_table/table_transfer.h"

#include "protocol/ipv4_text.h"

#include <algorithm>
#include <array>

#include "protocol/module_params.h"
#include "problem/user_text.h"
#include "protocol/stored_number.h"

namespace tolvane {

namespace {

constexpr std::size_t kUploadLength = 13;
constexpr std::size_t kReplyLength = 12;
constexpr std::uint8_t kAck = 0x00;
constexpr std::uint8_t kEndConfirmed = 0xFF;

std::uint8_t Low8(std::int32_t v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}

// Bytes 2-7 of an upload frame or answer: the part a module may echo.
std::array<std::uint8_t, 6> EchoPart(const Bytes &b) {
    std::array<std::uint8_t, 6> part{};
    std::copy(b.begin() + 2, b.begin() + 8, part.begin());
    return part;
}

bool AllZero(const std::array<std::uint8_t, 6> &part) {
    return std::all_of(part.begin(), part.end(), [](std::uint8_t v) { return v == 0; });
}

bool IsEndFrame(const Bytes &frame) {
    return frame.size() == kUploadLength && frame[8] == 0xFF;
}

std::int32_t CellValue(const std::string &text, std::size_t position, const char *column) {
    try {
        return TextToInt(text);
    } catch (const Failure &e) {
        throw Failure(ProblemKind::InvalidInput, "第 " + std::to_string(position) +
                                                     " 行（从 0 数起）的" + column + "：" +
                                                     e.what());
    }
}

struct Cells {
    std::int32_t order, slave, reg;
};

Cells ConvertCells(const CommandRow &row, std::size_t position) {
    return {CellValue(row.order, position, "指令编号"),
            CellValue(row.slaveAddress, position, "从站地址"),
            CellValue(row.regAddress, position, "寄存器地址")};
}

// What each cell of a row frame holds: the order number and the slave address one byte each,
// the register address two (high byte first).
constexpr int kOrderBits = 8, kSlaveBits = 8, kRegisterBits = 16;

Bytes FrameOf(const Cells &c, const std::string &type, std::uint8_t portSelector) {
    const std::uint32_t reg = StoreInBits(c.reg, kRegisterBits).value;
    return {0x55,
            0xAA,
            static_cast<std::uint8_t>(StoreInBits(c.order, kOrderBits).value),
            static_cast<std::uint8_t>(StoreInBits(c.slave, kSlaveBits).value),
            static_cast<std::uint8_t>(reg >> 8),
            static_cast<std::uint8_t>(reg & 0xFF),
            0x00,
            static_cast<std::uint8_t>(type == kTypeReadWrite ? 0x01 : 0x00),
            0x00,
            0x00,
            portSelector,
            0x0D,
            0x0A};
}

std::string RefusedTypeText(std::int32_t index, std::uint8_t type) {
    static const char kHex[] = "0123456789ABCDEF";
    const std::string byte{kHex[type >> 4], kHex[type & 0x0F]};
    return "模块发来的第 " + std::to_string(index) + " 行（从 0 数起）的寄存器类型字节是 " + byte +
           "，既不是 00（只读）也不是 01（读写）：这一行无法按模块所存的样子保存，下载已停止。";
}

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

std::uint8_t PortSelectorOf(int serialPort) {
    return serialPort == 2 ? 3 : 2;
}

Bytes UploadFrame(const CommandRow &row, std::uint8_t portSelector) {
    const Cells c{TextToInt(row.order), TextToInt(row.slaveAddress), TextToInt(row.regAddress)};
    return FrameOf(c, row.regType, portSelector);
}

Bytes UploadEndFrame(std::size_t rowCount, std::uint8_t portSelector) {
    return {0x55,         0xAA, 0x00, 0x00, 0x00,
            0x00,         0x00, 0x00, 0xFF, static_cast<std::uint8_t>(rowCount & 0xFF),
            portSelector, 0x0D, 0x0A};
}

Bytes DownloadRequest(std::int32_t index, std::uint8_t portSelector) {
    return {0x55, 0xAA, Low8(index), portSelector, 0x0D, 0x0A};
}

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

std::optional<Problem> FindUnsendableCell(const CommandTable &table) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        try {
            ConvertCells(table[i], i);
        } catch (const Failure &e) {
            return e.problem();
        }
    }
    return std::nullopt;
}

std::vector<UnfitCell> UnfitCells(const CommandTable &table) {
    std::vector<UnfitCell> unfit;
    const auto check = [&](std::size_t row, NumberCell cell, const std::string &text, int bits) {
        std::int32_t value = 0;
        try {
            value = TextToInt(text);
        } catch (const Failure &) {
            return; // not a number: FindUnsendableCell says so
        }
        const StoredNumber stored = StoreInBits(value, bits);
        if (!stored.fits)
            unfit.push_back({row, cell, {text, std::to_string(stored.value), BitsRange(bits)}});
    };
    for (std::size_t i = 0; i < table.size(); ++i) {
        check(i, NumberCell::Order, table[i].order, kOrderBits);
        check(i, NumberCell::SlaveAddress, table[i].slaveAddress, kSlaveBits);
        check(i, NumberCell::RegisterAddress, table[i].regAddress, kRegisterBits);
    }
    return unfit;
}

std::string NumberCellCaption(NumberCell cell) {
    switch (cell) {
    case NumberCell::Order:
        return Tr("CommandTable", "指令编号");
    case NumberCell::SlaveAddress:
        return Tr("CommandTable", "从站地址");
    case NumberCell::RegisterAddress:
        break;
    }
    return Tr("CommandTable", "寄存器地址");
}

std::optional<Problem> FindOrderOutOfSequence(const CommandTable &table) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        bool inSequence = false;
        try {
            inSequence = TextToInt(table[i].order) == static_cast<std::int32_t>(i);
        } catch (const Failure &) {
        }
        if (!inSequence)
            return Problem{ProblemKind::InvalidInput,
                           "第 " + std::to_string(i) + " 行（从 0 数起）的指令编号是“" +
                               table[i].order + "”，应为 " + std::to_string(i) +
                               "：指令编号不是从 0 起按行连续的。"};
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

bool SentByModule(std::string_view senderAddress, const Ipv4Address &module) {
    const auto sender = Ipv4Address::FromText(senderAddress);
    return sender && *sender == module;
}

// ---- Matching and pacing ------------------------------------------------------------------------

namespace {

// A network's own duplicate of an answer comes right behind it.
constexpr Micros kQuietAfterAnswer{5'000};
// The fast pace never repeats sooner: below this a timer's granularity decides anyway.
constexpr Micros kShortestRepeat{1'000};

} // namespace

void TransferExchange::reset(Pace pace, Micros tick) {
    pace_ = pace;
    tick_ = tick;
    // A new transfer keeps its own time: its driver's clock may start again at 0.
    now_ = Micros{0};
    flight_ = {};
    previous_ = {};
    recent_.clear();
    quietAfterDrop_ = Micros{0};
    rtt_ = {};
    rules_[0] = {};
    rules_[1] = {};
}

void TransferExchange::advance(std::optional<Micros> now, bool isTick) {
    if (now)
        now_ = std::max(now_, *now);
    else if (isTick)
        now_ += tick_;
    std::erase_if(recent_, [this](const Sent &r) { return now_ - r.last > lateAnswerLifetime(); });
}

void TransferExchange::recordSend(const Bytes &datagram) {
    const bool repeat = awaiting() && datagram == flight_.datagram;
    if (repeat) {
        for (RuleState &r : rules_) {
            r.sendsInARow = r.rejectedThisSend ? r.sendsInARow + 1 : 0;
            r.rejectedThisSend = false;
        }
        flight_.sends.push_back(now_);
        return;
    }
    if (flight_.sent() > 0)
        recent_.push_back({flight_.datagram, flight_.sends.back()});
    previous_ = std::move(flight_);
    flight_ = Flight{datagram, {now_}, {}, false};
    for (RuleState &r : rules_) {
        r.rejectedThisSend = false;
        r.sendsInARow = 0;
    }
}

Micros TransferExchange::repeatAfter() const {
    if (pace_ == Pace::Fast && distinguishable()) {
        // Each repeat of one datagram waits twice as long as the one before, up to the tick: a
        // lost answer is repeated after the measured time-out, but a module that has stopped
        // answering gets the window's pace, not a repeat every few milliseconds.
        const Micros timeout = rtt_.timeout(kShortestRepeat, tick_);
        const Micros cap = std::max(timeout, tick_);
        Micros wait = timeout;
        for (int repeats = flight_.sent() - 1; repeats > 0 && wait < cap; --repeats)
            wait *= 2;
        return std::min(wait, cap);
    }
    // Ticks come at the tick pace only; the fast pace's own wake-ups must not repeat sooner.
    const Micros atLeast = pace_ == Pace::Fast ? tick_ : Micros{0};
    return rtt_.overdueAfter(atLeast, atLeast);
}

bool TransferExchange::repeatDue() const {
    return awaiting() && now_ - flight_.sends.back() >= repeatAfter();
}

Micros TransferExchange::lateAnswerLifetime() const {
    return std::max(Micros{1'000'000}, 4 * rtt_.slowest());
}

Micros TransferExchange::quietEnd() const {
    Micros at = flight_.answers.front() + kQuietAfterAnswer;
    // Repeated: its repeats' answers may still come. Counting them is no help, as a copy made
    // by the network looks the same; wait until the last send is overdue.
    if (flight_.sends.size() > 1) {
        // This datagram's first answer took at most this long: its repeats' answers too. After
        // sends lost one after another that is the time since the first, not the module's pace,
        // so the wait is bounded like any other.
        const Micros own = flight_.answers.front() - flight_.sends.front();
        const Micros wait = std::max(rtt_.slowest(), own);
        const Micros overdue = std::min(wait + wait / 4, RoundTrips::kLongestWait);
        at = std::max(at, flight_.sends.back() + std::max(overdue, kQuietAfterAnswer));
    }
    return at;
}

std::optional<Micros> TransferExchange::wakeAt() const {
    if (pace_ != Pace::Fast || flight_.sent() == 0)
        return std::nullopt;
    if (awaiting())
        return flight_.sends.back() + repeatAfter();
    if (distinguishable())
        return std::nullopt;
    Micros at = quietEnd();
    at = std::max(at, quietAfterDrop_);
    if (at <= now_)
        return std::nullopt;
    return at;
}

bool TransferExchange::mayMoveOn() const {
    if (flight_.sent() == 0)
        return true;
    if (!flight_.counted)
        return false;
    // A rule just dropped leaves answers owed to datagrams sent under it: wait them out too.
    return distinguishable() || (now_ >= quietEnd() && now_ >= quietAfterDrop_);
}

AnswerVerdict TransferExchange::screen(bool running, const Bytes &answer, std::size_t length,
                                       bool fromModule, std::optional<Micros> now) {
    if (!running)
        return AnswerVerdict::NotRunning;
    if (answer.size() != length)
        return AnswerVerdict::WrongLength;
    if (!fromModule) // rule 1
        return AnswerVerdict::NotFromModule;
    advance(now, false);
    return admit(); // rule 2
}

AnswerVerdict TransferExchange::check(Rule rule, bool matches, bool teaches, const Bytes &answer,
                                      TransferStep &step) {
    if (ruleActive(rule) && !matches)
        return reject(rule, answer, step);
    if (teaches)
        learn(rule);
    return AnswerVerdict::Counted;
}

AnswerVerdict TransferExchange::admit() {
    if (flight_.sent() == 0)
        return AnswerVerdict::NotAwaited;
    if (!flight_.counted)
        return AnswerVerdict::Counted;
    // Rule 2: the answers its repeats still owe are this datagram's.
    if (flight_.answers.size() < flight_.sends.size()) {
        flight_.answers.push_back(now_);
        if (flight_.answers.size() == flight_.sends.size())
            timeAnswers(flight_);
    }
    return AnswerVerdict::NotAwaited;
}

AnswerVerdict TransferExchange::reject(Rule rule, const Bytes &answer, TransferStep &step) {
    RuleState &r = state(rule);
    // Whether the answer is what the rule expects of `datagram`.
    const auto belongs = [&](const Bytes &datagram) {
        if (rule == Rule::Index)
            return datagram.size() > 2 && answer[2] == datagram[2];
        return datagram.size() > 8 &&
               std::equal(answer.begin() + 2, answer.begin() + 8, datagram.begin() + 2);
    };
    for (const Sent &earlier : recent_) {
        if (!belongs(earlier.datagram))
            continue;
        // A late answer to an earlier datagram: what the rule is for.
        if (earlier.datagram == previous_.datagram &&
            previous_.answers.size() < previous_.sends.size()) {
            previous_.answers.push_back(now_);
            if (previous_.answers.size() == previous_.sends.size())
                timeAnswers(previous_);
        }
        return AnswerVerdict::Stale;
    }
    if (r.sendsInARow >= 1) {
        r.dropped = true;
        // Answers to what was sent under the rule may still come, and nothing tells them apart
        // now: the next datagram waits until they are overdue.
        quietAfterDrop_ = now_ + lateAnswerLifetime();
        step.droppedRule = rule == Rule::Echo ? "回显" : "序号";
        return AnswerVerdict::Counted;
    }
    r.rejectedThisSend = true;
    return AnswerVerdict::Stale;
}

void TransferExchange::count() {
    flight_.counted = true;
    flight_.answers.push_back(now_);
    if (flight_.sends.size() == 1)
        rtt_.sample(now_ - flight_.sends.front());
    else // answering one of its sends at least this late: a lower bound of the slowest
        rtt_.slowSample(now_ - flight_.sends.back());
}

void TransferExchange::timeAnswers(const Flight &flight) {
    // Every send answered: pair them in order; the slowest pair bounds the peer's replies. Two
    // answers closer together than a network's duplicate may be one answer and its copy, the
    // answer to an earlier send being lost: pairing them would take the time between two sends
    // for the module's reply time, every later wait would grow by a quarter of it, and the next
    // such pair would measure that longer wait. Such a pairing proves nothing: no sample.
    for (std::size_t i = 1; i < flight.answers.size(); ++i)
        if (flight.answers[i] - flight.answers[i - 1] < kQuietAfterAnswer)
            return;
    Micros slowest{0};
    for (std::size_t i = 0; i < flight.sends.size(); ++i)
        slowest = std::max(slowest, flight.answers[i] - flight.sends[i]);
    rtt_.slowSample(slowest);
}

bool TransferExchange::ruleActive(Rule rule) const {
    return state(rule).learned && !state(rule).dropped;
}

void TransferExchange::learn(Rule rule) {
    if (!state(rule).dropped)
        state(rule).learned = true;
}

std::string TransferExchange::rulesInForce() const {
    std::string names;
    if (ruleActive(Rule::Echo))
        names = "回显";
    if (ruleActive(Rule::Index))
        names += names.empty() ? "序号" : "、序号";
    return names.empty() ? "无" : names;
}

// ---- Upload -------------------------------------------------------------------------------------

void TableUpload::start(int serialPort, Pace pace, Micros tickInterval) {
    running_ = true;
    closing_ = false;
    index_ = 0;
    portSelector_ = PortSelectorOf(serialPort);
    exchange_.reset(pace, tickInterval);
}

void TableUpload::stop() {
    running_ = false;
}

int TableUpload::repeatsOfOutstanding() const {
    return running_ && exchange_.awaiting() ? exchange_.sendsOfInFlight() - 1 : 0;
}

Bytes TableUpload::outstandingFor(const CommandTable &table, TransferStep &step) {
    const std::size_t count = table.size();
    const auto index = static_cast<std::size_t>(index_);
    // Rows added after the last acknowledgement are sent before the upload closes.
    if (closing_ && index < count)
        closing_ = false;
    // Rows deleted while the upload ran can leave the index past the end: close with the end
    // frame for the rows there are now, so the module holds exactly the current count.
    if (!closing_ && index >= count) {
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
    } catch (const Failure &e) {
        stop();
        return Stopped(TransferEnd::TickFailed, e.what());
    }
    exchange_.recordSend(step.send);
    step.sentBefore = exchange_.sendsOfInFlight() - 1;
    return step;
}

TransferStep TableUpload::tick(const CommandTable &table, std::optional<Micros> now) {
    if (!running_)
        return {};
    exchange_.advance(now, true);
    if (!exchange_.awaiting()) {
        if (!exchange_.mayMoveOn())
            return {};
        return sendNext(table);
    }
    // The table may have changed under the frame outstanding: what is due now goes at once.
    TransferStep probe;
    Bytes due;
    const bool wasClosing = closing_;
    try {
        due = outstandingFor(table, probe);
    } catch (const Failure &) {
        return sendNext(table); // stops with the cell's message
    }
    if (table.empty() || table.size() > kMaxTransferRows || due != exchange_.inFlight() ||
        exchange_.repeatDue()) {
        closing_ = wasClosing;
        return sendNext(table);
    }
    closing_ = wasClosing;
    return {};
}

TransferStep TableUpload::onAnswer(const Bytes &datagram, bool fromModule,
                                   const CommandTable &table, std::optional<Micros> now) {
    if (const AnswerVerdict v =
            exchange_.screen(running_, datagram, kUploadLength, fromModule, now);
        v != AnswerVerdict::Counted)
        return Verdict(v);

    const std::uint8_t code = datagram[8];
    const bool endOutstanding = IsEndFrame(exchange_.inFlight());
    // Rule 3: an acknowledgement only for a row frame, a confirmation only for the end frame.
    if ((code == kAck && endOutstanding) || (code == kEndConfirmed && !endOutstanding) ||
        (code != kAck && code != kEndConfirmed))
        return Verdict(AnswerVerdict::Unknown);
    TransferStep step;
    const auto echo = EchoPart(datagram);
    const auto sent = EchoPart(exchange_.inFlight());
    // An all-zero echo fits a frame echoed as zeros; only a real echo teaches the rule.
    const bool matches = AllZero(echo) ? AllZero(sent) : echo == sent;
    step.verdict = exchange_.check(TransferExchange::Rule::Echo, matches,
                                   !AllZero(echo) && echo == sent, datagram, step);
    if (step.verdict != AnswerVerdict::Counted)
        return step;
    exchange_.count();

    if (code == kEndConfirmed) {
        stop();
        closing_ = false;
        step.end = TransferEnd::Succeeded;
        step.verdict = AnswerVerdict::Counted;
        return step;
    }

    ++index_;
    if (static_cast<std::size_t>(index_) >= table.size()) {
        closing_ = true;
        step.allRowsAcknowledged = table.size();
    }
    if (exchange_.pace() == Pace::Fast && exchange_.mayMoveOn()) {
        TransferStep next = sendNext(table);
        next.allRowsAcknowledged = step.allRowsAcknowledged;
        next.droppedRule = step.droppedRule;
        step = std::move(next);
    }
    step.verdict = AnswerVerdict::Counted;
    return step;
}

// ---- Download -----------------------------------------------------------------------------------

TableDownload::Start TableDownload::start(int serialPort, std::string_view countText, Pace pace,
                                          Micros tickInterval) {
    std::int32_t count = 0;
    try {
        count = TextToInt(countText);
    } catch (const Failure &) {
        return Start::CountNotANumber;
    }
    if (count > static_cast<std::int32_t>(kMaxTransferRows))
        return Start::TooManyRows;
    running_ = true;
    index_ = 0;
    count_ = count;
    startCount_ = count;
    portSelector_ = PortSelectorOf(serialPort);
    exchange_.reset(pace, tickInterval);
    return Start::Started;
}

void TableDownload::stop() {
    running_ = false;
}

int TableDownload::repeatsOfOutstanding() const {
    return running_ && exchange_.awaiting() ? exchange_.sendsOfInFlight() - 1 : 0;
}

TransferStep TableDownload::request() {
    TransferStep step;
    step.send = DownloadRequest(index_, portSelector_);
    exchange_.recordSend(step.send);
    step.sentBefore = exchange_.sendsOfInFlight() - 1;
    return step;
}

TransferStep TableDownload::tick(std::string_view countText, std::optional<Micros> now) {
    if (!running_)
        return {};
    exchange_.advance(now, true);
    try {
        count_ = TextToInt(countText);
    } catch (const Failure &e) {
        stop();
        return Stopped(TransferEnd::TickFailed, e.what());
    }
    if (index_ >= count_) {
        stop();
        return Stopped(TransferEnd::Succeeded);
    }
    if (count_ > static_cast<std::int32_t>(kMaxTransferRows)) {
        stop();
        return Stopped(TransferEnd::TooManyRows, TooManyRowsToDownload(count_));
    }
    if (exchange_.awaiting())
        return exchange_.repeatDue() ? request() : TransferStep{};
    return exchange_.mayMoveOn() ? request() : TransferStep{};
}

TransferStep TableDownload::onAnswer(const Bytes &datagram, bool fromModule,
                                     std::optional<Micros> now) {
    if (const AnswerVerdict v = exchange_.screen(running_, datagram, kReplyLength, fromModule, now);
        v != AnswerVerdict::Counted)
        return Verdict(v);

    TransferStep step;
    const bool carriesIndex = datagram[2] == Low8(index_);
    step.verdict =
        exchange_.check(TransferExchange::Rule::Index, carriesIndex, carriesIndex, datagram, step);
    if (step.verdict != AnswerVerdict::Counted)
        return step;
    exchange_.count();

    // A table row has two types, and an upload sends anything but 读写 as 只读: a row of another
    // type would come back to the module changed. The download stops before taking it.
    if (const std::uint8_t type = datagram[7]; type != 0x00 && type != 0x01) {
        stop();
        step.end = TransferEnd::RowRefused;
        step.message = RefusedTypeText(index_, type);
        return step;
    }
    ++index_;
    step.row = RowFromDownloadReply(datagram);
    if (exchange_.pace() == Pace::Fast) {
        if (index_ >= count_) {
            stop();
            step.end = TransferEnd::Succeeded;
        } else if (exchange_.mayMoveOn()) {
            TransferStep next = request();
            step.send = std::move(next.send);
            step.sentBefore = next.sentBefore;
        }
    }
    step.verdict = AnswerVerdict::Counted;
    return step;
}

} // namespace tolvane
