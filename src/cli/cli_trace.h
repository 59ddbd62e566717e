#pragma once
// --trace FILE: everything one command exchanges, UDP as a capture in FILE and serial as text
// beside it (FILE.serial.txt), recorded for as long as this object lives.
#include <QString>

namespace tolvane::cli {

class CliTrace {
  public:
    // Creates both files before anything is sent; throws a Failure with the reason when
    // either cannot be written.
    explicit CliTrace(const QString &file);
    ~CliTrace();
    CliTrace(const CliTrace &) = delete;
    CliTrace &operator=(const CliTrace &) = delete;
};

} // namespace tolvane::cli
