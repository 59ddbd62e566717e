#pragma once
// Drives an IapEngine the way its caller does, and keeps what it was asked to do.
#include "bootloader/iap_engine.h"

#include <deque>
#include <map>
#include <stdexcept>

namespace iaptest {

using namespace tolvane::iap;

inline Bytes Literal(std::initializer_list<std::uint8_t> bytes) {
    return Bytes(bytes);
}

struct Harness {
    std::map<std::string, Bytes> files;
    bool passwordSet = true;
    std::string storedPassword = "k7m2p9";
    std::deque<std::optional<std::string>> answers; // next answers of the prompt
    int prompts = 0;
    // openFails makes every open fail.
    bool openFails = false;
    std::vector<std::pair<std::string, std::uint32_t>> opened; // each open asked for
    std::int64_t clockMs = 0;                                  // virtual time, moved by the test

    Harness(EngineOptions options = {}) : engine(options) {}

    // The image file as a caller reads it from `files`.
    ImageFile Image(const std::string &name) const {
        auto it = files.find(name);
        if (it == files.end())
            return ImageFile{name, {}, "cannot open " + name};
        return ImageFile{name, it->second, {}};
    }
    // The port open at 115200 as after Connect, with nothing recorded.
    void OpenPortQuietly() {
        (void)engine.connect("COM3", std::nullopt);
        (void)engine.portOpened(true);
    }
    // Read with the harness's password setting.
    Actions Read(std::uint32_t address, std::uint16_t blockSize, std::uint32_t kb) {
        return engine.read(address, blockSize, kb, passwordSet);
    }

    IapEngine engine;
    LogLines log;
    std::vector<Bytes> sent; // every frame, in order
    std::vector<Action> all; // every action, in order

    Micros Now() const { return Micros{clockMs * 1000}; }
    // The next answer of the password prompt.
    std::optional<std::string> Answer() {
        ++prompts;
        if (answers.empty())
            return std::nullopt;
        auto a = answers.front();
        answers.pop_front();
        return a;
    }

    // Performs the actions: frames are kept, log text goes to the log, OpenPort and AskPassword
    // are answered at once: in `last` their answers' actions follow them, as a driver's would.
    // A failed open drops the rest of its list.
    const Actions &Apply(const Actions &actions) {
        Actions flat;
        Perform(actions, flat);
        last = std::move(flat);
        return last;
    }
    void Perform(const Actions &actions, Actions &flat) {
        for (const Action &a : actions) {
            all.push_back(a);
            if (std::holds_alternative<AskPassword>(a)) {
                const std::optional<std::string> entered = Answer();
                Perform(engine.passwordEntered(entered && *entered == storedPassword, Now()), flat);
                continue;
            }
            flat.push_back(a);
            if (const auto *o = std::get_if<OpenPort>(&a)) {
                opened.emplace_back(o->portName, o->baud);
                Perform(engine.portOpened(!openFails), flat);
                if (openFails)
                    return;
                continue;
            }
            if (const auto *f = std::get_if<SendFrame>(&a))
                sent.push_back(f->frame);
            if (const auto *t = std::get_if<LogText>(&a))
                log.add(*t);
        }
    }
    // A tick comes one interval after the last, unless the test sets the time itself.
    const Actions &Tick(TimerId id) {
        if (tickAdvancesClock)
            clockMs += engine.timer(id).intervalMs;
        return Apply(engine.tick(id, Now()));
    }
    bool tickAdvancesClock = true;
    const Actions &Chunk(const Bytes &b) { return Apply(engine.onChunk(b, Now())); }

    Actions last;
};

} // namespace iaptest
