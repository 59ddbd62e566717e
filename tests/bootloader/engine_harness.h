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
    // The port as the openPort hook left it; openFails makes every open fail.
    bool portOpen = false;
    bool openFails = false;
    std::vector<std::pair<std::string, std::uint32_t>> opened; // each open asked for
    std::int64_t clockMs = 0;                                  // virtual time, moved by the test

    Harness(EngineOptions options = {}) : engine(Hooks(), options) {}

    EngineHooks Hooks() {
        EngineHooks h;
        h.loadImage = [this](const std::string &name) {
            auto it = files.find(name);
            if (it == files.end())
                throw std::runtime_error("cannot open " + name);
            return it->second;
        };
        h.passwordIsSet = [this] { return passwordSet; };
        h.verifyPassword = [this](const std::string &p) { return p == storedPassword; };
        h.openPort = [this](const std::string &name, std::uint32_t baud) {
            opened.emplace_back(name, baud);
            portOpen = !openFails;
            return portOpen;
        };
        h.portIsOpen = [this] { return portOpen; };
        return h;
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

    // Performs the actions: frames are kept, log text goes to the log, AskPassword is answered
    // at once: in `last` its answer's actions stand in its place, as a modal prompt's would.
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
                Perform(engine.passwordEntered(Answer(), Now()), flat);
                continue;
            }
            flat.push_back(a);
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
