#pragma once
// The one wrapper for handlers of buttons, menus and timers, and the one place where a window
// turns a Problem into a box: an error that escapes a handler is shown with its own text
// instead of unwinding through Qt's event loop.
#include <exception>

#include "problem/problem.h"
#include "prompts/prompts.h"

namespace tolvane {

// A required field left blank is a plain message, as the window always showed it; every other
// problem is the general error report.
inline void ShowProblem(Prompts &prompts, const Problem &problem) {
    const QString text = QString::fromStdString(problem.text);
    if (problem.kind == ProblemKind::Incomplete)
        prompts.PlainMessage(text);
    else
        prompts.ErrorReport(text);
}

template <class Handler> void Guarded(Prompts &prompts, Handler &&handler) {
    try {
        handler();
    } catch (const Failure &e) {
        ShowProblem(prompts, e.problem());
    } catch (const std::exception &e) {
        prompts.ErrorReport(QString::fromUtf8(e.what()));
    }
}

} // namespace tolvane
