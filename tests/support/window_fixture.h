/*
 * Opens the configuration window with scripted prompts, keeps a plain pointer to those prompts for
 * assertions, and looks up the window's widgets by object name; call open() before w() or prompts.
 */
#pragma once
// The configuration window with scripted prompts, and its widgets found by design name.
#include <QString>
#include <memory>

#include "app/main_window.h"
#include "support/scripted_prompts.h"

namespace tolvane::testing {

class WindowFixture {
  public:
    void open() {
        auto scripted = std::make_unique<ScriptedPrompts>();
        // The pointer is taken before the unique_ptr moves into the window, which then holds the
        // prompts; it is valid only until close().
        prompts = scripted.get();
        window = std::make_unique<TfrmModbusTools>(std::move(scripted));
    }
    void close() {
        window.reset();
        prompts = nullptr;
    }

    template <typename T> T *w(const char *name) const {
        T *found = window->findChild<T *>(QString::fromLatin1(name));
        // qFatal ends the whole test program, so a misnamed widget stops the run instead of
        // handing back null.
        if (!found)
            qFatal("missing widget %s", name);
        return found;
    }

    std::unique_ptr<TfrmModbusTools> window;
    ScriptedPrompts *prompts = nullptr;
};

} // namespace tolvane::testing
