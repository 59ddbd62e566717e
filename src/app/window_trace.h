#pragma once
// TOLVANE_TRACE=FILE for the window: the UDP capture in FILE, the serial text beside it. The
// window creates both; each copy of the upgrade library it loads appends its serial frames to
// the text (it reads the same variable). Recorded for as long as this object lives.
#include <QString>

namespace tolvane {

class WindowTrace {
  public:
    // Starts the trace when the variable names a file. When a file cannot be written nothing
    // is recorded, the variable is removed (so the upgrade library records nothing either) and
    // warning() says why.
    WindowTrace();
    ~WindowTrace();
    WindowTrace(const WindowTrace &) = delete;
    WindowTrace &operator=(const WindowTrace &) = delete;

    // Empty, or the text to show: the window runs without a trace.
    const QString &warning() const { return warning_; }

  private:
    QString warning_;
};

} // namespace tolvane
