#include "bootloader/iap_engine.h"

#include "bootloader/iap_limits.h"
#include "bootloader/iap_options.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace tolvane::iap {

namespace {

constexpr int kWriteInterval = 200;
constexpr int kBootloaderWriteInterval = 400;
constexpr std::uint16_t kBootloaderBlockSize = 128;
constexpr std::uint16_t kBlockSizeAfterBootloaderWrite = 512;
constexpr std::uint32_t kMaxBlocks = 0xFFFF; // block numbers are 16 bits
constexpr int kMarksPerRow = 66;
constexpr int kRestartWaitMs = 10;
constexpr std::int64_t kMinQuietMs = 100;
// The quiet time after each block when blocks are read again to compare: longer than a late
// copy of a reply takes on the lines seen (a repeat after a slow answer, an echoing line).
constexpr std::int64_t kCarefulQuietMs = 500;
// Late answers alone drop the echo rule only after this long (or 4 slowest answers) without a
// stored block: long enough for a burst of them, short enough for any stall time-out.
constexpr std::int64_t kStaleEscapeMs = 2000;
constexpr int kBlockAckBytes = 8;
constexpr int kBlockReplyOverhead = 8;         // header and CRC around the block
constexpr int kBitsPerByte = 10;               // 8N1
constexpr std::size_t kBlockFrameOverhead = 9; // header, block number and CRC around a block
constexpr std::size_t kBlockRequestBytes = 8;
constexpr int kFirstTimeoutSlackMs = 20;
// Added to a round trip's time on the line for the shortest fast-pace time-out.
constexpr int kRepeatMarginMs = 10;
// Write, then verify: time for the application to start after the reset, and for the
// bootloader after the Restart, before the next command goes to it.
constexpr int kVerifyBootWaitMs = 300;

const char *const kChooseFile = "请选择程序文件!";
const char *const kFileError = "文件错误!";
const char *const kBootloaderTooLarge = "BL文件大小错误!";
const char *const kTooManyBlocks = "文件过大: 超过 65535 块, 请选择更大的块尺寸!";
const char *const kPortClosed = "请先打开串口!";
const char *const kNoPassword =
    "尚未设置上传密码, 请先用 \"tolvane-cli flash-password\" 设置密码后再读取。";

} // namespace

IapEngine::IapEngine(EngineOptions options) : options_(options) {}

bool IapEngine::portClosed(Actions &out) const {
    if (portOpen_)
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

Actions IapEngine::openPortFor(const std::string &portText, std::uint32_t baud,
                               PendingOpen pending) {
    Actions out;
    std::string port = Trimmed(portText);
    if (port.empty())
        return out;
    pending.port = port;
    pending.baud = baud;
    pendingOpens_.push_back(std::move(pending));
    out.push_back(OpenPort{std::move(port), baud});
    return out;
}

void IapEngine::openPortInSequence(Actions &out, const std::string &port, std::uint32_t baud) {
    pendingOpens_.push_back(PendingOpen{PendingOpen::Then::Nothing, port, baud, {}, {}, 0});
    out.push_back(OpenPort{port, baud});
}

Actions IapEngine::portOpened(bool ok) {
    Actions out;
    if (pendingOpens_.empty())
        return out; // an answer nobody asked for
    PendingOpen pending = std::move(pendingOpens_.front());
    pendingOpens_.pop_front();
    if (!ok) {
        portOpen_ = false;     // the driver closed it before trying
        pendingOpens_.clear(); // the rest of the list was dropped
        return out;
    }
    portOpen_ = true;
    baud_ = pending.baud;
    port_ = pending.port;
    switch (pending.then) {
    case PendingOpen::Then::Nothing:
        break;
    case PendingOpen::Then::Connect: {
        Actions pacing = applyReadPacing(pending.chosenBlockSize);
        out.insert(out.end(), pacing.begin(), pacing.end());
        log(out, ComPortLine(pending.port, kConnectBaud));
        break;
    }
    case PendingOpen::Then::WriteBootloader: {
        bootloaderPort_ = pending.port;
        setInterval(out, TimerId::Write, kBootloaderWriteInterval);
        out.push_back(SelectBlockSize{kBootloaderBlockSize});
        log(out, ComPortLine(pending.port, kBootloaderBaud));
        bootloaderWrite_ = true;
        Actions write = writeApp(pending.image, pending.startAddress, kBootloaderBlockSize);
        out.insert(out.end(), write.begin(), write.end());
        break;
    }
    case PendingOpen::Then::Restart:
        rebootAndListen(out, pending.port);
        break;
    }
    return out;
}

Actions IapEngine::connect(const std::string &portText, std::optional<std::uint16_t> chosen) {
    PendingOpen pending;
    pending.then = PendingOpen::Then::Connect;
    pending.chosenBlockSize = chosen;
    return openPortFor(portText, kConnectBaud, std::move(pending));
}

Actions IapEngine::disconnect() {
    portOpen_ = false;
    bootloaderWrite_ = false;
    verifyStage_ = VerifyStage::None; // a verification does not open the port again
    return {ClosePort{}};
}

Actions IapEngine::applyReadPacing(std::optional<std::uint16_t> chosen) {
    Actions out;
    if (const auto interval = ReadPacingInterval(chosen))
        setInterval(out, TimerId::Read, *interval);
    return out;
}

// ---- Write -------------------------------------------------------------------------------

Actions IapEngine::writeApp(const ImageFile &image, std::uint32_t startAddress,
                            std::uint16_t blockSize, bool verify) {
    if (!IsOfferedBlockSize(blockSize))
        throw std::invalid_argument("block size " + std::to_string(blockSize) +
                                    " is not one of 64, 128, 256, 512, 1024");
    Actions out;
    const std::string &fileName = image.name;
    if (Trimmed(fileName).empty()) {
        out.push_back(ShowMessage{kChooseFile});
        return out;
    }
    if (portClosed(out))
        return out;
    // From here a running write stops: its ticks send nothing until a new acknowledgement.
    write_.status = WriteStatus::BeforeWrite;
    verifyAfterWrite_ = false;
    verifyStage_ = VerifyStage::None;
    writeRequested_ = false;

    if (!image.error.empty()) {
        // Reported like the refusals, so that WriteBL's port switch before it is not lost.
        out.push_back(ShowMessage{image.error});
        return out;
    }
    const Bytes &file = image.bytes;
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
    write_.startAddress = startAddress;
    verifyAfterWrite_ = verify && !bootloaderWrite_;

    log(out, ">>" + fileName);
    log(out, ">>File size :" + std::to_string(write_.imageFileSize / 1024) + "KB");
    out.push_back(SetProgressRange{0, write_.totalBlock - 1});
    out.push_back(SetProgressPosition{0});
    out.push_back(SendFrame{request});
    writeRequested_ = true;
    return out;
}

Actions IapEngine::writeBootloader(const std::string &portText, ImageFile image,
                                   std::uint32_t startAddress) {
    PendingOpen pending;
    pending.then = PendingOpen::Then::WriteBootloader;
    pending.image = std::move(image);
    pending.startAddress = startAddress;
    return openPortFor(portText, kBootloaderBaud, std::move(pending));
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

// The fast pace's shortest wait before a repeat: the request's and the answer's time on the
// line and a margin. A steady line measures a round trip with almost no variation, and a
// time-out of the round trip plus four times that fired at every few milliseconds of delay
// (a busy machine, the bootloader's poll): each needless repeat of a 1 KB block holds the line
// for another 90 ms, which made the same clean write take 5.9 s in one run and 8.4 s in the
// next.
int IapEngine::minRepeatWaitMs(std::size_t requestBytes, std::size_t answerBytes) const {
    return answerLineMs(requestBytes) + answerLineMs(answerBytes) + kRepeatMarginMs;
}

int IapEngine::writeRepeatWaitMs() const {
    const std::size_t request = std::size_t{write_.blockSize} + kBlockFrameOverhead;
    return writeTiming_.repeatWaitMs(minRepeatWaitMs(request, kBlockAckBytes),
                                     timers_[Index(TimerId::Write)].intervalMs,
                                     firstTimeoutMs(request, kBlockAckBytes));
}

int IapEngine::readRepeatWaitMs() const {
    const std::size_t answer = std::size_t{read_.blockSize} + kBlockReplyOverhead;
    return readTiming_.repeatWaitMs(minRepeatWaitMs(kBlockRequestBytes, answer),
                                    timers_[Index(TimerId::Read)].intervalMs,
                                    firstTimeoutMs(kBlockRequestBytes, answer));
}

bool IapEngine::repeatNow(Actions &out, TimerId id) {
    const ReplyTiming &timing = id == TimerId::Write ? writeTiming_ : readTiming_;
    if (!options_.fast)
        return timing.repeatDue(now(), timers_[Index(id)].intervalMs);
    const std::int64_t wait = id == TimerId::Write ? writeRepeatWaitMs() : readRepeatWaitMs();
    // Waiting from the last sending, or from the end of another answer that held the line:
    // repeating sooner would be answered after that one, one behind for the rest of the run.
    const Outstanding &o = timing.outstanding();
    const std::int64_t left = std::max(o.lastSentMs, o.lineHeldUntilMs) + wait - now();
    if (left <= 0)
        return true;
    armTimer(out, id, static_cast<int>(left));
    return false;
}

void IapEngine::startBlockTransfer(Actions &out) {
    writeRequested_ = false;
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
    const std::size_t request = std::size_t{write_.blockSize} + kBlockFrameOverhead;
    writeTiming_.answered(now(), answerLineMs(request) + answerLineMs(kBlockAckBytes));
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
        openPortInSequence(out, bootloaderPort_, kConnectBaud);
        baud_ = kConnectBaud;
        setInterval(out, TimerId::Write, kWriteInterval);
        out.push_back(SelectBlockSize{kBlockSizeAfterBootloaderWrite});
        bootloaderWrite_ = false;
    }
    out.push_back(ShowProgress{false});
    if (verifyAfterWrite_ && !port_.empty()) {
        verifyAfterWrite_ = false;
        log(out, ">>写入后校验: 重启模块, 读回 " + std::to_string(write_.imageFileSize / 1024) +
                     "KB 与映像比较...");
        verifyStage_ = VerifyStage::Restart;
        armTimer(out, TimerId::Read, kVerifyBootWaitMs);
    }
}

// The steps of Restart, then (at the next tick) the read request; as a user would by hand.
bool IapEngine::verifyStep(Actions &out) {
    switch (verifyStage_) {
    case VerifyStage::None:
        return false;
    case VerifyStage::Restart:
        verifyStage_ = VerifyStage::Request;
        openPortInSequence(out, port_, kBootloaderBaud);
        rebootAndListen(out, port_);
        armTimer(out, TimerId::Read, kVerifyBootWaitMs);
        return true;
    case VerifyStage::Request: {
        verifyStage_ = VerifyStage::None;
        setTimer(out, TimerId::Read, false);
        const ModeRequest request{write_.startAddress, write_.blockSize, write_.totalBlock};
        read_.status = ReadStatus::BeforeRead;
        requestedRead_ = request;
        requestedVerify_ = true;
        out.push_back(SetProgressRange{0, static_cast<int>(request.blockCount)});
        out.push_back(SetProgressPosition{0});
        out.push_back(SendFrame{ReadModeRequest(request)});
        return true;
    }
    }
    return false;
}

IapEngine::Awaiting IapEngine::awaiting() const {
    if (read_.status == ReadStatus::Reading)
        return Awaiting::ReadBlock;
    if (requestedRead_)
        return Awaiting::ReadMode;
    if (verifyStage_ != VerifyStage::None)
        return Awaiting::Restart;
    if (write_.status == WriteStatus::Writing && !writeFinished())
        return Awaiting::WriteBlock;
    if (writeRequested_)
        return Awaiting::WriteMode;
    return Awaiting::None;
}

bool IapEngine::verifyPending() const {
    return verifyAfterWrite_ || verifyStage_ != VerifyStage::None || requestedVerify_ ||
           (read_.status == ReadStatus::Reading && read_.verifyingWrite);
}

bool IapEngine::writeFinished() const {
    return write_.status == WriteStatus::Writing && write_.totalBlock > 0 &&
           write_.currBlock == write_.totalBlock;
}

// ---- Read-back ---------------------------------------------------------------------------

Actions IapEngine::read(std::uint32_t startAddress, std::uint16_t blockSize,
                        std::uint32_t programLengthKb, bool passwordIsSet) {
    if (!IsOfferedBlockSize(blockSize))
        throw std::invalid_argument("block size " + std::to_string(blockSize) +
                                    " is not one of 64, 128, 256, 512, 1024");
    Actions out;
    if (!passwordIsSet) {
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
    if (passwordAccepted_) {
        sendReadModeRequest(out, request);
        return out;
    }
    // The password comes before any frame: a wrong one must leave the module untouched, not
    // in read mode nor restarted.
    passwordFor_ = request;
    prompting_ = true;
    out.push_back(AskPassword{});
    return out;
}

void IapEngine::sendReadModeRequest(Actions &out, const ModeRequest &request) {
    requestedRead_ = request;
    requestedVerify_ = false;
    out.push_back(SetProgressRange{0, static_cast<int>(request.blockCount)});
    out.push_back(SetProgressPosition{0});
    out.push_back(SendFrame{ReadModeRequest(request)});
}

Actions IapEngine::stopReadBack() {
    Actions out;
    passwordFor_.reset();
    read_.status = ReadStatus::BeforeRead;
    read_.currBlock = 0;
    read_.position = 0;
    read_.pass = 0;
    verifyStage_ = VerifyStage::None;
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
    read_.currBlock = 0;
    read_.position = 0;
    read_.pass = 0;
    read_.passBlocks = read_.totalBlock;
    read_.verifyingWrite = requestedVerify_;
    requestedVerify_ = false;
    check_.start(read_.totalBlock, read_.blockSize);
    readTiming_.reset();
    headerRule_ = HeaderRule::Unknown;
    quietUntilMs_ = 0;
    pendingDuplicates_ = 0;
    rejecting_ = false;
    foreignPeriods_ = 0;
    firstEchoedBlock_.reset();
    echoConfirmed_ = false;
    justStored_.reset();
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
    justStored_.reset();
    if (options_.fast)
        armTimer(out, TimerId::Read, readRepeatWaitMs());
}

void IapEngine::readerStep(Actions &out, bool fromTick) {
    if (prompting_ || read_.status != ReadStatus::Reading || read_.totalBlock == 0)
        return;

    if (read_.position < read_.passBlocks) {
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
    // Without the echo, a late reply still due shows in a quiet time after the last block.
    if (const std::int64_t t = now(); t < quietUntilMs_) {
        if (options_.fast)
            armTimer(out, TimerId::Read, static_cast<int>(quietUntilMs_ - t));
        return;
    }
    endOfPass(out);
}

Actions IapEngine::passwordEntered(bool accepted, Micros now) {
    Actions out;
    if (!prompting_)
        return out;
    nowMs_ = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    prompting_ = false;
    const std::optional<ModeRequest> request = std::exchange(passwordFor_, std::nullopt);
    if (!request)
        return out; // the read was given up while the prompt was open
    if (!accepted) {
        out.push_back(LogText::ErrorLine(">>密码错误！"));
        return out; // nothing was sent, and nothing is
    }
    passwordAccepted_ = true;
    sendReadModeRequest(out, *request);
    return out;
}

void IapEngine::noteAmbiguity() {
    if (headerRule_ == HeaderRule::NoEcho)
        check_.noteAmbiguity();
}

void IapEngine::endOfPass(Actions &out) {
    switch (check_.endPass()) {
    case ReadBackCheck::Outcome::Done: {
        Bytes image = check_.image();
        image.resize(read_.imageSize, 0x00);
        readBackDone(out, std::move(image));
        return;
    }
    case ReadBackCheck::Outcome::Again:
        read_.pass = check_.pass();
        read_.position = 0;
        read_.passBlocks = check_.plan().size();
        read_.currBlock = check_.plan().front();
        readTiming_.clearOutstanding();
        log(out, ">>块回复不带块号, 读回中有重发或重复的回复: 重读 " +
                     std::to_string(read_.passBlocks) + " 块比对 (第 " +
                     std::to_string(read_.pass + 1) + " 遍)");
        log(out, "");
        progressMarks_ = 0;
        out.push_back(SetProgressRange{0, static_cast<int>(read_.passBlocks)});
        out.push_back(SetProgressPosition{0});
        // Late copies of the last pass's replies may still come, and the first block read
        // again may be the one that pass ended with: the careful quiet goes before it too.
        quietUntilMs_ = std::max(quietUntilMs_, now() + std::max(2 * QuietMs(), kCarefulQuietMs));
        if (options_.fast)
            readerStep(out, false);
        return;
    case ReadBackCheck::Outcome::Failed: {
        setTimer(out, TimerId::Read, false);
        read_.status = ReadStatus::BeforeRead;
        read_.currBlock = 0;
        read_.position = 0;
        readTiming_.clearOutstanding();
        passwordAccepted_ = false;
        const std::string text = "读回失败: 第 " + std::to_string(check_.firstUnsettled()) +
                                 " 块 (块尺寸 " + std::to_string(read_.blockSize) + " 字节) 在 " +
                                 std::to_string(ReadBackCheck::kMaxPasses) +
                                 " 遍读回中不一致 (块回复不带块号, 迟到的回复无法区分), 没有保存。";
        out.push_back(ShowProgress{false});
        out.push_back(LogText::ErrorLine(">>" + text));
        out.push_back(SendFrame{RebootCommand()});
        out.push_back(ReadBackFailed{text});
        return;
    }
    }
}

void IapEngine::readBackDone(Actions &out, Bytes image) {
    setTimer(out, TimerId::Read, false);
    read_.status = ReadStatus::BeforeRead;
    read_.currBlock = 0;
    read_.position = 0;
    readTiming_.clearOutstanding();
    passwordAccepted_ = false;
    out.push_back(ShowProgress{false});
    if (!read_.verifyingWrite) {
        // Success is told once the image is saved: the caller logs where, or that it was not.
        log(out, ">>读回完成,正在重启...");
        out.push_back(SendFrame{RebootCommand()});
        out.push_back(SaveReadBack{std::move(image)});
        return;
    }
    read_.verifyingWrite = false;
    WriteVerified result{true, 0, 0, 0, {}};
    const auto differ =
        std::mismatch(image.begin(), image.end(), write_.image.begin(), write_.image.end());
    if (differ.first != image.end() || differ.second != write_.image.end()) {
        const auto at = static_cast<std::uint32_t>(std::distance(image.begin(), differ.first));
        result = VerifyFailure(at);
    }
    if (result.equal) {
        log(out, ">>校验成功: 模块中的程序与写入的映像一致,正在重启...");
        out.push_back(SendFrame{RebootCommand()});
    } else {
        // No restart: the module would start the image that has just failed. In its
        // bootloader it takes the next write as it is.
        out.push_back(LogText::ErrorLine(">>" + result.text));
    }
    out.push_back(result);
}

WriteVerified IapEngine::VerifyFailure(std::uint32_t imageOffset) const {
    WriteVerified result;
    result.block = static_cast<std::uint16_t>(imageOffset / write_.blockSize);
    result.offset = imageOffset % write_.blockSize;
    result.address = write_.startAddress + imageOffset;
    char offset[16];
    char address[16];
    std::snprintf(offset, sizeof offset, "0x%X", result.offset);
    std::snprintf(address, sizeof address, "0x%08X", result.address);
    result.text = "校验失败: 第 " + std::to_string(result.block) + " 块 (块尺寸 " +
                  std::to_string(write_.blockSize) + " 字节, 块内偏移 " + offset + ", 闪存地址 " +
                  address + ") 与写入的映像不同。模块停在引导程序中, 请重新写入。";
    return result;
}

void IapEngine::blockStored(Actions &out, const std::uint8_t *data, std::size_t size) {
    const bool passDone = read_.position >= read_.passBlocks;
    if (passDone && headerRule_ != HeaderRule::NoEcho)
        return; // beyond the last block
    const Bytes request = BlockRequest(read_.currBlock);
    const bool echoes = size >= 6 && std::equal(data, data + 6, request.begin());
    const Outstanding asked = readTiming_.outstanding();
    if (passDone || !readTiming_.waitingFor(read_.currBlock)) {
        // Nothing asked: the answer to a repeated request whose first answer was stored. A
        // bootloader that answers one request after the other may have more queued: the
        // quiet time starts again.
        if (headerRule_ == HeaderRule::NoEcho) {
            // A reply nobody asked for: an earlier one stored may have been a late copy too.
            noteAmbiguity();
            if (justStored_ && ++unaskedBehind_ > 2 * justStoredSends_ - 1)
                check_.doubt(*justStored_);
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
    // A header naming another block is a late answer of a bootloader that echoes (one from
    // the read-back before, say), not a fixed header.
    if (headerRule_ == HeaderRule::Unknown)
        headerRule_ =
            echoes || EchoedBlockNumber(data, size) ? HeaderRule::Echo : HeaderRule::NoEcho;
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
        if (echoConfirmed_ || (foreignPeriods_ < 2 && t - firstRejectMs_ < staleLimitMs)) {
            readTiming_.lineHeld(t);
            log(out,
                ">>块回复的头部不是第 " + std::to_string(read_.currBlock) + " 块的请求，已丢弃");
            progressMarks_ = 0;
            return;
        }
        // The header only looked like an echo: from here replies are told apart by time.
        headerRule_ = HeaderRule::NoEcho;
        noteAmbiguity();
        log(out, ">>块回复的头部不回显请求，改为按应答时间区分重复回复");
        progressMarks_ = 0;
    }
    const std::size_t offset = static_cast<std::size_t>(read_.currBlock) * read_.blockSize;
    std::copy(data + 6, data + 6 + read_.blockSize,
              read_.image.begin() + static_cast<std::ptrdiff_t>(offset));
    check_.store(read_.position, data + 6);
    justStored_ = read_.currBlock;
    justStoredSends_ = asked.sends;
    unaskedBehind_ = 0;
    if (headerRule_ == HeaderRule::Echo && echoes) {
        if (!firstEchoedBlock_)
            firstEchoedBlock_ = read_.currBlock;
        else if (*firstEchoedBlock_ != read_.currBlock)
            echoConfirmed_ = true; // a fixed header can look like one block's request only
    }
    const std::int64_t t = now();
    readTiming_.answered(t, answerLineMs(kBlockRequestBytes) +
                                answerLineMs(std::size_t{read_.blockSize} + kBlockReplyOverhead));
    rejecting_ = false;
    foreignPeriods_ = 0;
    if (headerRule_ == HeaderRule::NoEcho && asked.sends > 1) {
        noteAmbiguity(); // which of the answers to its sendings this was is not known
        pendingDuplicates_ = asked.sends - 1;
        quietUntilMs_ =
            t + std::max(2 * QuietMs(), asked.lastSentMs - asked.firstSentMs + QuietMs());
    }
    ++read_.position;
    const bool last = read_.position >= read_.passBlocks;
    read_.currBlock = last ? read_.totalBlock : check_.plan()[read_.position];
    if (last && headerRule_ == HeaderRule::NoEcho)
        quietUntilMs_ = std::max(quietUntilMs_, t + QuietMs());
    // Reading again goes carefully: each reply is followed by a quiet time long enough for
    // late copies of it to come and be dropped, so that none takes the next block's place.
    if (read_.pass > 0)
        quietUntilMs_ = std::max(quietUntilMs_, t + std::max(2 * QuietMs(), kCarefulQuietMs));
    out.push_back(SetProgressPosition{static_cast<int>(read_.position)});
    progressMark(out);
    if (options_.fast)
        readerStep(out, false);
}

// ---- Restart and Reset -------------------------------------------------------------------

Actions IapEngine::restart(const std::string &portText) {
    PendingOpen pending;
    pending.then = PendingOpen::Then::Restart;
    return openPortFor(portText, kBootloaderBaud, std::move(pending));
}

void IapEngine::rebootAndListen(Actions &out, const std::string &port) {
    log(out, ComPortLine(port, kBootloaderBaud));
    out.push_back(Wait{kRestartWaitMs});
    out.push_back(SendFrame{RebootCommand()});
    out.push_back(Wait{kRestartWaitMs});
    openPortInSequence(out, port, kConnectBaud);
    baud_ = kConnectBaud;
    log(out, ComPortLine(port, kConnectBaud));
}

Actions IapEngine::reset() {
    Actions out;
    if (portClosed(out))
        return out;
    out.push_back(SendFrame{ResetCommand()});
    return out;
}

// ---- Timers and received chunks -----------------------------------------------------------

Actions IapEngine::tick(TimerId id, Micros now) {
    Actions out;
    nowMs_ = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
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
        if (!verifyStep(out))
            readerStep(out, true);
    }
    return out;
}

ReceiverState IapEngine::receiverState() const {
    return {read_.status, read_.blockSize, write_.status, write_.currBlock};
}

Actions IapEngine::onChunk(const std::uint8_t *data, std::size_t size, Micros now) {
    Actions out;
    nowMs_ = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    // A chunk the receiver takes as a whole is one piece; otherwise each reply in it, and the
    // bytes before, between and behind, is a piece of its own, as if it had come alone. Each
    // piece sees the state the one before left.
    std::size_t at = 0;
    do {
        const std::uint8_t *rest = data + at;
        const std::size_t left = size - at;
        std::size_t piece = left;
        if (ClassifyChunk(receiverState(), rest, left).reply == Reply::None)
            if (const auto reply = FindReply(receiverState(), rest, left))
                piece = reply->offset > 0 ? reply->offset : reply->size;
        onPiece(out, rest, piece);
        at += piece;
    } while (at < size);
    return out;
}

void IapEngine::onPiece(Actions &out, const std::uint8_t *data, std::size_t size) {
    const ChunkOutcome outcome = ClassifyChunk(receiverState(), data, size);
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
        spoiledAnswer(out, data, size);
        break;
    }
    if (outcome.log)
        out.push_back(*outcome.log);
}

// Fast mode: the answer to the block's last sending came damaged, so no answer to it will come;
// waiting out the time-out would only hold the line.
void IapEngine::spoiledAnswer(Actions &out, const std::uint8_t *data, std::size_t size) {
    if (!options_.fast || write_.status != WriteStatus::Writing ||
        write_.currBlock >= write_.totalBlock || !writeTiming_.waitingFor(write_.currBlock) ||
        !IsSpoiledBlockAck(data, size))
        return;
    const std::size_t request = std::size_t{write_.blockSize} + kBlockFrameOverhead;
    // Sooner than half the block's time on the line after its last sending, it answered an
    // earlier one (milliseconds are whole: the full line time may read a millisecond short).
    if (now() - writeTiming_.outstanding().lastSentMs < answerLineMs(request) / 2)
        return;
    const int lineMs = answerLineMs(request) + answerLineMs(kBlockAckBytes);
    // The bootloader did answer: its time counts as a round trip, and the block goes out anew.
    writeTiming_.answered(now(), lineMs);
    sendCurrentBlock(out);
}

} // namespace tolvane::iap
