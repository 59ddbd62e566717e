#pragma once
// The page "命令表" on a window built from the real widget tree, with scripted prompts; no port
// is bound. Also a helper that acts inside a modal dialog's own event loop.
#include <QDialog>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTableView>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

#include "app/command_page.h"
#include "app/command_table_model.h"
#include "app/main_window_ui.h"
#include "app/new_command_dialog.h"
#include "support/scripted_prompts.h"

namespace tolvane::testing {

inline const QString kPrefix = QStringLiteral("Tolvane Config 1.2.3.4");

struct CommandPageFixture {
    explicit CommandPageFixture(std::unique_ptr<Prompts> custom = nullptr) {
        if (custom) {
            prompts = std::move(custom);
        } else {
            auto s = std::make_unique<ScriptedPrompts>();
            scripted = s.get();
            prompts = std::move(s);
        }
        prompts->setCaption(kPrefix);
        window = std::make_unique<QMainWindow>();
        ui = BuildMainWindowUi(window.get());
        window->setWindowTitle(kPrefix);
        page =
            new CommandPage(*window, *ui.commandToolBar, *ui.commandTableView, *prompts, kPrefix);
    }
    ~CommandPageFixture() { window.reset(); }

    CommandTableModel &table() const { return page->table(); }
    QTableView &tableView() const { return page->tableView(); }
    TfrmNewCommand &editor() const { return page->editor(); }
    template <typename T> T *w(QWidget *in, const char *name) const {
        T *found = in->findChild<T *>(QString::fromLatin1(name));
        if (!found)
            qFatal("missing widget %s", name);
        return found;
    }
    template <typename T> T *ed(const char *name) const { return w<T>(&editor(), name); }
    void select(int row) const {
        tableView().selectionModel()->setCurrentIndex(
            table().index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    int selectedRow() const {
        const auto rows = tableView().selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.first().row();
    }

    std::unique_ptr<Prompts> prompts;
    ScriptedPrompts *scripted = nullptr;
    std::unique_ptr<QMainWindow> window;
    MainWindowUi ui;
    CommandPage *page = nullptr;
};

// Runs open() (which shows `dialog` modally) and calls act() once the dialog is up, inside its
// event loop. A dialog that act() leaves open is rejected after a safety limit. True when act()
// ran.
inline bool RunModal(QDialog &dialog, const std::function<void()> &open,
                     const std::function<void()> &act) {
    bool acted = false;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!dialog.isVisible())
            return;
        if (!acted) {
            acted = true;
            act();
        } else if (clock.elapsed() > 5000) {
            dialog.reject();
        }
    });
    poll.start();
    open();
    poll.stop();
    return acted;
}

inline CommandRow Row(const char *order, const char *name, const char *slave, const char *reg,
                      const char *type = "只读") {
    return {order, name, slave, reg, type};
}

} // namespace tolvane::testing
