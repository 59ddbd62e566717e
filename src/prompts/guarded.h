#pragma once
// The one wrapper for handlers of buttons, menus and timers: an error that escapes a handler is
// shown with its own text instead of unwinding through Qt's event loop.
#include <exception>

#include "prompts/prompts.h"

namespace tolvane {

template <class Handler> void Guarded(Prompts &prompts, Handler &&handler) {
    try {
        handler();
    } catch (const std::exception &e) {
        prompts.ErrorReport(QString::fromUtf8(e.what()));
    }
}

} // namespace tolvane
