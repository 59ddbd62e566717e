/*
 * Serves the simulated bootloader on a line: Run polls the line and a stop descriptor, hands
 * incoming bytes to OnBytes and sends due output through SendDue. OnBytes feeds the Bootloader,
 * records each recognised frame and schedules each output at a time built from an 8N1 byte time,
 * text gaps, reply delay and drawn line faults. rxFree_ and txFree_ track when receiving and
 * sending are next free. Start must succeed before Run, since it opens the events file and the
 * line and sets the clocks.
 */
#include "bootsim_server.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <unistd.h>

namespace tolvane::bootsim {

namespace {

// A partial frame older than this is noise (a real bootloader times out its receiver).
constexpr auto kPartialFrameTimeout = std::chrono::milliseconds(500);
// 8N1: start bit, eight data bits, stop bit.
constexpr int kBitsPerByte = 10;

bool WriteFile(const std::string &path, const Bytes &bytes) {
    // Writing to a .part file first and renaming it over `path` keeps readers of `path` from
    // seeing a half-written image.
    const std::string temp = path + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out)
            return false;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

} // namespace

BootsimServer::BootsimServer(const BootsimOptions &options)
    : options_(options), bootloader_(options.chatter), faults_(options.faults) {
    bootloader_.SetReplyHeader(options.replyHeader);
    if (options.badCell)
        bootloader_.SetBadCell(*options.badCell);
}

BootsimServer::~BootsimServer() {
    if (events_ && events_ != stderr)
        std::fclose(events_);
}

bool BootsimServer::Start(std::string &error) {
    if (!options_.loadPath.empty()) {
        std::ifstream in(options_.loadPath, std::ios::binary);
        // A file that cannot be opened leaves the stream failed without eof, which is reported as
        // unreadable.
        const Bytes image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            error = "cannot read " + options_.loadPath;
            return false;
        }
        if (!bootloader_.Load(options_.loadAddress, image)) {
            error = options_.loadPath + " does not fit into the simulated flash";
            return false;
        }
    }
    events_ = stderr;
    if (!options_.eventsPath.empty()) {
        events_ = std::fopen(options_.eventsPath.c_str(), "w");
        if (!events_) {
            error = "cannot write " + options_.eventsPath + ": " + std::strerror(errno);
            return false;
        }
    }
    if (!line_.Open(error))
        return false;
    start_ = rxFree_ = txFree_ = lastByte_ = Clock::now();
    return true;
}

void BootsimServer::Record(const char *format, ...) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
    std::fprintf(events_, "%lld ", static_cast<long long>(ms));
    va_list args;
    va_start(args, format);
    std::vfprintf(events_, format, args);
    va_end(args);
    std::fputc('\n', events_);
    std::fflush(events_);
}

BootsimServer::Clock::duration BootsimServer::ByteTime(int baud) const {
    if (!options_.lineTime || baud <= 0)
        return Clock::duration::zero();
    // For example, 115200 baud gives 10 000 000 000 / 115200 = 86 805 ns per byte. With line time
    // off or an unknown rate the byte time is zero, and everything is scheduled at once.
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::nanoseconds(kBitsPerByte * 1'000'000'000LL / baud));
}

void BootsimServer::Schedule(Clock::time_point at, Bytes bytes) {
    outgoing_.emplace(at, std::move(bytes));
}

void BootsimServer::OnBytes(const std::uint8_t *data, std::size_t size) {
    const auto now = Clock::now();
    // The rate the client has set right now is the rate these bytes travelled at.
    const int baud = line_.Baud();
    const auto byteTime = ByteTime(baud);
    // The bytes finish arriving no earlier than the end of earlier bytes. A 16-byte request at
    // 9600 baud, about 1.04 ms per byte, counts as complete about 16.7 ms after now or after
    // rxFree_, whichever is later.
    const auto received = std::max(now, rxFree_) + byteTime * static_cast<long>(size);
    rxFree_ = received;
    lastByte_ = now;

    std::vector<FrameEvent> events;
    std::vector<Output> outputs = bootloader_.Feed(data, size, events);
    for (const FrameEvent &e : events) {
        if (e.kind == "write-mode" || e.kind == "read-mode")
            Record("frame %s baud=%d address=0x%08X block=%u count=%u", e.kind.c_str(), baud,
                   e.address, e.blockSize, e.count);
        else if (e.kind == "block" || e.kind == "block-request")
            Record("frame %s baud=%d number=%u", e.kind.c_str(), baud, e.number);
        else
            Record("frame %s baud=%d", e.kind.c_str(), baud);
    }

    // Silence removes text and replies, but the bootloader has still taken the frames, so flash
    // and the event record keep changing.
    if (silent_) {
        outputs.clear();
        Record("silent");
    }
    const auto gap = std::chrono::duration_cast<Clock::duration>(options_.textGap);
    for (Output &o : outputs) {
        const bool text = o.kind == Output::Text;
        // A gap separates text from whatever comes before or after it, and nothing starts before
        // the request has fully arrived.
        auto begin =
            std::max(received, txFree_ + ((text || lastWasText_) ? gap : Clock::duration{}));
        lastWasText_ = text;
        if (text) {
            txFree_ = begin + byteTime * static_cast<long>(o.bytes.size());
            Schedule(txFree_, std::move(o.bytes));
            continue;
        }
        begin += options_.replyDelay;
        const unsigned index = replyIndex_++;
        // Mode acknowledgements skip faults_.next() unless --fault-mode-acks is given, so they use
        // up no fault draws; replyIndex_ still counts them.
        const LineFault fault = o.modeAck && !options_.faultModeAcks ? LineFault{} : faults_.next();
        if (fault.drop) {
            txFree_ = std::max(txFree_, begin); // the time it took was spent all the same
            Record("fault drop reply=%u", index);
            continue;
        }
        begin += fault.delay;
        if (fault.delay.count() > 0)
            Record("fault delay reply=%u ms=%lld", index,
                   static_cast<long long>(fault.delay.count()));
        if (fault.corrupt) {
            // The middle byte is changed before the trailer is appended, so the change always
            // falls inside the frame itself: a 10-byte frame gets byte 5 XORed with 0x5A.
            o.bytes[o.bytes.size() / 2] ^= 0x5A;
            Record("fault corrupt reply=%u", index);
        }
        o.bytes.insert(o.bytes.end(), options_.trailer.begin(), options_.trailer.end());
        // whole is the end time as if unsplit; a late duplicate is timed from it even when the
        // first copy is split.
        const auto whole = begin + byteTime * static_cast<long>(o.bytes.size());
        if (fault.split && o.bytes.size() > 1) {
            const std::size_t half = o.bytes.size() / 2;
            const auto first = begin + byteTime * static_cast<long>(half);
            Schedule(first, Bytes(o.bytes.begin(), o.bytes.begin() + static_cast<long>(half)));
            // The second half follows the first after a text gap, and txFree_ moves to its end so
            // that later replies queue behind it.
            txFree_ = first + gap + byteTime * static_cast<long>(o.bytes.size() - half);
            Schedule(txFree_, Bytes(o.bytes.begin() + static_cast<long>(half), o.bytes.end()));
            Record("fault split reply=%u", index);
        } else {
            txFree_ = whole;
            Schedule(txFree_, o.bytes);
        }
        if (fault.duplicate && fault.duplicateAfter.count() > 0) {
            // A late copy: a repeat after a slow answer, or a line that echoes.
            Schedule(whole + fault.duplicateAfter, std::move(o.bytes));
            // txFree_ is not moved, so later replies are not held back by the late copy.
            Record("fault duplicate reply=%u after=%lld", index,
                   static_cast<long long>(fault.duplicateAfter.count()));
        } else if (fault.duplicate) {
            txFree_ = txFree_ + gap + byteTime * static_cast<long>(o.bytes.size());
            Schedule(txFree_, std::move(o.bytes));
            Record("fault duplicate reply=%u", index);
        }
    }
    // This is checked after this call's outputs were scheduled, so the acknowledgement of the last
    // block is still sent before silence starts.
    if (bootloader_.TakeWriteCompleted()) {
        Record("write-complete");
        silent_ = silent_ || options_.silentAfterWrite;
        if (!options_.imageOut.empty()) {
            if (WriteFile(options_.imageOut, bootloader_.WrittenImage()))
                Record("image-written %s", options_.imageOut.c_str());
            else
                Record("image-not-written %s", options_.imageOut.c_str());
        }
    }
}

void BootsimServer::SendDue() {
    const auto now = Clock::now();
    while (!outgoing_.empty() && outgoing_.begin()->first <= now) {
        const Bytes &bytes = outgoing_.begin()->second;
        std::size_t done = 0;
        while (done < bytes.size()) {
            // A short write is continued from where it stopped. A write that fails or writes
            // nothing ends the loop, and the rest of this entry is lost.
            const ssize_t n = ::write(line_.master(), bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        if (done < bytes.size())
            Record("overflow lost=%zu", bytes.size() - done);
        // Entries are removed even when only partly sent, so a failed write is not retried.
        outgoing_.erase(outgoing_.begin());
    }
}

void BootsimServer::Run(int stopFd) {
    pollfd fds[2] = {{line_.master(), POLLIN, 0}, {stopFd, POLLIN, 0}};
    for (;;) {
        int timeoutMs = -1;
        const auto now = Clock::now();
        if (!outgoing_.empty()) {
            // The timeout runs until the next scheduled send, rounded up to whole milliseconds so
            // that poll does not wake before it is due; -1 waits for input alone.
            const auto wait = outgoing_.begin()->first - now;
            timeoutMs = static_cast<int>(
                std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
        }
        if (bootloader_.HasPartialFrame()) {
            // While a partial frame is held, poll also wakes once 500 ms have passed since the
            // last byte, whichever comes first.
            const auto wait = lastByte_ + kPartialFrameTimeout - now;
            const int ms = static_cast<int>(
                std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
            timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
        }
        const int ready = ::poll(fds, 2, timeoutMs);
        if (ready < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            std::uint8_t buffer[4096];
            const ssize_t n = ::read(line_.master(), buffer, sizeof buffer);
            if (n > 0)
                OnBytes(buffer, static_cast<std::size_t>(n));
        }
        // This is checked after reading, so bytes that just arrived have already reset lastByte_
        // before the age is measured.
        if (bootloader_.HasPartialFrame() && Clock::now() - lastByte_ >= kPartialFrameTimeout) {
            bootloader_.DropPartialFrame();
            Record("partial-frame-dropped");
        }
        SendDue();
    }
}

} // namespace tolvane::bootsim
