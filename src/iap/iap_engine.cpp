/*
 * Runs in-application programming over a serial link as a state machine that does no port or timer
 * work itself: each call returns Actions (reopen port, send frame, set timer, log, progress, save
 * image) for the caller to carry out. A write goes from writeApp to a WriteModeAck seen by
 * onChunk, then startBlockTransfer, then one blockConfirmed per BlockAck, while the Write timer
 * resends the current block until it is acknowledged. A read goes from read to a ReadModeAck, then
 * startReadBack, then readerStep, which asks for the password once and requests each block;
 * blockStored fills the image until SaveReadBack. timers_ mirrors the caller's timers so that
 * redundant SetTimer actions are never emitted, and options_.fast sends the next frame at once
 * instead of waiting for a tick.
 */
#include "iap/iap_engine.h"

#include "iap/iap_options.h"

#include <algorithm>
#include <stdexcept>

namespace tolvane::iap {

namespace {

constexpr int kWriteInterval = 200;
constexpr int kBootloaderWriteInterval = 400;
constexpr std::uint16_t kBootloaderBlockSize = 128;
// After a write at bootloader baud completes, blockConfirmed selects this block size when it
// returns to the connect baud.
constexpr std::uint16_t kBlockSizeAfterBootloaderWrite = 512;
// writeApp refuses a bootloader image above this many whole KB, counted after rounding up.
constexpr std::uint32_t kBootloaderLimitKb = 20;
constexpr std::uint32_t kMaxBlocks = 0xFFFF; // block numbers are 16 bits
// progressMark ends the row of '*' marks after this many.
constexpr int kMarksPerRow = 66;
constexpr int kRestartWaitMs = 10;

const char *const kChooseFile = "请选择程序文件!";
const char *const kFileError = "文件错误!";
const char *const kBootloaderTooLarge = "BL文件大小错误!";
const char *const kTooManyBlocks = "文件过大: 超过 65535 块, 请选择更大的块尺寸!";
const char *const kNoPassword =
    "尚未设置上传密码, 请先用 \"tolvane-cli flash-password\" 设置密码后再读取。";

} // namespace

// All four hooks are checked here so that later calls can invoke them directly; a missing one
// throws before any state exists.
IapEngine::IapEngine(EngineHooks hooks, EngineOptions options)
    : hooks_(std::move(hooks)), options_(options) {
    if (!hooks_.loadImage || !hooks_.passwordIsSet || !hooks_.askPassword || !hooks_.verifyPassword)
        throw std::invalid_argument("IapEngine needs every hook");
}

// ---- Timers, log and progress marks -----------------------------------------------------

void IapEngine::setTimer(Actions &out, TimerId id, bool enabled) {
    // A SetTimer action is emitted only when the enabled state actually changes, so repeated
    // disables add nothing to out.
    TimerState &t = timers_[Index(id)];
    if (t.enabled == enabled)
        return; // enabling a running timer does not restart it
    t.enabled = enabled;
    out.push_back(SetTimer{id, enabled, t.intervalMs});
}

// Unlike setTimer, this always emits SetTimer, so the caller restarts the period and the next
// resend tick comes a full interval after the frame just sent.
void IapEngine::restartTimer(Actions &out, TimerId id) {
    TimerState &t = timers_[Index(id)];
    t.enabled = true;
    out.push_back(SetTimer{id, true, t.intervalMs});
}

void IapEngine::setInterval(Actions &out, TimerId id, int intervalMs) {
    TimerState &t = timers_[Index(id)];
    // A disabled timer gets no action now; its new interval goes out with the SetTimer that a
    // later setTimer or restartTimer emits.
    if (t.intervalMs == intervalMs)
        return;
    t.intervalMs = intervalMs;
    if (t.enabled)
        out.push_back(SetTimer{id, true, intervalMs});
}

void IapEngine::log(Actions &out, std::string text) {
    out.push_back(LogText::Line(std::move(text)));
}

void IapEngine::progressMark(Actions &out) {
    out.push_back(LogText::Append("*"));
    // With 66 marks per row, the 66th mark is followed by an empty Line, which starts a new row,
    // and the count restarts at 0.
    if (++progressMarks_ >= kMarksPerRow) {
        log(out, "");
        progressMarks_ = 0;
    }
}

// ---- Port --------------------------------------------------------------------------------

Actions IapEngine::connect(const std::string &portText, std::optional<std::uint16_t> chosen) {
    Actions out;
    const std::string port = Trimmed(portText);
    // A blank or all-space port text yields no actions and leaves baud_ unchanged.
    if (port.empty())
        return out;
    out.push_back(ReopenPort{port, kConnectBaud});
    baud_ = kConnectBaud;
    // When ReadPacingInterval gives no value for chosen, the Read interval stays as it was.
    Actions pacing = applyReadPacing(chosen);
    out.insert(out.end(), pacing.begin(), pacing.end());
    log(out, ComPortLine(port, kConnectBaud));
    return out;
}

Actions IapEngine::disconnect() {
    // Clearing this means a later writeApp is no longer held to the bootloader size limit.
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
    // The block size is checked first and throws; an empty file name only shows a message and
    // changes no state.
    if (Trimmed(fileName).empty()) {
        out.push_back(ShowMessage{kChooseFile});
        return out;
    }
    // From here a running write stops: its ticks send nothing until a new acknowledgement.
    write_.status = WriteStatus::BeforeWrite;

    Bytes file;
    try {
        // Only runtime_error is turned into a message; any other exception propagates with
        // write_.status already at BeforeWrite.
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
    // For example, 2 KB in 128-byte blocks gives 2048 / 128 = 16 blocks; every offered size
    // divides 1024, so the padded image splits into whole blocks.
    if (blocks > kMaxBlocks) {
        out.push_back(ShowMessage{kTooManyBlocks});
        return out;
    }

    write_.imageFileSize = static_cast<std::int32_t>(kb * 1024);
    // The image is padded to whole KB with 0xFF and the file is copied over its start, so the
    // bytes past the file's end go out as 0xFF.
    write_.image.assign(kb * 1024, 0xFF);
    std::copy(file.begin(), file.end(), write_.image.begin());
    const Bytes request =
        WriteModeRequest({startAddress, blockSize, static_cast<std::uint32_t>(blocks)});
    write_.blockSize = blockSize;
    write_.currBlock = 0;
    // The cast cannot truncate, since blocks was checked against 0xFFFF above, and blocks is at
    // least 1 because the file is not empty.
    write_.totalBlock = static_cast<std::uint16_t>(blocks);

    log(out, ">>" + fileName);
    log(out, ">>File size :" + std::to_string(write_.imageFileSize / 1024) + "KB");
    // The range ends at totalBlock - 1 because blockConfirmed sets the position to the confirmed
    // block's index before advancing.
    out.push_back(SetProgressRange{0, write_.totalBlock - 1});
    out.push_back(SetProgressPosition{0});
    // Only the write-mode request goes out here; the blocks follow after onChunk reports
    // WriteModeAck.
    out.push_back(SendFrame{request});
    return out;
}

Actions IapEngine::writeBootloader(const std::string &portText, const std::string &fileName,
                                   std::uint32_t startAddress) {
    Actions out;
    const std::string port = Trimmed(portText);
    if (port.empty())
        return out;
    // The port is recorded so that blockConfirmed can reopen it at kConnectBaud after the last
    // block.
    out.push_back(ReopenPort{port, kBootloaderBaud});
    baud_ = kBootloaderBaud;
    bootloaderPort_ = port;
    setInterval(out, TimerId::Write, kBootloaderWriteInterval);
    out.push_back(SelectBlockSize{kBootloaderBlockSize});
    log(out, ComPortLine(port, kBootloaderBaud));
    // This must be set before writeApp so that its kBootloaderLimitKb check applies.
    bootloaderWrite_ = true;
    Actions write = writeApp(fileName, startAddress, kBootloaderBlockSize);
    out.insert(out.end(), write.begin(), write.end());
    return out;
}

void IapEngine::sendCurrentBlock(Actions &out) {
    // For example, block 3 of 128 bytes starts at byte 384; every caller checks currBlock <
    // totalBlock first, so the frame lies inside the image.
    const std::size_t offset = static_cast<std::size_t>(write_.currBlock) * write_.blockSize;
    out.push_back(
        SendFrame{BlockFrame(write_.currBlock, write_.image.data() + offset, write_.blockSize)});
}

void IapEngine::startBlockTransfer(Actions &out) {
    write_.status = WriteStatus::Writing;
    log(out, ">>Already in Write Mode,Waitting Command...");
    log(out, "");
    log(out, "");
    progressMarks_ = 0;
    out.push_back(ShowProgress{true});
    // In fast mode the first block goes out now and the timer restarts to resend it; otherwise the
    // first Write tick sends it.
    if (options_.fast && write_.currBlock < write_.totalBlock) {
        sendCurrentBlock(out);
        restartTimer(out, TimerId::Write);
    } else {
        setTimer(out, TimerId::Write, true);
    }
}

void IapEngine::blockConfirmed(Actions &out) {
    // Each BlockAck confirms currBlock; for example, confirming block 15 of 16 sets position 15,
    // makes currBlock 16 and ends the write.
    out.push_back(SetProgressPosition{write_.currBlock});
    ++write_.currBlock;
    if (write_.currBlock < write_.totalBlock) {
        progressMark(out);
        if (options_.fast) {
            sendCurrentBlock(out);
            restartTimer(out, TimerId::Write);
        }
        return;
    }
    // After the last block, the Write timer stops and the module is reset; a bootloader-baud
    // session then returns to kConnectBaud with the regular interval and block size.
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
    // Status stays Writing after completion until the next writeApp; totalBlock > 0 keeps the
    // engine's starting state from counting as finished.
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
    // The password check comes before any state is touched, so a refusal leaves a running
    // read-back alone.
    if (!hooks_.passwordIsSet()) {
        out.push_back(ShowMessage{kNoPassword});
        return out;
    }
    // A read-back already in progress is abandoned: blocks restart at 0, the Read timer stops and
    // any outstanding request is forgotten.
    read_.status = ReadStatus::BeforeRead;
    read_.currBlock = 0;
    requestOutstanding_ = false;
    setTimer(out, TimerId::Read, false);
    const ModeRequest request{
        startAddress, blockSize,
        static_cast<std::uint32_t>(std::uint64_t{programLengthKb} * 1024 / blockSize)};
    requestedRead_ = request;
    out.push_back(SetProgressRange{0, static_cast<int>(request.blockCount)});
    out.push_back(SetProgressPosition{0});
    out.push_back(SendFrame{ReadModeRequest(request)});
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
    // Block numbers are 16 bits, so only the low 16 bits of the count are kept, while imageSize
    // uses the full count.
    read_.totalBlock = static_cast<std::uint16_t>(request.blockCount & 0xFFFF);
    read_.startAddress = request.startAddress;
    read_.status = ReadStatus::Reading;
    read_.imageSize = std::size_t{request.blockSize} * request.blockCount;
    read_.image.assign(read_.imageSize, 0x00);
    requestOutstanding_ = false;
    log(out, ">>Already in Read Mode,Waitting Command...");
    log(out, "");
    log(out, "");
    progressMarks_ = 0;
    out.push_back(ShowProgress{true});
    setTimer(out, TimerId::Read, true);
    if (options_.fast)
        readerStep(out);
}

void IapEngine::readerStep(Actions &out) {
    // A tick that arrives while a prompt is open re-enters here and is ignored, as are calls
    // outside Reading or with zero blocks.
    if (prompting_ || read_.status != ReadStatus::Reading || read_.totalBlock == 0)
        return;

    if (!passwordAccepted_) {
        // The Read timer stops during the prompt so that no block request goes out before the
        // password has been checked.
        setTimer(out, TimerId::Read, false);
        prompting_ = true;
        std::optional<std::string> entered;
        try {
            entered = hooks_.askPassword();
        } catch (...) {
            // prompting_ is cleared before rethrowing; otherwise every later tick and readerStep
            // would be ignored.
            prompting_ = false;
            throw;
        }
        prompting_ = false;
        // A cancelled (nullopt) or empty entry counts as refused without calling verifyPassword.
        const bool accepted = entered && !entered->empty() && hooks_.verifyPassword(*entered);
        if (entered)
            std::fill(entered->begin(), entered->end(), '\0'); // not kept beyond this check
        if (read_.status != ReadStatus::Reading)
            return; // the read-back was given up while the prompt was open
        if (!accepted) {
            // The read-back ends and the module reboots; requestedRead_ was already cleared, so a
            // late ReadModeAck starts nothing.
            read_.status = ReadStatus::BeforeRead;
            log(out, ">>密码错误！");
            out.push_back(SendFrame{RebootCommand()});
            return;
        }
        // Acceptance holds for the remaining blocks and is cleared only after a completed
        // read-back, so each read asks once.
        passwordAccepted_ = true;
        setTimer(out, TimerId::Read, true);
    }

    // A Read tick that fires while requestOutstanding_ is still set asks for the same block again;
    // blockStored keeps only one reply.
    if (read_.currBlock < read_.totalBlock) {
        out.push_back(SendFrame{BlockRequest(read_.currBlock)});
        requestOutstanding_ = true;
        if (options_.fast)
            restartTimer(out, TimerId::Read);
        return;
    }

    setTimer(out, TimerId::Read, false);
    // The image is handed over as a copy, and the state is reset so that the next read needs a new
    // request and password.
    Bytes image(read_.image.begin(),
                read_.image.begin() + static_cast<std::ptrdiff_t>(read_.imageSize));
    read_.status = ReadStatus::BeforeRead;
    read_.currBlock = 0;
    requestOutstanding_ = false;
    passwordAccepted_ = false;
    out.push_back(ShowProgress{false});
    log(out, ">>数据上传成功,正在重启...");
    out.push_back(SendFrame{RebootCommand()});
    out.push_back(SaveReadBack{std::move(image)});
}

void IapEngine::blockStored(Actions &out, const std::uint8_t *data, std::size_t size) {
    // One reply per request: a repeated request's second answer, or any reply nobody asked
    // for, must not be stored as the following block.
    if (!requestOutstanding_)
        return;
    // Where the reply echoes the request's header, its block number must be the one asked for.
    if (const auto echoed = EchoedBlockNumber(data, size); echoed && *echoed != read_.currBlock)
        return;
    // Guards the image: a reply after the last block is dropped.
    if (read_.currBlock >= read_.totalBlock)
        return;
    const std::size_t offset = static_cast<std::size_t>(read_.currBlock) * read_.blockSize;
    // The payload starts at byte 6 of the reply, and blockSize bytes are copied to currBlock *
    // blockSize in the image.
    std::copy(data + 6, data + 6 + read_.blockSize,
              read_.image.begin() + static_cast<std::ptrdiff_t>(offset));
    ++read_.currBlock;
    requestOutstanding_ = false;
    out.push_back(SetProgressPosition{read_.currBlock});
    progressMark(out);
    // In fast mode the next request goes out at once; otherwise the next Read tick sends it.
    if (options_.fast)
        readerStep(out);
}

// ---- Restart and Reset -------------------------------------------------------------------

Actions IapEngine::restart(const std::string &portText) {
    Actions out;
    const std::string port = Trimmed(portText);
    if (port.empty())
        return out;
    // The module is rebooted at bootloader baud and the port returns to kConnectBaud; baud_
    // follows each switch so that blockConfirmed sees the rate in force.
    out.push_back(ReopenPort{port, kBootloaderBaud});
    baud_ = kBootloaderBaud;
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
    return {SendFrame{ResetCommand()}};
}

// ---- Timers and received chunks -----------------------------------------------------------

Actions IapEngine::tick(TimerId id) {
    Actions out;
    // Ticks for a timer the engine holds disabled, and any tick while a password prompt is open,
    // produce nothing.
    if (!timers_[Index(id)].enabled || prompting_)
        return out;
    if (id == TimerId::Write) {
        // Write ticks resend the current block until its BlockAck arrives; outside Writing they
        // send nothing.
        if (write_.status == WriteStatus::Writing && write_.currBlock < write_.totalBlock)
            sendCurrentBlock(out);
    } else {
        readerStep(out);
    }
    return out;
}

ReceiverState IapEngine::receiverState() const {
    // This state lets cm1ReceiveData read a chunk by the current read and write status, read block
    // size and write block number.
    return {read_.status, read_.blockSize, write_.status, write_.currBlock};
}

Actions IapEngine::onChunk(const std::uint8_t *data, std::size_t size) {
    Actions out;
    // The state actions for the reply come first; any log line from the parser is appended after
    // them.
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

// Returns the length of a complete reply that ends the buffer, or 0; when the buffer is longer
// than a candidate length n, the n-byte tail must itself begin with 0x0D 0x0A.
std::size_t IapEngine::completeReplyAtEnd(const std::uint8_t *data, std::size_t size) const {
    const auto fits = [&](std::size_t n, auto &&recognise) {
        if (n > size)
            return false;
        const std::uint8_t *tail = data + size - n;
        if (n < size && !(tail[0] == 0x0D && tail[1] == 0x0A))
            return false;
        return recognise(tail, n);
    };
    // Longer candidates are tried first, so when several lengths match, the longest wins; for
    // example, a 256-byte block reply is 264 bytes.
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
