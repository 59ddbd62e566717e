#pragma once
// The firmware upgrade engine: writing an image to the module's serial bootloader (WriteAPP,
// WriteBL), reading it back behind the read-back password (Read), Restart and Reset.
//
// How it is driven: FirmwareSession (platform/firmware_session.h) owns the serial port and
// the two timers (TimerId::Write, TimerId::Read) and carries out the engine's actions with
// Perform() (iap_perform.h); the window and the command line present what it reports.
//  - Every engine call returns Actions, carried out in order. Two of them are questions the
//    driver answers at once, before the rest of the list: OpenPort with portOpened(ok) (a
//    failed open drops the rest of its list), AskPassword with passwordEntered(accepted).
//  - Buttons: connect(), disconnect(), writeApp(), writeBootloader(), read(), restart(),
//    reset(); the block-size list: applyReadPacing().
//  - Time: tick() and onChunk() take the time they happen (Micros, a steady clock); the engine
//    reads no clock of its own.
//  - Timers: start/stop them as SetTimer actions say; on each timeout call tick(id, now). A tick
//    of a timer the engine holds stopped does nothing, so a late timeout is harmless.
//  - Port: hand every received chunk to onChunk(). A chunk ends after 100 ms without a byte or
//    at 2048 bytes; the port may instead cut one as soon as FindReply(receiverState(), ...)
//    sees a whole reply in what has arrived (the bytes before it first, as a chunk of their
//    own). A chunk may hold replies with text around them: onChunk takes them apart.
//  - No hooks: the caller reads the image file (ImageFile), says whether a read-back password
//    is set (read()), checks the password the user enters against its store and tells the
//    engine the verdict, so the secret never enters the engine; the engine knows the port is
//    open from portOpened(), and closed from disconnect() or portLost().
//  - The read-back password: read() returns AskPassword before anything is sent; the caller
//    answers with passwordEntered(), and only a password accepted sends the read-mode request.
//    A wrong one sends nothing. Once accepted it holds until a read-back completes.
//  - Refusals: a ShowMessage from writeApp, writeBootloader, read or reset means the action
//    was refused and nothing was sent (empty file box, empty or unreadable file - the loader's
//    error text -, image too large, no password set, port closed).
//  - A port that cannot be opened changes nothing: connect, writeBootloader and restart return
//    OpenPort alone and do their work in portOpened(true), and writeApp, read and reset
//    refuse while it is closed, so a failed open never leaves a flag, a pace or a stopped
//    transfer behind. A block size outside 64..1024 is a
//    programming error (std::invalid_argument).
//
// A write: connect(port, blockSize) and portOpened(true); writeApp(image, kDefaultStartAddress,
// blockSize) sends the write-mode request; the write-mode acknowledgement starts the Write timer;
// each tick sends the current block until its acknowledgement arrives; the last one logs
// ">>下载完成,正在重启..." and sends the reset command (writeFinished() turns true). A read-back:
// read(address, blockSize, kb) sends the read-mode request; its acknowledgement starts the Read
// timer; each tick asks for the next block; the tick after the last block sends the reboot
// command and a SaveReadBack action. read() first asks for the password (AskPassword).
//
// Pace. New blocks and block requests go out at the ticks, one per tick. A repeat of an
// unanswered one waits until its answer is overdue by the slowest answer seen in this
// transfer, so a bootloader slower than the tick is not flooded with repeats that it would
// answer one by one. Fast mode (command line): the next block or block request goes out as
// soon as the previous one is answered, and an unanswered one is repeated after a time-out
// from the measured round trips (smoothed round trip + 4 x its variation, between the
// answer's line time and the tick, and never shorter than the slowest answer seen; the first
// variation is taken from the part of the round trip off the line); each further repeat of
// the same one waits twice as long, up to the tick. A block acknowledgement
// that arrives damaged sends the block again at once: no answer to that sending will come.
//
// Telling block replies apart. A block reply's first six bytes are not defined; the first
// reply of a read-back shows what this bootloader puts there:
//  - Echo: the request's header (with the block number). Replies for another block are
//    logged and dropped. Learned, not required: once replies have been rejected in two tick
//    periods with nothing stored that are no late answer to an earlier block (another block's
//    number with other data than stored for it), or for two seconds whatever they were, the
//    rule is dropped for the rest of the read-back and the reply counts (a bootloader whose
//    fixed header only looked like an echo of block 0's request). Once two blocks have come
//    back with their own request's header the bootloader plainly echoes: the rule then holds
//    however long late replies keep coming (a loaded machine answering a pile of repeats).
//  - No echo: a reply counts only while a request is outstanding. After a reply to a request
//    that went out more than once, the next request waits a quiet time (the slowest answer
//    seen, at least 100 ms; twice that, and at least the time between its first and last
//    sending plus that, while answers to its repeats are still due); a reply in it answered
//    a repeat and is logged and dropped, and the quiet time starts again (a bootloader
//    answering one request after the other may have more queued). A later one cannot be told
//    apart: so when anything ambiguous happened (a repeated request, a reply with nothing asked
//    or during a quiet time, also in a quiet time after the last block), the blocks are read
//    again and compared before anything is saved (ReadBackCheck; each pass of it begins, and
//    each of its replies is followed by, a quiet time long enough for late copies to come and
//    be dropped); blocks that keep differing
//    end the read-back with ReadBackFailed. With the echo in force this costs nothing.
//
// Write, then verify: writeApp(..., verify = true) follows the write's reset with what a user
// would do by hand - Restart, then at the next Read tick a read-back of the written size (no
// password: it saves nothing) - and ends with WriteVerified instead of SaveReadBack. A flash
// that differs is not restarted: the module stays in its bootloader for the next write.
// Block acknowledgements carry the block number, so stale ones are told apart on writes.
#include "bootloader/iap_actions.h"
#include "bootloader/iap_options.h"
#include "bootloader/iap_receiver.h"
#include "bootloader/read_back_check.h"
#include "bootloader/reply_timing.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace tolvane::iap {

// The image file a write sends, as the caller read it. A blank name is refused ("请选择程序文件!")
// before anything else is looked at; the caller need not read a file for it.
struct ImageFile {
    std::string name;  // as the user gave it; logged
    Bytes bytes;       // the whole file
    std::string error; // not empty: the file could not be read; shown, nothing sent
};

// The engine has no clock: the caller passes the time of each tick and chunk, from one steady
// clock (any origin), as the table engine takes it.
using Micros = std::chrono::microseconds;

// What the first block reply of a read-back showed about its header.
enum class HeaderRule { Unknown, Echo, NoEcho };

struct EngineOptions {
    bool fast = false;
};

// The write in progress (or last finished).
struct WriteRecord {
    std::uint16_t blockSize = 0;
    std::uint16_t totalBlock = 0;
    std::uint16_t currBlock = 0; // block being sent; equals totalBlock when all are confirmed
    WriteStatus status = WriteStatus::BeforeWrite;
    std::int32_t imageFileSize = 0; // padded to whole KB
    Bytes image;                    // the padded image
    std::uint32_t startAddress = 0;
};

// The read-back in progress.
struct ReadRecord {
    std::uint16_t blockSize = 0;
    std::uint16_t totalBlock = 0;
    std::uint16_t currBlock = 0; // block being asked for; totalBlock once a pass has all
    ReadStatus status = ReadStatus::BeforeRead;
    std::uint32_t startAddress = 0;
    std::size_t imageSize = 0;
    Bytes image;              // the last read of each block
    int pass = 0;             // 0: the read-back; from 1: blocks read again to compare
    std::size_t position = 0; // blocks of this pass stored so far
    std::size_t passBlocks = 0;
    bool verifyingWrite = false; // the read-back after a write with verification
};

struct TimerState {
    bool enabled = false;
    int intervalMs = 0;
};

class IapEngine {
  public:
    explicit IapEngine(EngineOptions options = {});

    // Opens the trimmed port text at 115200 baud; once open, applies the read pacing for the
    // chosen block size and logs the ">>COM PORT: " line. An empty port text does nothing.
    Actions connect(const std::string &portText, std::optional<std::uint16_t> chosenBlockSize);
    // The answer to OpenPort: whether the port opened. On success the button that asked for it
    // goes on; on failure the port is closed and nothing else has changed.
    Actions portOpened(bool ok);
    // The port went away while open (unplugged): later buttons refuse until it is opened again.
    void portLost() { portOpen_ = false; }
    bool portOpen() const { return portOpen_; }
    // Closes the port and clears the bootloader-write flag. Timers keep running.
    Actions disconnect();
    // The block-size list was closed on this entry (nullopt: none chosen).
    Actions applyReadPacing(std::optional<std::uint16_t> chosenBlockSize);

    // WriteAPP. blockSize must be an offered block size (std::invalid_argument otherwise).
    // verify: after the write's reset, Restart and compare a read-back with the image.
    Actions writeApp(const ImageFile &image, std::uint32_t startAddress, std::uint16_t blockSize,
                     bool verify = false);
    // WriteBL: opens the port again at 9600 baud, 128-byte blocks every 400 ms, at most 20 KB,
    // and back to 115200 baud after the last block.
    Actions writeBootloader(const std::string &portText, ImageFile image,
                            std::uint32_t startAddress);
    // The first step of Read: a running read-back stops, before Read takes its numbers from
    // the window (a text that is no number must not leave the old read-back running).
    Actions stopReadBack();
    // Read: asks for programLengthKb KB in blocks of blockSize (an offered block size).
    // Refused while no read-back password is set.
    Actions read(std::uint32_t startAddress, std::uint16_t blockSize, std::uint32_t programLengthKb,
                 bool passwordIsSet);
    // Restart: the reboot command at 9600 baud, then the port back at 115200 baud.
    Actions restart(const std::string &portText);
    // Reset: the reset command.
    Actions reset();

    // `now`: when the timeout or the chunk arrived.
    Actions tick(TimerId timer, Micros now);
    Actions onChunk(const std::uint8_t *data, std::size_t size, Micros now);
    Actions onChunk(const Bytes &chunk, Micros now) {
        return onChunk(chunk.data(), chunk.size(), now);
    }
    // The answer to AskPassword, at `now`: whether the entered text matched the stored
    // password (false also when cancelled or blank). An answer nobody asked for does nothing.
    Actions passwordEntered(bool accepted, Micros now);

    const WriteRecord &writeRecord() const { return write_; }
    const ReadRecord &readRecord() const { return read_; }
    ReceiverState receiverState() const;
    // All blocks of the last write confirmed (the reset command has been sent).
    bool writeFinished() const;
    // What a transfer in progress waits for; None when none runs (or it has ended).
    enum class Awaiting { None, WriteMode, WriteBlock, Restart, ReadMode, ReadBlock };
    Awaiting awaiting() const;
    // The write's verification has yet to end (with WriteVerified or ReadBackFailed).
    bool verifyPending() const;
    bool bootloaderWriteFlag() const { return bootloaderWrite_; }
    TimerState timer(TimerId id) const { return timers_[Index(id)]; }
    HeaderRule headerRule() const { return headerRule_; }
    const ReplyTiming &writeTiming() const { return writeTiming_; }
    const ReplyTiming &readTiming() const { return readTiming_; }
    std::uint32_t baud() const { return baud_; }

  private:
    static std::size_t Index(TimerId id) { return id == TimerId::Write ? 0 : 1; }
    void setTimer(Actions &out, TimerId id, bool enabled);
    void setInterval(Actions &out, TimerId id, int intervalMs);
    // Fast mode: the timer's next tick after `ms`; its interval stays the pace.
    void armTimer(Actions &out, TimerId id, int ms);
    // Milliseconds of the time passed to the tick or chunk being handled.
    std::int64_t now() const { return nowMs_; }
    bool portClosed(Actions &out) const;
    // What waits for the port to open; it goes on in portOpened(true).
    struct PendingOpen {
        enum class Then { Nothing, Connect, WriteBootloader, Restart } then = Then::Nothing;
        std::string port;
        std::uint32_t baud = 0;
        std::optional<std::uint16_t> chosenBlockSize; // Connect
        ImageFile image;                              // WriteBootloader
        std::uint32_t startAddress = 0;               // WriteBootloader
    };
    // Asks to open the named port (trimmed) at `baud` for `pending`; nothing when the name is
    // blank.
    Actions openPortFor(const std::string &portText, std::uint32_t baud, PendingOpen pending);
    // An OpenPort inside a sequence: the rest of the list is dropped if it fails.
    void openPortInSequence(Actions &out, const std::string &port, std::uint32_t baud);
    // Restart's steps on a port open at the bootloader's baud: the reboot command between two
    // waits, then the port again at the connect baud. Restart and the verify after a write.
    void rebootAndListen(Actions &out, const std::string &port);
    int answerLineMs(std::size_t answerBytes) const;
    std::int64_t QuietMs() const;
    int firstTimeoutMs(std::size_t requestBytes, std::size_t answerBytes) const;
    int minRepeatWaitMs(std::size_t requestBytes, std::size_t answerBytes) const;
    int writeRepeatWaitMs() const;
    int readRepeatWaitMs() const;
    // Whether the outstanding request of this timer's transfer is overdue and may go again; in
    // fast mode otherwise arms the timer for the moment it will be.
    bool repeatNow(Actions &out, TimerId id);
    void progressMark(Actions &out);
    static void log(Actions &out, std::string text);

    void sendCurrentBlock(Actions &out);
    void sendBlockRequest(Actions &out);
    void readerStep(Actions &out, bool fromTick);
    void startBlockTransfer(Actions &out);
    void blockConfirmed(Actions &out);
    void spoiledAnswer(Actions &out, const std::uint8_t *data, std::size_t size);
    // One reply, or the text around replies, of a received chunk.
    void onPiece(Actions &out, const std::uint8_t *data, std::size_t size);
    void startReadBack(Actions &out);
    void blockStored(Actions &out, const std::uint8_t *data, std::size_t size);
    // Under the no-echo rule: something happened that could put a late reply in a block's place.
    void noteAmbiguity();
    void endOfPass(Actions &out);
    void readBackDone(Actions &out, Bytes image);
    // Where the flash first differs from the written image, byte `imageOffset` of it.
    WriteVerified VerifyFailure(std::uint32_t imageOffset) const;
    void sendReadModeRequest(Actions &out, const ModeRequest &request);
    // The steps after a write with verification, one per Read tick; false when none is due.
    bool verifyStep(Actions &out);

    EngineOptions options_;
    bool portOpen_ = false;
    // One for each OpenPort returned and not yet answered, in order.
    std::deque<PendingOpen> pendingOpens_;
    std::int64_t nowMs_ = 0; // of the tick or chunk being handled
    WriteRecord write_;
    ReadRecord read_;
    // Parameters of the last read-mode request sent, until its acknowledgement starts the
    // read-back. Kept apart from the frames, so a reboot or reset sent meanwhile cannot
    // change the read-back.
    std::optional<ModeRequest> requestedRead_;
    bool requestedVerify_ = false; // the requested read-back verifies the last write
    bool verifyAfterWrite_ = false;
    bool writeRequested_ = false; // a write-mode request awaits its acknowledgement
    enum class VerifyStage { None, Restart, Request };
    VerifyStage verifyStage_ = VerifyStage::None; // what the next Read tick does for it
    ReadBackCheck check_;
    ReplyTiming writeTiming_;
    ReplyTiming readTiming_;
    HeaderRule headerRule_ = HeaderRule::Unknown;
    std::int64_t quietUntilMs_ = 0; // no block request before this (no-echo replies)
    int pendingDuplicates_ = 0;     // answers still due to the last repeated request
    std::uint64_t readTicks_ = 0;   // tick periods of the Read timer, to count rejections in
    // The first block stored with its request's header echoed; a second block stored so shows
    // that the bootloader echoes, and from then on a reply naming another block is a late one.
    std::optional<std::uint16_t> firstEchoedBlock_;
    bool echoConfirmed_ = false;
    // The block stored last while no request has gone out since, how often its request went
    // out, and the replies nobody asked for that came behind it. More of them than its
    // sendings and one copy of each can explain throw doubt on it: a pile of late copies is
    // arriving, and the stored reply may be one of them.
    std::optional<std::uint16_t> justStored_;
    int justStoredSends_ = 0;
    int unaskedBehind_ = 0;
    bool rejecting_ = false; // replies rejected since the last stored one
    std::int64_t firstRejectMs_ = 0;
    int foreignPeriods_ = 0; // rejections that were no late answer to an earlier block
    std::uint64_t foreignTick_ = 0;
    bool passwordAccepted_ = false;          // until the read-back completes or a wrong password
    bool prompting_ = false;                 // AskPassword awaits its answer
    std::optional<ModeRequest> passwordFor_; // the read the password prompt stands before
    bool bootloaderWrite_ = false;
    std::string bootloaderPort_; // the port WriteBL reopened, switched back to 115200 at the end
    std::string port_;           // the port last opened
    int progressMarks_ = 0;      // "*" on the current log row
    std::uint32_t baud_ = 0;     // of the last open; 0 before any
    TimerState timers_[2] = {{false, 200}, {false, 220}};
};

} // namespace tolvane::iap
