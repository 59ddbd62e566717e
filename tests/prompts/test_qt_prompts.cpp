// The real dialogs of the prompts on the offscreen platform: a box that comes while a question
// is open (a transfer ending meanwhile) waits until the question is answered, so that the key
// meant for the question is not taken by the box.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QtTest>
#include <functional>
#include <memory>

#include "prompts/qt_prompts.h"

using tolvane::Prompts;
using tolvane::QtPrompts;

namespace {

// What the modal dialog on top was each time a step looked.
QString TopDialog() {
    const QWidget *modal = QApplication::activeModalWidget();
    if (!modal)
        return QStringLiteral("none");
    const auto *box = qobject_cast<const QMessageBox *>(modal);
    return modal->objectName() + (box ? QStringLiteral(": ") + box->text() : QString());
}

// Runs `step` once the event loop turns inside whatever dialog is open then.
void Soon(std::function<void()> step) {
    QTimer::singleShot(0, qApp, std::move(step));
}

// Closes each result box with Enter as a user would, noting what it said; questions are left to
// the test.
class ResultBoxCloser {
  public:
    ResultBoxCloser() {
        poll_.setInterval(20);
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || modal->objectName() == QLatin1String("questionBox") ||
                modal->objectName() == QLatin1String("PasswordQuery"))
                return;
            closed << TopDialog();
            QTest::keyClick(modal, Qt::Key_Return);
        });
        poll_.start();
    }
    QStringList closed;

  private:
    QTimer poll_;
};

} // namespace

class QtPromptsTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        owner = std::make_unique<QWidget>();
        owner->show();
        QVERIFY(QTest::qWaitForWindowExposed(owner.get()));
        prompts = std::make_unique<QtPrompts>(owner.get());
        prompts->setCaption(QStringLiteral("Tolvane Config 1.2.3.4"));
    }
    void cleanup() {
        prompts.reset();
        owner.reset();
    }

    // A result box that comes while a question is open waits; Enter answers the question with
    // its default (否), and then the result box shows, once. Result boxes of every kind wait,
    // in the order they came; the question of the other window (the upgrade library) counts
    // as well, as does the password query.
    void resultBoxWaitsBehindAnOpenQuestion_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("box");
        QTest::newRow("information") << "information"
                                     << "informationBox: 数据上传成功。";
        QTest::newRow("error report") << "error"
                                      << "errorBox: 数据上传成功。";
        QTest::newRow("message") << "message"
                                 << "messageBox: 数据上传成功。";
    }
    void resultBoxWaitsBehindAnOpenQuestion() {
        QFETCH(QString, kind);
        QFETCH(QString, box);
        QStringList seen;
        ResultBoxCloser user;
        Soon([&] {
            seen << TopDialog();
            // The transfer ends while the question is open.
            if (kind == QLatin1String("information"))
                prompts->Information(QStringLiteral("数据上传成功。"));
            else if (kind == QLatin1String("error"))
                prompts->ErrorReport(QStringLiteral("数据上传成功。"));
            else
                prompts->Message(QStringLiteral("数据上传成功。"));
            seen << TopDialog();
            // The key the user meant for the question.
            QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Return);
        });
        const bool yes = prompts->AskYesNo(
            QStringLiteral("现在退出将中断这个传输。是否中断并退出？"), {}, Prompts::Default::No);
        QVERIFY(!yes);
        QCOMPARE(seen, (QStringList{"questionBox: 现在退出将中断这个传输。是否中断并退出？",
                                    "questionBox: 现在退出将中断这个传输。是否中断并退出？"}));
        QVERIFY(user.closed.isEmpty());
        // Then the result box, on its own, once.
        QTRY_COMPARE_WITH_TIMEOUT(user.closed, QStringList{box}, 5000);
    }

    // Boxes that wait show in the order they came, after a password query as after a question;
    // with no question open a box shows at once, as always.
    void waitingBoxesKeepTheirOrder() {
        QStringList seen;
        ResultBoxCloser user;
        Soon([&] {
            prompts->Information(QStringLiteral("数据上传成功。"));
            prompts->ErrorReport(QStringLiteral("校验失败"));
            seen << TopDialog();
            auto *query = QApplication::activeModalWidget();
            query->findChild<QLineEdit *>(QStringLiteral("PasswordQuery_edit"))
                ->setText(QStringLiteral("k3y9q2"));
            QTest::mouseClick(query->findChild<QPushButton *>(QStringLiteral("PasswordQuery_ok")),
                              Qt::LeftButton);
        });
        const auto entered = prompts->Password(QStringLiteral("请输入上传密码："), {}, u'*');
        QCOMPARE(entered, std::optional<QString>(QStringLiteral("k3y9q2")));
        QCOMPARE(seen, QStringList{"PasswordQuery"});
        QVERIFY(user.closed.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(
            user.closed, (QStringList{"informationBox: 数据上传成功。", "errorBox: 校验失败"}),
            5000);

        // No question open: the box is there while the call runs.
        prompts->Information(QStringLiteral("接收成功。"));
        QCOMPARE(user.closed.last(), QStringLiteral("informationBox: 接收成功。"));
    }

  private:
    std::unique_ptr<QWidget> owner;
    std::unique_ptr<QtPrompts> prompts;
};

QTEST_MAIN(QtPromptsTest)
#include "test_qt_prompts.moc"
