#pragma once
// The one shape of an error in this code: a Problem says which class of failure it is and, in
// the user's words, what failed and how to fix it. Checks and readers throw it as a Failure or
// return it (std::optional<Problem>, ProblemOr<T>); the front ends turn it into an exit code
// (src/cli/cli_runner.cpp) or a box (src/prompts/guarded.h), each in one place.
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace tolvane {

// The class of a failure: as much as a front end needs to choose an exit code or a box.
enum class ProblemKind {
    InvalidInput, // a text, argument or file's content is not valid (a number, an address, a CSV)
    Incomplete,   // something required is missing: a blank required field, no layout for a version
    NotFound,     // the module asked for did not answer the search
    NoAnswer,     // the peer stopped answering within the time allowed
    FileFailed,   // a file (parameters, table, trace, settings) could not be read or written
    DeviceFailed, // a serial port or a UDP socket could not be opened, bound or written
    Failed,       // anything else that stops the work: refused by the peer, cancelled by the user
};

struct Problem {
    ProblemKind kind = ProblemKind::Failed;
    std::string text; // UTF-8, for the user; may be empty only where nothing is to be said

    bool operator==(const Problem &) const = default;
};

// The one exception type of our own code; what() is the problem's text.
class Failure : public std::runtime_error {
  public:
    explicit Failure(Problem problem)
        : std::runtime_error(problem.text), problem_(std::move(problem)) {}
    Failure(ProblemKind kind, std::string text) : Failure(Problem{kind, std::move(text)}) {}
    const Problem &problem() const { return problem_; }
    ProblemKind kind() const { return problem_.kind; }

  private:
    Problem problem_;
};

// A value or the Problem why there is none.
template <class T> class ProblemOr {
  public:
    ProblemOr(T value) : state_(std::move(value)) {}
    ProblemOr(Problem problem) : state_(std::move(problem)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T &operator*() { return std::get<0>(state_); }
    const T &operator*() const { return std::get<0>(state_); }
    T *operator->() { return &std::get<0>(state_); }
    const T *operator->() const { return &std::get<0>(state_); }
    const Problem &problem() const { return std::get<1>(state_); }

  private:
    std::variant<T, Problem> state_;
};

} // namespace tolvane
