#pragma once
// What the upgrade log is given: whole lines, or text continuing the current line.
#include <string>
#include <vector>

namespace tolvane::iap {

struct LogText {
    enum class Placement {
        NewLine,   // added as a line of its own (an empty text gives an empty line)
        EndOfLine, // inserted at the end of the log, continuing the current line ("." and "*")
    };
    Placement placement = Placement::NewLine;
    std::string text;   // UTF-8
    bool error = false; // a failure the user must not overlook: shown in the log's error style

    static LogText Line(std::string t) { return {Placement::NewLine, std::move(t)}; }
    static LogText Append(std::string t) { return {Placement::EndOfLine, std::move(t)}; }
    static LogText ErrorLine(std::string t) { return {Placement::NewLine, std::move(t), true}; }
    bool operator==(const LogText &) const = default;
};

// The log as lines of text, built from LogText entries the way a memo shows them: a new line
// starts a row, appended text extends the last row (or starts the first).
class LogLines {
  public:
    void add(const LogText &entry);
    const std::vector<std::string> &lines() const { return lines_; }

  private:
    std::vector<std::string> lines_;
};

} // namespace tolvane::iap
