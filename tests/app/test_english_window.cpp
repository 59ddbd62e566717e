// The window, the upgrade window and the dialogs built in English, on a 1024 x 768 screen: no
// Chinese character in anything a user reads (captions, titles, list entries, tooltips), and
// every caption fits its widget. Only the menu "Language / 语言" keeps both languages.
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QRegularExpression>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <memory>

#include "app/command_list_dialog.h"
#include "app/dialogs.h"
#include "app/main_window_ui.h"
#include "app/new_command_dialog.h"
#include "command_page_fixture.h"
#include "platform/language.h"
#include "upgrade_lib/upgrade_window_ui.h"

namespace {

// A namespace-scope initializer runs before main, so the offscreen platform is set before
// QTEST_MAIN creates the application; an existing QT_QPA_PLATFORM is left as it is.
[[maybe_unused]] const bool kOffscreen = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}();

// Covers CJK symbols and punctuation, CJK Extension A through the unified ideographs, and
// halfwidth/fullwidth forms, so a fullwidth bracket such as （ counts as Chinese too.
bool HasChinese(const QString &text) {
    static const QRegularExpression cjk(
        QStringLiteral("[\\x{3000}-\\x{303f}\\x{3400}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
    return cjk.match(text).hasMatch();
}

// Walks up the parent chain, so the N_Language object and anything under it are exempt.
bool InLanguageMenu(const QObject *object) {
    for (const QObject *o = object; o; o = o->parent())
        if (o->objectName() == QLatin1String("N_Language"))
            return true;
    return false;
}

// Every text a user may read on root and below, each named by where it is.
QList<std::pair<QString, QString>> ReadableTexts(QWidget *root) {
    QList<std::pair<QString, QString>> texts;
    // Empty texts are skipped; each entry is labelled with the object name and the kind of text.
    const auto add = [&texts](const QObject *o, const char *what, const QString &text) {
        if (!text.isEmpty() && !InLanguageMenu(o))
            texts.append({o->objectName() + QLatin1Char(' ') + QLatin1String(what), text});
    };
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    // findChildren returns only descendants, so root is added by hand to check its own title and
    // tooltip.
    widgets.prepend(root);
    for (QWidget *w : widgets) {
        add(w, "tooltip", w->toolTip());
        // Only top-level windows show a window title.
        if (w->isWindow())
            add(w, "title", w->windowTitle());
        if (auto *label = qobject_cast<QLabel *>(w))
            add(w, "text", label->text());
        if (auto *button = qobject_cast<QAbstractButton *>(w))
            add(w, "text", button->text());
        if (auto *group = qobject_cast<QGroupBox *>(w))
            add(w, "title", group->title());
        if (auto *menu = qobject_cast<QMenu *>(w))
            add(w, "title", menu->title());
        if (auto *tabs = qobject_cast<QTabWidget *>(w))
            for (int i = 0; i < tabs->count(); ++i)
                add(w, "tab", tabs->tabText(i));
        if (auto *list = qobject_cast<QComboBox *>(w))
            for (int i = 0; i < list->count(); ++i)
                add(w, "entry", list->itemText(i));
        for (QAction *action : w->actions()) {
            add(action, "action", action->text());
            // A tooltip equal to the text with '&' removed only repeats the text, so it is skipped
            // as empty.
            add(action, "action tooltip",
                action->toolTip() == action->text().remove(u'&') ? QString() : action->toolTip());
        }
    }
    return texts;
}

// Captions on one line that the widget cuts: a label or button narrower than its text.
QStringList CutCaptions(QWidget *root) {
    QStringList cut;
    for (QWidget *w : root->findChildren<QWidget *>()) {
        // Hidden widgets are skipped because their size says nothing about what the user sees.
        if (!w->isVisible())
            continue;
        QString text;
        int room = 0;
        if (auto *label = qobject_cast<QLabel *>(w)) {
            // Wrapped, multi-line or picture labels cannot be measured as a single line.
            if (label->wordWrap() || label->text().contains(u'\n') || !label->pixmap().isNull())
                continue;
            text = label->text();
            room = label->contentsRect().width() - 2 * label->margin();
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            if (button->text().contains(u'\n'))
                continue;
            text = button->text();
            // Styles add a frame and, for check boxes, the box itself; a third of an em on
            // each side is less than any of them, so a real cut still shows.
            const int iconRoom = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
            // For example, with a font height of 15, 15 / 3 * 2 = 10 px is reserved (5 per side);
            // a check box also loses one font height for its box.
            room = button->width() - iconRoom - button->fontMetrics().height() / 3 * 2;
            if (qobject_cast<QCheckBox *>(w))
                room -= button->fontMetrics().height();
        } else {
            continue;
        }
        // '&' marks a mnemonic and is not drawn.
        text.remove(u'&');
        if (text.isEmpty())
            continue;
        const int needed = w->fontMetrics().horizontalAdvance(text);
        if (needed > room)
            cut << QStringLiteral("%1 \"%2\": %3 px in %4 px")
                       .arg(w->objectName(), text)
                       .arg(needed)
                       .arg(room);
    }
    return cut;
}

} // namespace

class TestEnglishWindow : public QObject {
    Q_OBJECT

  private slots:
    // English is installed once, before any test, so every window and dialog built afterwards uses
    // English texts.
    void initTestCase() {
        QVERIFY(
            tolvane::InstallLanguage(*QCoreApplication::instance(), tolvane::Language::English));
    }

    void mainWindow() {
        QMainWindow window;
        tolvane::BuildMainWindowUi(&window);
        // Fills the screen's available area, so captions are checked at the width the layout gets
        // there.
        window.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        CheckWindow(&window);
    }

    void upgradeWindow() {
        QWidget form;
        tolvane::upgrade::BuildUpgradeWindowUi(&form);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        CheckWindow(&form);
    }

    void dialogs() {
        tolvane::TfrmDlg input;
        input.show();
        QVERIFY(QTest::qWaitForWindowExposed(&input));
        CheckWindow(&input);

        tolvane::testing::CommandPageFixture fixture;
        tolvane::TfrmNewCommand &editor = fixture.editor();
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        CheckWindow(&editor);
        // Hidden before the picker is built, since the picker is given the editor.
        editor.hide();

        tolvane::TfrmCommandList picker(editor, QString());
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        CheckWindow(&picker);
    }

    void languageMenuKeepsBothLanguages() {
        QMainWindow window;
        const tolvane::MainWindowUi ui = tolvane::BuildMainWindowUi(&window);
        QCOMPARE(ui.languageMenu->title(), QStringLiteral("Language / 语言"));
        QCOMPARE(ui.chineseAction->text(), QStringLiteral("中文"));
        QCOMPARE(ui.englishAction->text(), QStringLiteral("English"));
        // Checked because initTestCase installed English.
        QVERIFY(ui.englishAction->isChecked());
    }

  private:
    // Collects every Chinese text and every cut caption before failing, so a single run reports
    // all offenders with their locations.
    static void CheckWindow(QWidget *root) {
        QStringList chinese;
        for (const auto &[where, text] : ReadableTexts(root))
            if (HasChinese(text))
                chinese << where + QStringLiteral(": ") + text;
        QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(u'\n')));
        const QStringList cut = CutCaptions(root);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'\n')));
    }
};

QTEST_MAIN(TestEnglishWindow)
#include "test_english_window.moc"
