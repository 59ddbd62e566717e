#pragma once
// Ctrl-C (SIGINT) and SIGTERM during a long command: instead of ending the program where it
// stands, they call `stop` from the event loop, so the command can end its work in order (a
// backup puts the modules it has read in place with their plan and names the others). One at a
// time; the previous handlers come back when it goes.
#include <QObject>
#include <functional>
#include <memory>
#include <signal.h>

class QSocketNotifier;

namespace tolvane::cli {

class StopSignals : public QObject {
  public:
    explicit StopSignals(std::function<void()> stop);
    ~StopSignals() override;

    // Whether a signal has come.
    bool caught() const { return caught_; }

  private:
    std::function<void()> stop_;
    std::unique_ptr<QSocketNotifier> notifier_;
    struct sigaction oldInt_ {
    }, oldTerm_{};
    bool owner_ = false; // of the pipe: the first of two at once
    bool installed_ = false;
    bool caught_ = false;
};

} // namespace tolvane::cli
