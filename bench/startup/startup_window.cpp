// The configuration window started as the program starts it, reporting on stdout:
//   "shown"        once the window is exposed;
//   "found N"      with --search, once a search from loopback has listed N modules (or after
//                  10 s with whatever it listed);
// then it waits for its stdin to close, so that the driver can read its memory first.
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <functional>
#include <utility>
#include <unistd.h>

#include "app/dialogs.h"
#include "app/main_window.h"
#include "platform/language.h"

namespace {

void Report(const char *line) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Reports the module count once it stops growing at `expected`, or at the deadline.
void AwaitModules(QComboBox *list, int expected, QDeadlineTimer deadline) {
    if (list->count() >= expected || deadline.hasExpired()) {
        Report(qPrintable(QStringLiteral("found %1").arg(list->count())));
        return;
    }
    QTimer::singleShot(5, list, [=] { AwaitModules(list, expected, deadline); });
}

// Runs `then` once, when the window is first exposed (mapped and drawable).
class ExposeWatch : public QObject {
  public:
    explicit ExposeWatch(std::function<void()> then) : then_(std::move(then)) {}
    void fire() {
        if (then_)
            std::exchange(then_, nullptr)();
    }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed())
            QTimer::singleShot(0, this, [this] { fire(); });
        return false;
    }

  private:
    std::function<void()> then_;
};

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    // As the program chooses: the locale (bench_startup sets LANGUAGE for each series).
    tolvane::InstallLanguage(app, tolvane::LanguageFromLocale());
    tolvane::TfrmModbusTools window;
    tolvane::TfrmDlg frmDlg(&window);
    const bool search = QCoreApplication::arguments().contains(QStringLiteral("--search"));
    window.setSearchAddresses({QStringLiteral("127.0.0.1")});

    ExposeWatch watch([&] {
        Report("shown");
        if (search) {
            window.onSearchClicked();
            AwaitModules(window.findChild<QComboBox *>(QStringLiteral("cbbModule_List")), 250,
                         QDeadlineTimer(10000));
        }
    });
    window.show();
    window.windowHandle()->installEventFilter(&watch);
    if (window.windowHandle()->isExposed())
        watch.fire();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    return app.exec();
}
