#include "bootloader/iap_engine.h"

#include "bootloader/iap_options.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace tolvane::iap {

namespace {

constexpr int kWriteInterval = 200;
constexpr int kBootloaderWriteInterval = 400;
constexpr std::uint16_t kBootloaderBlockSize = 128;
constexpr std::uint16_t kBlockSizeAfterBootloaderWrite = 512;
constexpr std::uint32_t kBootloaderLimitKb = 20;
constexpr std::uint32_t kMaxBlocks = 0xFFFF; // block numbers are 16 bits
constexpr int kMarksPerRow = 66;
constexpr int kRestartWaitMs = 10;
constexpr std::int64_t kMinQuietMs = 100;
// Late answers alone drop the echo rule only after this long (or 4 slowest answers) without a
// stored block: long enough for a burst of them, short enough for any stall time-out.
constexpr std::int64_t kStaleEscapeMs = 2000;
constexpr int kBlockAckBytes = 8;
constexpr int kBlockReplyOverhead = 8;         // header and CRC around the block
constexpr int kBitsPerByte = 10;               // 8N1
constexpr std::size_t kBlockFrameOverhead = 9; // header, block number and CRC around a block
constexpr std::size_t kBlockRequestBytes = 8;
constexpr int kFirstTimeoutSlackMs = 20;

const char *const kChooseFile = "请选择程序文件!";
const char *const kFileError = "文件错误!";
const char *const kBootloaderTooLarge = "BL文件大小错误!";
const char *const kTooManyBlocks = "文件过大: 超过 65535 块, 请选择更大的块尺寸!";
const char *const kPortClosed = "请先打开串口!";
const char *const kNoPassword =
    "尚未设置上传密码, 请先用 \"tolvane-cli flash-password\" 设置密码后再读取。";

} // namespace

IapEngine::IapEngine(EngineHooks hooks, EngineOptions options)
    : hooks_(std::move(hooks)), options_(options) {
    if (!hooks_.loadImage || !hooks_.passwordIsSet || !hooks_.askPassword ||
        !hooks_.verifyPassword || !hooks_.openPort || !hooks_.portIsOpen)
        throw std::invalid_argument("IapEngine needs every hook");
}

std::int64_t IapEngine::now() const {
    if (hooks_.nowMs)
        return hooks_.nowMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool IapEngine::portClosed(Actions &out) const {
    if (hooks_.portIsOpen())
        return false;
    out.push_back(ShowMessage{kPortClosed});
    return true;
}

int IapEngine::answerLineMs(std::size_t answerBytes) const {
    if (baud_ == 0)
        return 0;
    return static_cast<int>((answerBytes * kBitsPerByte * 1000 + baud_ - 1) / baud_);
}

// ---- Timers, log and progress marks -----------------------------------------------------

void IapEngine::setTimer(Actions &out, TimerId id, bool enabled) {
    TimerState &t = timers_[Index(id)];
    if (t.enabled == enabled)
        return; // enabling a running timer does not restart it
    t.enabled = enabled;
    out.push_back(SetTimer{id, enabled, t.intervalMs});
}

void IapEngine::setInterval(Actions &out, TimerId id, int intervalMs) {
    TimerState &t = timers_[Index(id)];
    if (t.intervalMs == intervalMs)
        return;
    t.intervalMs = intervalMs;
    if (t.enabled)
        out.push_back(SetTimer{id, true, intervalMs});
}

void IapEngine::armTimer(Actions &out, TimerId id, int ms) {
    TimerState &t = timers_[Index(id)];
    t.enabled = true;
    out.push_back(SetTimer{id, true, std::max(ms, 1)});
}

void IapEngine::log(Actions &out, std::string text) {
    out.push_back(LogText::Line(std::move(text)));
}

void IapEngine::progressMark(Actions &out) {
    out.push_back(LogText::Append("*"));
    if (++progressMarks_ >= kMarksPerRow) {
        log(out, "");
        progressMarks_ = 0;
    }
}

// ---- Port --------------------------------------------------------------------------------

std::optional<std::string> IapEngine::openPortAt(const std::string &portText, std::uint32_t baud) {
    std::string port = Trimmed(portText);
    if (port.empty() || !hooks_.openPort(port, baud))
        return std::nullopt;
    baud_ = baud;
    return port;
}

Actions IapEngine::connect(const std::string &portText, std::optional<std::uint16_t> chosen) {
    Actions out;
    const std::optional<std::string> opened = openPortAt(portText, kConnectBaud);
    if (!opened)
        return out;
    const std::string &port = *opened;
    Actions pacing = applyReadPacing(chosen);
    out.insert(out.end(), pacing.begin(), pacing.end());
    log(out, ComPortLine(port, kConnectBaud));
    return out;
}

Actions IapEngine::disconnect() {
    bootloaderWrite_ = false;
    return {ClosePort{}};
}

Actions IapEngine::applyReadPacing(std::optional<std::uint16_t> chosen) {
    Actions out;
    if (const auto interval = ReadPacingInterval(chosen))
        setInterval(out, TimerId::Read, *interval);
    return out;
}

// ---- Write -------------------------------------------------------------------------------

Actions IapEngine::writeApp(const std::string &fileName, std::uint32_t startAddress,
                            std::uint16_t blockSize) {
    if (!IsOfferedBlockSize(blockSize))
        throw std::invalid_argument("block size " + std::to_string(blockSize) +
                                    " is not one of 64, 128, 256, 512, 1024");
    Actions out;
    if (Trimmed(fileName).empty()) {
        out.push_back(ShowMessage{kChooseFile});
        return out;
    }
    if (portClosed(out))
        return out;
    // From here a running write stops: its ticks send nothing until a new acknowledgement.
    write_.status = WriteStatus::BeforeWrite;

    Bytes file;
    try {
        file = hooks_.loadImage(fileName);
    } catch (const std::runtime_error &e) {
        // Reported like the refusals, so that WriteBL's port switch before it is not lost.
        out.push_back(ShowMessage{e.what()});
        return out;
    }
    if (file.empty()) {
        out.push_back(ShowMessage{kFileError});
        return out;
    }
    const std::size_t kb = (file.size() + 1023) / 1024; // whole KB, rounded up
    if (bootloaderWrite_ && kb > kBootloaderLimitKb) {
        out.push_back(ShowMessage{kBootloaderTooLarge});
        return out;
    }
    // More blocks than a 16-bit block number can count would end the write early while
    // reporting success; refuse instead.
    const std::size_t blocks = kb * 1024 / blockSize;
    if (blocks > kMaxBlocks) {
        out.push_back(ShowMessage{kTooManyBlocks});
        return out;
    }

    write_.imageFileSize = static_cast<std::int32_t>(kb * 1024);
    write_.image.assign(kb * 1024, 0xFF);
    std::copy(file.begin(), file.end(), write_.image.begin());
    const Bytes request =
        WriteModeRequest({startAddress, blockSize, static_cast<std::uint32_t>(blocks)});
    write_.blockSize = blockSize;
    write_.currBlock = 0;
    write_.totalBlock = static_cast<std::uint16_t>(blocks);

    log(out, ">>" + fileName);
    log(out, ">>File size :" + std::to_string(write_.imageFileSize / 1024) + "KB");
    out.push_back(SetProgressRange{0, write_.totalBlock - 1});
    out.push_back(SetProgressPosition{0});
    out.push_back(SendFrame{request});
    return out;
}

Actions IapEngine::writeBootloader(const std::string &portText, const std::string &fileName,
                                   std::uint32_t startAddress) {
    Actions out;
    const std::optional<std::string> opened = openPortAt(portText, kBootloaderBaud);
    if (!opened)
        return out;
    const std::string &port = *opened;
    bootloaderPort_ = port;
    setInterval(out, TimerId::Write, kBootloaderWriteInterval);
    out.push_back(SelectBlockSize{kBootloaderBlockSize});
    log(out, ComPortLine(port, kBootloaderBaud));
    bootloaderWrite_ = true;
    Actions write = writeApp(fileName, startAddress, kBootloaderBlockSize);
    out.insert(out.end(), write.begin(), write.end());
    return out;
}

void IapEngine::sendCurrentBlock(Actions &out) {
    const std::size_t offset = static_cast<std::size_t>(write_.currBlock) * write_.blockSize;
    out.push_back(
        SendFrame{BlockFrame(write_.currBlock, write_.image.data() + offset, write_.blockSize)});
    writeTiming_.sent(write_.currBlock, now());
    if (options_.fast)
        armTimer(out, TimerId::Write, writeRepeatWaitMs());
}

// Before a round trip is measured, fast mode assumes one that answers at once: twice the time
// the request and its answer take on the line, and a little for the bootloader. A slower one
// is found by its first answer; until then each repeat waits twice as long as the last, so it
// is not flooded.
int IapEngine::firstTimeoutMs(std::size_t requestBytes, std::size_t answerBytes) const {
    return 2 * (answerLineMs(requestBytes) + answerLineMs(answerBytes)) + kFirstTimeoutSlackMs;
}

int IapEngine::writeRepeatWaitMs() const {
    return writeTiming_.repeatWaitMs(
        answerLineMs(kBlockAckBytes), timers_[Index(TimerId::Write)].intervalMs,
        firstTimeoutMs(std::size_t{write_.blockSize} + kBlockFrameOverhead, kBlockAckBytes));
}

int IapEngine::readRepeatWaitMs() const {
    const std::size_t answer = std::size_t{read_.blockSize} + kBlockReplyOverhead;
    return readTiming_.repeatWaitMs(answerLineMs(answer), timers_[Index(TimerId::Read)].intervalMs,
                                    firstTimeoutMs(kBlockRequestBytes, answer));
}

bool IapEngine::repeatNow(Actions &out, TimerId id) {
    const ReplyTiming &timing = id == TimerId::Write ? writeTiming_ : readTiming_;
    if (!options_.fast)
        return timing.repeatDue(now(), timers_[Index(id)].intervalMs);
    const std::int64_t wait = id == TimerId::Write ? writeRepeatWaitMs() : readRepeatWaitMs();
    const std::int64_t left = timing.outstanding().lastSentMs + wait - now();
    if (left <= 0)
        return true;
    armTimer(out, id, static_cast<int>(left));
    return false;
}

void IapEngine::startBlockTransfer(Actions &out) {
    write_.status = WriteStatus::Writing;
    log(out, ">>Already in Write Mode,Waitting Command...");
    log(out, "");
    log(out, "");
    progressMarks_ = 0;
    writeTiming_.reset();
    out.push_back(ShowProgress{true});
    if (options_.fast && write_.currBlock < write_.totalBlock) {
        sendCurrentBlock(out);
    } else {
        setTimer(out, TimerId::Write, true);
    }
}

void IapEngine::blockConfirmed(Actions &out) {
    writeTiming_.answered(now());
    out.push_back(SetProgressPosition{write_.currBlock});
    ++write_.currBlock;
    if (write_.currBlock < write_.totalBlock) {
        progressMark(out);
        if (options_.fast)
            sendCurrentBlock(out);
        return;
    }
    setTimer(out, TimerId::Write, false);
    log(out, ">>下载完成,正在重启...");
    out.push_back(SendFrame{ResetCommand()});
    if (baud_ == kBootloaderBaud) {
        if (bootloaderPort_.empty())
            return;
        out.push_back(ReopenPort{bootloaderPort_, kConnectBaud});
        baud_ = kConnectBaud;
        setInterval(out, TimerId::Write, kWriteInterval);
        out.push_back(SelectBlockSize{kBlockSizeAfterBootloaderWrite});
        bootloaderWrite_ = false;
    }
    out.push_back(ShowProgress{false});
}

bool IapEngine::writeFinished() const {
    return write_.status == WriteStatus::Writing && write_.totalBlock > 0 &&
           write_.currBlock == write_.totalBlock;
}

// ---- Read-back ---------------------------------------------------------------------------

Actions IapEngine::read(std::uint32_t startAddress, std::uint16_t blockSize,
                        std::uint32_t programLengthKb) {
    if (!IsOfferedBlockSize(blockSize))
        throw std::invalid_argument("block size " + std::to_string(blockSize) +
                                    " is not one of 64, 128, 256, 512, 1024");
    Actions out;
    if (!hooks_.passwordIsSet()) {
        out.push_back(ShowMessage{kNoPassword});
        return out;
    }
    if (portClosed(out))
        return out;
    const Actions stopped = stopReadBack();
    out.insert(out.end(), stopped.begin(), stopped.end());
    const ModeRequest request{
        startAddress, blockSize,
        static_cast<std::uint32_t>(std::uint64_t{programLengthKb} * 1024 / blockSize)};
    requestedRead_ = request;
    out.push_back(SetProgressRange{0, static_cast<int>(request.blockCount)});
    out.push_back(SetProgressPosition{0});
    out.push_back(SendFrame{ReadModeRequest(request)});
    return out;
}

Actions IapEngine::stopReadBack() {
    Actions out;
    read_.status = ReadStatus::BeforeRead;
    read_.currBlock = 0;
    readTiming_.reset();
    setTimer(out, TimerId::Read, false);
    return out;
}

void IapEngine::startReadBack(Actions &out) {
    // Each read-mode request starts at most one read-back: a late or repeated acknowledgement
    // after the end (or after a wrong password) must not read the module all over again.
    if (!requestedRead_)
        return;
    const ModeRequest request = *requestedRead_;
    requestedRead_.reset();
    read_.blockSize = request.blockSize;
    read_.totalBlock = static_cast<std::uint16_t>(request.blockCount & 0xFFFF);
    read_.startAddress = request.startAddress;
    read_.status = ReadStatus::Reading;
    read_.imageSize = std::size_t{request.blockSize} * request.blockCount;
    read_.image.assign(read_.imageSize, 0x00);
    readTiming_.reset();
    headerRule_ = HeaderRule::Unknown;
    quietUntilMs_ = 0;
    pendingDuplicates_ = 0;
    rejecting_ = false;
    foreignPeriods_ = 0;
    log(out, ">>Already in Read Mode,Waitting Command...");
    log(out, "");
    log(out, "");
    progressMarks_ = 0;
    out.push_back(ShowProgress{true});
    setTimer(out, TimerId::Read, true);
    if (options_.fast)
        readerStep(out, false);
}

std::int64_t IapEngine::QuietMs() const {
    return std::max(kMinQuietMs, readTiming_.slowestMs());
}

void IapEngine::sendBlockRequest(Actions &out) {
    out.push_back(SendFrame{BlockRequest(read_.currBlock)});
    readTiming_.sent(read_.currBlock, now());
    if (options_.fast)
        armTimer(out, TimerId::Read, readRepeatWaitMs());
}

void IapEngine::readerStep(Actions &out, bool fromTick) {
    if (prompting_ || read_.status != ReadStatus::Reading || read_.totalBlock == 0)
        return;

    if (!passwordAccepted_) {
        setTimer(out, TimerId::Read, false);
        prompting_ = true;
        std::optional<std::string> entered;
        try {
            entered = hooks_.askPassword();
        } catch (...) {
            prompting_ = false;
            throw;
        }
        prompting_ = false;
        const bool accepted = entered && !entered->empty() && hooks_.verifyPassword(*entered);
        if (entered)
            std::fill(entered->begin(), entered->end(), '\0'); // not kept beyond this check
        if (read_.status != ReadStatus::Reading)
            return; // the read-back was given up while the prompt was open
        if (!accepted) {
            read_.status = ReadStatus::BeforeRead;
            log(out, ">>密码错误！");
            out.push_back(SendFrame{RebootCommand()});
            return;
        }
        passwordAccepted_ = true;
        setTimer(out, TimerId::Read, true);
    }

    if (read_.currBlock < read_.totalBlock) {
        if (readTiming_.waitingFor(read_.currBlock)) {
            // A repeat waits until the answer is overdue.
            if (fromTick && repeatNow(out, TimerId::Read))
                sendBlockRequest(out);
            return;
        }
        if (const std::int64_t t = now(); t < quietUntilMs_) {
            if (options_.fast)
                armTimer(out, TimerId::Read, static_cast<int>(quietUntilMs_ - t));
            return;
        }
        sendBlockRequest(out);
        return;
    }

    setTimer(out, TimerId::Read, false);
    Bytes image(read_.image.begin(),
                read_.image.begin() + static_cast<std::ptrdiff_t>(read_.imageSize));
    read_.status = ReadStatus::BeforeRead;
    read_.currBlock = 0;
    readTiming_.clearOutstanding();
    passwordAccepted_ = false;
    out.push_back(ShowProgress{false});
    log(out, ">>数据上传成功,正在重启...");
    out.push_back(SendFrame{RebootCommand()});
    out.push_back(SaveReadBack{std::move(image)});
}

void IapEngine::blockStored(Actions &out, const std::uint8_t *data, std::size_t size) {
    if (read_.currBlock >= read_.totalBlock)
        return; // beyond the last block
    const Bytes request = BlockRequest(read_.currBlock);
    const bool echoes = size >= 6 && std::equal(data, data + 6, request.begin());
    const Outstanding asked = readTiming_.outstanding();
    if (!readTiming_.waitingFor(read_.currBlock)) {
        // Nothing asked: the answer to a repeated request whose first answer was stored. A
        // bootloader that answers one request after the other may have more queued: the
        // quiet time starts again.
        if (headerRule_ == HeaderRule::NoEcho) {
            // While answers to the repeated request are still due, wait twice as long for
            // each: a loaded machine or line may hold one back.
            if (pendingDuplicates_ > 0)
                --pendingDuplicates_;
            quietUntilMs_ =
                std::max(quietUntilMs_, now() + QuietMs() * (pendingDuplicates_ > 0 ? 2 : 1));
        }
        log(out, ">>重复的块回复，已丢弃");
        progressMarks_ = 0;
        return;
    }
    if (headerRule_ == HeaderRule::Unknown)
        headerRule_ = echoes ? HeaderRule::Echo : HeaderRule::NoEcho;
    if (headerRule_ == HeaderRule::Echo && !echoes) {
        // A late answer to an earlier request carries that block's number and the data stored
        // for it; anything else shows that the header is no echo at all. Such replies drop the
        // rule after two tick periods; late answers alone only after kStaleRejectPeriods, so a
        // run of them cannot stall the read-back either.
        const auto named = EchoedBlockNumber(data, size);
        const bool stale =
            named && *named < read_.currBlock &&
            std::equal(data + 6, data + 6 + read_.blockSize,
                       read_.image.begin() +
                           static_cast<std::ptrdiff_t>(std::size_t{*named} * read_.blockSize));
        const std::int64_t t = now();
        if (!rejecting_) {
            rejecting_ = true;
            firstRejectMs_ = t;
        }
        if (!stale && (foreignPeriods_ == 0 || foreignTick_ != readTicks_)) {
            ++foreignPeriods_;
            foreignTick_ = readTicks_;
        }
        const std::int64_t staleLimitMs = std::max(kStaleEscapeMs, 4 * readTiming_.slowestMs());
        if (foreignPeriods_ < 2 && t - firstRejectMs_ < staleLimitMs) {
            log(out,
                ">>块回复的头部不是第 " + std::to_string(read_.currBlock) + " 块的请求，已丢弃");
            progressMarks_ = 0;
            return;
        }
        // The header only looked like an echo: from here replies are told apart by time.
        headerRule_ = HeaderRule::NoEcho;
        log(out, ">>块回复的头部不回显请求，改为按应答时间区分重复回复");
        progressMarks_ = 0;
    }
    const std::size_t offset = static_cast<std::size_t>(read_.currBlock) * read_.blockSize;
    std::copy(data + 6, data + 6 + read_.blockSize,
              read_.image.begin() + static_cast<std::ptrdiff_t>(offset));
    const std::int64_t t = now();
    readTiming_.answered(t);
    rejecting_ = false;
    foreignPeriods_ = 0;
    if (headerRule_ == HeaderRule::NoEcho && asked.sends > 1) {
        pendingDuplicates_ = asked.sends - 1;
        quietUntilMs_ =
            t + std::max(2 * QuietMs(), asked.lastSentMs - asked.firstSentMs + QuietMs());
    }
    ++read_.currBlock;
    out.push_back(SetProgressPosition{read_.currBlock});
    progressMark(out);
    if (options_.fast)
        readerStep(out, false);
}

// ---- Restart and Reset -------------------------------------------------------------------

Actions IapEngine::restart(const std::string &portText) {
    Actions out;
    const std::optional<std::string> opened = openPortAt(portText, kBootloaderBaud);
    if (!opened)
        return out;
    const std::string &port = *opened;
    log(out, ComPortLine(port, kBootloaderBaud));
    out.push_back(Wait{kRestartWaitMs});
    out.push_back(SendFrame{RebootCommand()});
    out.push_back(Wait{kRestartWaitMs});
    out.push_back(ReopenPort{port, kConnectBaud});
    baud_ = kConnectBaud;
    log(out, ComPortLine(port, kConnectBaud));
    return out;
}

Actions IapEngine::reset() {
    Actions out;
    if (portClosed(out))
        return out;
    out.push_back(SendFrame{ResetCommand()});
    return out;
}

// ---- Timers and received chunks -----------------------------------------------------------

Actions IapEngine::tick(TimerId id) {
    Actions out;
    // The password prompt holds back the reader alone; a write in progress keeps its pace.
    if (!timers_[Index(id)].enabled || (prompting_ && id == TimerId::Read))
        return out;
    if (id == TimerId::Write) {
        if (write_.status != WriteStatus::Writing || write_.currBlock >= write_.totalBlock)
            return out;
        // A new block goes out at the tick; a repeat as in readerStep.
        if (!writeTiming_.waitingFor(write_.currBlock) || repeatNow(out, TimerId::Write))
            sendCurrentBlock(out);
    } else {
        ++readTicks_;
        readerStep(out, true);
    }
    return out;
}

ReceiverState IapEngine::receiverState() const {
    return {read_.status, read_.blockSize, write_.status, write_.currBlock};
}

Actions IapEngine::onChunk(const std::uint8_t *data, std::size_t size) {
    Actions out;
    const ChunkOutcome outcome = cm1ReceiveData(receiverState(), data, size);
    switch (outcome.reply) {
    case Reply::ReadModeAck:
        startReadBack(out);
        break;
    case Reply::BlockReply:
        blockStored(out, data, size);
        break;
    case Reply::WriteModeAck:
        startBlockTransfer(out);
        break;
    case Reply::BlockAck:
        blockConfirmed(out);
        break;
    case Reply::None:
        break;
    }
    if (outcome.log)
        out.push_back(*outcome.log);
    return out;
}

std::size_t IapEngine::completeReplyAtEnd(const std::uint8_t *data, std::size_t size) const {
    const auto fits = [&](std::size_t n, auto &&recognise) {
        if (n > size)
            return false;
        const std::uint8_t *tail = data + size - n;
        if (n < size && !(tail[0] == 0x0D && tail[1] == 0x0A))
            return false;
        return recognise(tail, n);
    };
    if (read_.status == ReadStatus::Reading) {
        const std::size_t n = std::size_t{read_.blockSize} + 8;
        if (fits(n, [&](const std::uint8_t *t, std::size_t m) {
                return IsBlockReply(t, m, read_.blockSize);
            }))
            return n;
    }
    if (fits(8,
             [](const std::uint8_t *t, std::size_t m) { return BlockAckNumber(t, m).has_value(); }))
        return 8;
    if (fits(6, [](const std::uint8_t *t, std::size_t m) {
            return IsWriteModeAck(t, m) || IsReadModeAck(t, m);
        }))
        return 6;
    return 0;
}

} // namespace tolvane::iap
