#include "flash_commands.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "cli/cli_runner.h"
#include "iap/iap_engine.h"
#include "iap/iap_options.h"
#include "platform/flash_password.h"
#include "platform/serial_line_check.h"
#include "platform/serial_port.h"

namespace tolvane::cli {

namespace {

using iap::Actions;
using iap::TimerId;

constexpr int kDefaultBlock = 512;
constexpr int kDefaultTimeoutS = 10;
constexpr int kMaxReadKb = 1024;
// The largest image the command line writes: what it can read back.
constexpr qint64 kMaxImageBytes = qint64{kMaxReadKb} * 1024;
constexpr qint64 kBootloaderMaxBytes = 20 * 1024;
constexpr int kPollMs = 20;

[[noreturn]] void Bad(const QString &reason) {
    throw CliExit{kBadInput, reason};
}

QString Q(const std::string &s) {
    return QString::fromStdString(s);
}

// ---- Arguments ---------------------------------------------------------------------------

struct FlashArgs {
    QString command;
    QString port;
    QStringList files;
    bool bootloader = false;
    std::optional<int> block;
    std::optional<int> sizeKb;
    bool fast = false;
    int timeoutS = kDefaultTimeoutS;
    bool passwordStdin = false;
    bool verbose = false;
    bool verify = false;
};

int WholeNumber(const QString &option, const QString &text, int min, int max) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < min || v > max)
        Bad(QStringLiteral("%1 “%2”：需要 %3 到 %4 之间的整数。")
                .arg(option, text)
                .arg(min)
                .arg(max));
    return v;
}

// `allowed`: the options this command takes.
FlashArgs ParseFlashArgs(const QStringList &args, const QStringList &allowed) {
    FlashArgs a;
    a.command = args.value(0);
    for (int i = 1; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (!arg.startsWith(QLatin1String("--"))) {
            a.files << arg;
            continue;
        }
        if (!allowed.contains(arg))
            Bad(QStringLiteral("%1 不认识的参数 “%2”").arg(a.command, arg));
        const bool takesValue = arg == QLatin1String("--port") || arg == QLatin1String("--block") ||
                                arg == QLatin1String("--size") || arg == QLatin1String("--timeout");
        if (takesValue && i + 1 >= args.size())
            Bad(QStringLiteral("%1 需要一个值。").arg(arg));
        if (arg == QLatin1String("--port"))
            a.port = args[++i].trimmed();
        else if (arg == QLatin1String("--block")) {
            a.block = WholeNumber(arg, args[++i], 1, 65535);
            if (!iap::IsOfferedBlockSize(static_cast<std::uint32_t>(*a.block)))
                Bad(QStringLiteral("--block %1：块尺寸只能是 64、128、256、512 或 1024。")
                        .arg(*a.block));
        } else if (arg == QLatin1String("--size"))
            a.sizeKb = WholeNumber(arg, args[++i], 1, kMaxReadKb);
        else if (arg == QLatin1String("--timeout"))
            a.timeoutS = WholeNumber(arg, args[++i], 1, 3600);
        else if (arg == QLatin1String("--bl"))
            a.bootloader = true;
        else if (arg == QLatin1String("--fast"))
            a.fast = true;
        else if (arg == QLatin1String("--password-stdin"))
            a.passwordStdin = true;
        else if (arg == QLatin1String("--verbose"))
            a.verbose = true;
        else if (arg == QLatin1String("--verify"))
            a.verify = true;
    }
    if (allowed.contains(QLatin1String("--port")) && a.port.isEmpty())
        Bad(QStringLiteral("%1 需要 --port DEV（串口，如 /dev/ttyUSB0）。").arg(a.command));
    // Before anything is sent: frames written to a console or a file would land there.
    if (!a.port.isEmpty())
        if (const auto why = NotASerialLine(a.port))
            throw CliExit{kFailed, *why};
    return a;
}

QString OneFile(const FlashArgs &a, const char *what) {
    if (a.files.size() != 1)
        Bad(QStringLiteral("%1 需要一个%2。").arg(a.command, QString::fromUtf8(what)));
    return a.files[0];
}

void NoFiles(const FlashArgs &a) {
    if (!a.files.isEmpty())
        Bad(QStringLiteral("%1 多余的参数 “%2”").arg(a.command, a.files[0]));
}

// ---- Passwords ---------------------------------------------------------------------------

// One line from standard input, without its line end.
std::string PasswordFromStdin() {
    std::string line;
    int c = 0;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n')
        line.push_back(static_cast<char>(c));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// Asks on the terminal with echo off; the typed characters show as "*". Echo goes off before
// the prompt shows, and what was typed ahead is kept, so fast typing is neither shown nor lost.
std::string PasswordFromTerminal(QTextStream &err, const QString &prompt) {
    termios saved{};
    const bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON));
        quiet.c_cc[VMIN] = 1;
        quiet.c_cc[VTIME] = 0;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    err << prompt << Qt::flush;
    std::string line;
    for (;;) {
        char c = 0;
        if (::read(STDIN_FILENO, &c, 1) != 1 || c == '\n' || c == '\r')
            break;
        if (c == 0x7F || c == 0x08) {
            if (!line.empty()) {
                line.pop_back();
                err << "\b \b" << Qt::flush;
            }
            continue;
        }
        line.push_back(c);
        err << '*' << Qt::flush;
    }
    if (terminal)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    err << '\n' << Qt::flush;
    return line;
}

void Wipe(std::string &secret) {
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

// The password as the user gives it: one line of standard input with --password-stdin,
// else asked on the terminal. Refused when it is not UTF-8 text or too long.
std::string EnterPassword(const FlashArgs &a, QTextStream &err, const QString &prompt) {
    std::string password;
    if (a.passwordStdin) {
        password = PasswordFromStdin();
    } else {
        if (!::isatty(STDIN_FILENO))
            Bad(QStringLiteral(
                "没有终端可以输入密码：请加 --password-stdin，从标准输入给出一行密码。"));
        password = PasswordFromTerminal(err, prompt);
    }
    QByteArray typed(password.data(), static_cast<qsizetype>(password.size()));
    const auto problem = PasswordInputProblem(typed);
    typed.fill('\0');
    if (problem) {
        Wipe(password);
        Bad(*problem);
    }
    return password;
}

// Someone who can write the settings file or its folder can put a password of their own there.
void WarnIfWritableByOthers(const FlashPasswordStore &store, QTextStream &err) {
    for (const QString &path : store.WritableByOthers())
        err << QStringLiteral("警告：%1 可被其他用户写入，上传密码的设置可能被人替换。"
                              "请执行 chmod go-w %1。\n")
                   .arg(path)
            << Qt::flush;
}

bool PasswordMatches(const FlashPasswordStore &store, const std::string &password) {
    try {
        return store.Matches(QString::fromStdString(password));
    } catch (const PasswordStoreError &e) {
        throw CliExit{kFailed, QString::fromUtf8(e.what())};
    }
}

// ---- The session: port, timers and engine -----------------------------------------------

class FlashSession : public QObject {
  public:
    FlashSession(QTextStream &out, QTextStream &err, const FlashArgs &args,
                 std::optional<QByteArray> image, std::string password)
        : out_(out), err_(err), verbose_(args.verbose), image_(std::move(image)),
          password_(std::move(password)), engine_(Hooks(), iap::EngineOptions{args.fast}) {
        for (QTimer *t : {&writeTimer_, &readTimer_}) {
            t->setTimerType(Qt::PreciseTimer);
            t->setSingleShot(false);
        }
        QObject::connect(&writeTimer_, &QTimer::timeout, this,
                         [this] { Guarded([this] { Perform(engine_.tick(TimerId::Write)); }); });
        QObject::connect(&readTimer_, &QTimer::timeout, this,
                         [this] { Guarded([this] { Perform(engine_.tick(TimerId::Read)); }); });
        QObject::connect(&port_, &SerialPort::chunkReceived, this, [this](const QByteArray &c) {
            Guarded([&] {
                const auto before = BlocksDone();
                // Taken first: the last block stored may complete the read-back at once.
                const qint64 blockSize = BlockSize();
                Perform(engine_.onChunk(reinterpret_cast<const std::uint8_t *>(c.constData()),
                                        static_cast<std::size_t>(c.size())));
                if (BlocksDone() != before) {
                    lastBlockNs_ = clock_.nsecsElapsed();
                    blockBytes_ += blockSize;
                }
            });
        });
        clock_.start();
        QObject::connect(&port_, &SerialPort::portLost, this, [this](const QString &reason) {
            failure_ = CliExit{kFailed, reason};
        });
        // Not only for --fast: a loaded machine may read a reply together with the text before.
        port_.setReplyAtEnd([this](const QByteArray &pending) -> qsizetype {
            return static_cast<qsizetype>(engine_.completeReplyAtEnd(
                reinterpret_cast<const std::uint8_t *>(pending.constData()),
                static_cast<std::size_t>(pending.size())));
        });
    }
    ~FlashSession() override { Wipe(password_); }

    iap::IapEngine &engine() { return engine_; }

    // Performs the engine's actions in order; throws CliExit where the command must end.
    void Perform(const Actions &actions) {
        for (const iap::Action &action : actions)
            std::visit([this](const auto &a) { Do(a); }, action);
    }

    // Runs the event loop until `done`, a failure, or `timeoutS` seconds without progress;
    // `stalled` names what is unanswered then.
    void RunUntil(const std::function<bool()> &done, int timeoutS,
                  const std::function<QString()> &stalled) {
        QElapsedTimer sinceProgress;
        sinceProgress.start();
        auto progressKey = [this] {
            return std::make_tuple(
                engine_.writeRecord().currBlock, static_cast<int>(engine_.writeRecord().status),
                engine_.readRecord().currBlock, static_cast<int>(engine_.readRecord().status));
        };
        auto last = progressKey();
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(kPollMs);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (const auto now = progressKey(); now != last) {
                last = now;
                sinceProgress.restart();
            }
            ShowProgressLine();
            if (done() || failure_ || sinceProgress.elapsed() >= qint64{timeoutS} * 1000)
                loop.quit();
        });
        poll.start();
        if (!done() && !failure_)
            loop.exec();
        EndProgressLine();
        if (failure_)
            throw *failure_;
        if (!done())
            throw CliExit{kNoAnswer, stalled()};
    }

    // Drains and closes the port, so the last frame has left before the program ends.
    void Finish() {
        writeTimer_.stop();
        readTimer_.stop();
        ClosePort();
        EndLogLine();
        if (blockBytes_ > 0 && lastBlockNs_ > firstBlockNs_) {
            // From the first block frame or request sent to the last block answered.
            const double seconds = (lastBlockNs_ - firstBlockNs_) / 1e9;
            err_ << QStringLiteral("块传输: %1 字节, %2 s, %3 B/s\n")
                        .arg(blockBytes_)
                        .arg(seconds, 0, 'f', 3)
                        .arg(blockBytes_ / seconds, 0, 'f', 0)
                 << Qt::flush;
        }
    }

    bool saved() const { return saved_; }
    void setSaveTarget(const QString &file) { saveTarget_ = file; }
    void setPasswordUses(int uses) { passwordUses_ = uses; }
    // Keeps each read-back image instead of writing it (--verify writes once both agree).
    void keepReadBacks() { keepReadBacks_ = true; }
    const std::vector<iap::Bytes> &readBacks() const { return readBacks_; }
    void startAnotherReadBack() { saved_ = false; }

  private:
    iap::EngineHooks Hooks() {
        iap::EngineHooks hooks;
        hooks.loadImage = [this](const std::string &) {
            // The command line read and checked the file before anything was sent.
            const QByteArray &b = *image_;
            return iap::Bytes(b.begin(), b.end());
        };
        hooks.passwordIsSet = [] { return FlashPasswordStore().IsSet(); };
        hooks.askPassword = [this]() -> std::optional<std::string> {
            std::string given = password_;
            if (--passwordUses_ <= 0)
                Wipe(password_);
            return given;
        };
        hooks.verifyPassword = [](const std::string &p) {
            return FlashPasswordStore().Matches(QString::fromStdString(p));
        };
        hooks.openPort = [this](const std::string &name, std::uint32_t baud) {
            Do(iap::ReopenPort{name, baud}); // throws CliExit when it cannot be opened
            return true;
        };
        hooks.portIsOpen = [this] { return port_.isOpen(); };
        return hooks;
    }

    template <class F> void Guarded(F &&f) {
        // No exception may leave a slot: keep it for RunUntil.
        try {
            f();
        } catch (const CliExit &e) {
            failure_ = e;
        } catch (const std::exception &e) {
            failure_ = CliExit{kFailed, QString::fromUtf8(e.what())};
        }
    }

    QTimer &Timer(TimerId id) { return id == TimerId::Write ? writeTimer_ : readTimer_; }

    // Blocks confirmed by the bootloader or stored from it so far.
    std::pair<int, int> BlocksDone() const {
        return {engine_.writeRecord().currBlock, engine_.readRecord().currBlock};
    }
    qint64 BlockSize() const {
        return engine_.readRecord().status == iap::ReadStatus::Reading
                   ? engine_.readRecord().blockSize
                   : engine_.writeRecord().blockSize;
    }

    void Do(const iap::SendFrame &a) {
        // A block frame (write, longer than the 16-byte requests) or a block request (8 bytes).
        const bool blockTraffic =
            a.frame.size() > 2 && ((a.frame[2] == 0x01 && a.frame.size() > 16) ||
                                   (a.frame[2] == 0x02 && a.frame.size() == 8));
        if (blockTraffic && firstBlockNs_ < 0)
            firstBlockNs_ = clock_.nsecsElapsed();
        port_.Write(QByteArray(reinterpret_cast<const char *>(a.frame.data()),
                               static_cast<qsizetype>(a.frame.size())));
    }
    void Do(const iap::ReopenPort &a) {
        if (verbose_)
            err_ << QStringLiteral("串口: 以 %1 波特打开 %2\n").arg(a.baud).arg(Q(a.portName))
                 << Qt::flush;
        try {
            port_.Open(Q(a.portName), static_cast<qint32>(a.baud));
        } catch (const SerialPortError &e) {
            throw CliExit{kFailed, QString::fromUtf8(e.what())};
        }
    }
    void Do(const iap::ClosePort &) { ClosePort(); }
    void ClosePort() {
        if (verbose_ && port_.isOpen())
            err_ << QStringLiteral("串口: 关闭 %1\n").arg(port_.portName()) << Qt::flush;
        port_.Close();
    }
    void Do(const iap::Wait &a) { QThread::msleep(static_cast<unsigned long>(a.milliseconds)); }
    void Do(const iap::LogText &a) {
        if (a.placement == iap::LogText::Placement::NewLine) {
            if (lineOpen_)
                out_ << '\n';
            lineOpen_ = true;
        }
        out_ << Q(a.text);
        lineOpen_ = true;
        out_.flush();
    }
    void Do(const iap::ShowMessage &a) {
        // The engine refused the action before sending anything.
        throw CliExit{kBadInput, Q(a.text)};
    }
    void Do(const iap::SetTimer &a) {
        QTimer &t = Timer(a.timer);
        if (a.enabled)
            t.start(a.intervalMs);
        else
            t.stop();
    }
    // The progress line reads the engine's records; the range only marks the start.
    void Do(const iap::SetProgressRange &) { progressClock_.start(); }
    void Do(const iap::SetProgressPosition &) {}
    void Do(const iap::ShowProgress &) {}
    void Do(const iap::SelectBlockSize &) {}
    void Do(const iap::SaveReadBack &a) {
        if (keepReadBacks_) {
            readBacks_.push_back(a.image);
            saved_ = true;
            return;
        }
        WriteOutput(saveTarget_, a.image);
        saved_ = true;
    }

  public:
    static void WriteOutput(const QString &target, const iap::Bytes &image) {
        QSaveFile file(target);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(reinterpret_cast<const char *>(image.data()),
                       static_cast<qint64>(image.size())) != static_cast<qint64>(image.size()) ||
            !file.commit())
            throw CliExit{kFailed,
                          QStringLiteral("无法写入文件 %1：%2").arg(target, file.errorString())};
    }

  private:

    void EndLogLine() {
        if (lineOpen_)
            out_ << '\n';
        lineOpen_ = false;
        out_.flush();
    }

    // Bytes, rate and time left on standard error, when it is a terminal.
    void ShowProgressLine() {
        if (!::isatty(STDERR_FILENO) || !progressClock_.isValid())
            return;
        const bool writing =
            engine_.writeRecord().status == iap::WriteStatus::Writing && !engine_.writeFinished();
        const bool reading = engine_.readRecord().status == iap::ReadStatus::Reading;
        if (!writing && !reading)
            return;
        const qint64 block =
            writing ? engine_.writeRecord().blockSize : engine_.readRecord().blockSize;
        const qint64 total =
            writing ? engine_.writeRecord().totalBlock : engine_.readRecord().totalBlock;
        const qint64 doneBlocks =
            writing ? engine_.writeRecord().currBlock : engine_.readRecord().currBlock;
        const double seconds = std::max<qint64>(progressClock_.elapsed(), 1) / 1000.0;
        const double rate = doneBlocks * block / seconds;
        const QString left = rate > 0 ? QString::number((total - doneBlocks) * block / rate, 'f', 0)
                                      : QStringLiteral("?");
        err_ << QStringLiteral("\r%1/%2 字节  %3 B/s  剩余 %4 s   ")
                    .arg(doneBlocks * block)
                    .arg(total * block)
                    .arg(rate, 0, 'f', 0)
                    .arg(left)
             << Qt::flush;
        progressShown_ = true;
    }
    void EndProgressLine() {
        if (progressShown_)
            err_ << '\n' << Qt::flush;
        progressShown_ = false;
    }

    QTextStream &out_;
    QTextStream &err_;
    bool verbose_;
    std::optional<QByteArray> image_;
    std::string password_;
    int passwordUses_ = 1; // read-backs that will ask for it
    SerialPort port_;
    QTimer writeTimer_;
    QTimer readTimer_;
    iap::IapEngine engine_;
    std::optional<CliExit> failure_;
    bool lineOpen_ = false;
    QElapsedTimer progressClock_;
    bool progressShown_ = false;
    QString saveTarget_;
    bool saved_ = false;
    bool keepReadBacks_ = false;
    std::vector<iap::Bytes> readBacks_;
    QElapsedTimer clock_;
    qint64 firstBlockNs_ = -1;
    qint64 lastBlockNs_ = -1;
    qint64 blockBytes_ = 0;
};

// ---- Commands ----------------------------------------------------------------------------

// Reads the image and checks it before anything goes on the wire.
QByteArray LoadImageFile(const QString &name, bool bootloader) {
    const QFileInfo info(name);
    if (!info.exists())
        Bad(QStringLiteral("文件错误! 找不到映像文件 %1。").arg(name));
    QFile file(name);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        Bad(QStringLiteral("文件错误! 无法读取映像文件 %1：%2").arg(name, file.errorString()));
    const QByteArray image = file.read(kMaxImageBytes + 1);
    if (file.error() != QFileDevice::NoError)
        Bad(QStringLiteral("文件错误! 读取 %1 失败：%2").arg(name, file.errorString()));
    if (image.isEmpty())
        Bad(QStringLiteral("文件错误! 映像文件 %1 是空的。").arg(name));
    if (bootloader && (image.size() + 1023) / 1024 * 1024 > kBootloaderMaxBytes)
        Bad(QStringLiteral("BL文件大小错误! 引导程序映像最大 20 KB，%1 有 %2 字节。")
                .arg(name)
                .arg(image.size()));
    if (image.size() > kMaxImageBytes)
        Bad(QStringLiteral("文件错误! 映像文件 %1 大于 %2 KB。").arg(name).arg(kMaxReadKb));
    return image;
}

// The read-back file must be writable before anything is sent: a read-back takes minutes, and
// its image is lost when it cannot be saved.
void CheckOutputWritable(const QString &target) {
    const QFileInfo info(target);
    const auto refuse = [&](const QString &why) {
        throw CliExit{kFailed, QStringLiteral("无法写入 %1：%2").arg(target, why)};
    };
    if (!info.absoluteDir().exists())
        refuse(QStringLiteral("目录 %1 不存在。").arg(info.absolutePath()));
    if (info.isDir())
        refuse(QStringLiteral("这是一个文件夹。"));
    if (info.exists() && !info.isWritable())
        refuse(QStringLiteral("文件不可写。"));
    // The file is saved through a temporary file beside it, so the folder must take one.
    QTemporaryFile probe(info.absolutePath() + QStringLiteral("/.tolvane-XXXXXX"));
    if (!probe.open())
        refuse(QStringLiteral("目录 %1 不可写（%2）。").arg(info.absolutePath(), probe.errorString()));
}

int FlashWrite(const QStringList &args, QTextStream &out, QTextStream &err) {
    const FlashArgs a =
        ParseFlashArgs(args, {"--port", "--bl", "--block", "--fast", "--timeout", "--verbose"});
    const QString file = OneFile(a, "映像文件 FILE");
    if (a.bootloader && a.block)
        Bad(QStringLiteral("--bl 自己使用 128 字节的块，不能与 --block 同用。"));
    const QByteArray image = LoadImageFile(file, a.bootloader);
    const auto block = static_cast<std::uint16_t>(a.block.value_or(kDefaultBlock));

    FlashSession session(out, err, a, image, {});
    iap::IapEngine &engine = session.engine();
    session.Perform(engine.connect(a.port.toStdString(), block));
    session.Perform(a.bootloader
                        ? engine.writeBootloader(a.port.toStdString(), file.toStdString(),
                                                 iap::kDefaultStartAddress)
                        : engine.writeApp(file.toStdString(), iap::kDefaultStartAddress, block));
    session.RunUntil([&] { return engine.writeFinished(); }, a.timeoutS,
                     [&] {
                         const iap::WriteRecord &w = engine.writeRecord();
                         if (w.status != iap::WriteStatus::Writing)
                             return QStringLiteral(
                                        "写模式请求在 %1 秒内没有应答。请确认模块处于引导模式，"
                                        "串口和接线正确。")
                                 .arg(a.timeoutS);
                         return QStringLiteral("第 %1 块（共 %2 块）在 %3 秒内没有应答。")
                             .arg(w.currBlock)
                             .arg(w.totalBlock)
                             .arg(a.timeoutS);
                     });
    session.Finish();
    return kDone;
}

// Why a read-back stopped, with the rule block replies were told apart by.
QString ReadStalled(const iap::IapEngine &engine, int timeoutS) {
    const iap::ReadRecord &r = engine.readRecord();
    if (r.status != iap::ReadStatus::Reading)
        return QStringLiteral("读模式请求在 %1 秒内没有应答。请确认模块处于引导模式，"
                              "串口和接线正确。")
            .arg(timeoutS);
    const QString rule = engine.headerRule() == iap::HeaderRule::Echo
                             ? QStringLiteral("块回复回显请求头")
                         : engine.headerRule() == iap::HeaderRule::NoEcho
                             ? QStringLiteral("块回复不回显请求头，按应答时间区分")
                             : QStringLiteral("尚未收到块回复");
    return QStringLiteral("第 %1 块（共 %2 块）在 %3 秒内没有读回（%4）。")
        .arg(r.currBlock)
        .arg(r.totalBlock)
        .arg(timeoutS)
        .arg(rule);
}

int FlashRead(const QStringList &args, QTextStream &out, QTextStream &err) {
    const FlashArgs a = ParseFlashArgs(args, {"--port", "--size", "--block", "--password-stdin",
                                              "--fast", "--timeout", "--verbose", "--verify"});
    const QString file = OneFile(a, "输出文件 FILE");
    if (!a.sizeKb)
        Bad(QStringLiteral("flash-read 需要 --size KB（程序长度，1 到 %1）。").arg(kMaxReadKb));
    const QString target = Q(iap::WithBinExtension(file.toStdString()));
    CheckOutputWritable(target);
    const auto block = static_cast<std::uint16_t>(a.block.value_or(kDefaultBlock));
    const FlashPasswordStore store;
    if (!store.IsSet()) {
        // The engine refuses a read-back without a password and says how to set one; asked
        // before any port is opened, it sends nothing.
        FlashSession refusal(out, err, a, std::nullopt, {});
        refusal.Perform(refusal.engine().read(iap::kDefaultStartAddress, block,
                                              static_cast<std::uint32_t>(*a.sizeKb)));
        Bad(QStringLiteral("尚未设置上传密码。"));
    }
    WarnIfWritableByOthers(store, err);
    std::string password = EnterPassword(a, err, QStringLiteral("请输入上传密码："));
    if (password.empty() || !PasswordMatches(store, password)) {
        Wipe(password);
        Bad(QStringLiteral("密码错误！没有发送任何数据。"));
    }

    FlashSession session(out, err, a, std::nullopt, std::move(password));
    session.setSaveTarget(target);
    const int reads = a.verify ? 2 : 1;
    session.setPasswordUses(reads);
    if (a.verify)
        session.keepReadBacks();
    iap::IapEngine &engine = session.engine();
    session.Perform(engine.connect(a.port.toStdString(), block));
    for (int pass = 0; pass < reads; ++pass) {
        session.startAnotherReadBack();
        session.Perform(
            engine.read(iap::kDefaultStartAddress, block, static_cast<std::uint32_t>(*a.sizeKb)));
        session.RunUntil([&] { return session.saved(); }, a.timeoutS,
                         [&] { return ReadStalled(engine, a.timeoutS); });
    }
    session.Finish();
    if (a.verify) {
        const std::vector<iap::Bytes> &images = session.readBacks();
        if (images[0] != images[1]) {
            const auto differ = std::mismatch(images[0].begin(), images[0].end(),
                                              images[1].begin(), images[1].end());
            const auto at = std::distance(images[0].begin(), differ.first);
            throw CliExit{kFailed,
                          QStringLiteral("两次读回的映像不同：第 %1 块（块尺寸 %2 字节）起不一致，"
                                         "没有写入文件。")
                              .arg(at / block)
                              .arg(block)};
        }
        FlashSession::WriteOutput(target, images[0]);
        out << QStringLiteral("两次读回一致。\n");
    }
    out << QStringLiteral("已保存 %1\n").arg(target) << Qt::flush;
    return kDone;
}

int FlashRestartOrReset(const QStringList &args, QTextStream &out, QTextStream &err, bool restart) {
    const FlashArgs a = ParseFlashArgs(args, {"--port", "--verbose"});
    NoFiles(a);
    FlashSession session(out, err, a, std::nullopt, {});
    iap::IapEngine &engine = session.engine();
    session.Perform(engine.connect(a.port.toStdString(), std::nullopt));
    session.Perform(restart ? engine.restart(a.port.toStdString()) : engine.reset());
    session.Finish();
    return kDone;
}

int FlashPassword(const QStringList &args, QTextStream &out, QTextStream &err) {
    const FlashArgs a = ParseFlashArgs(args, {"--password-stdin"});
    NoFiles(a);
    std::string password = EnterPassword(a, err, QStringLiteral("新的上传密码："));
    if (!a.passwordStdin) {
        std::string again = PasswordFromTerminal(err, QStringLiteral("再输入一次："));
        const bool same = again == password;
        Wipe(again);
        if (!same) {
            Wipe(password);
            Bad(QStringLiteral("两次输入的密码不一致，密码没有改变。"));
        }
    }
    if (password.empty())
        Bad(QStringLiteral("上传密码不能为空，密码没有改变。"));
    FlashPasswordStore store;
    try {
        store.Set(QString::fromStdString(password));
    } catch (const PasswordStoreError &e) {
        Wipe(password);
        throw CliExit{kFailed, QString::fromUtf8(e.what())};
    }
    Wipe(password);
    out << QStringLiteral("上传密码已设置（%1 中只保存其加盐散列）。\n").arg(store.settingsFile());
    WarnIfWritableByOthers(store, err);
    return kDone;
}

} // namespace

bool IsFlashCommand(const QString &command) {
    return command == QLatin1String("flash-write") || command == QLatin1String("flash-read") ||
           command == QLatin1String("flash-restart") || command == QLatin1String("flash-reset") ||
           command == QLatin1String("flash-password");
}

int RunFlashCommand(const QStringList &arguments, QTextStream &out, QTextStream &err) {
    const QString command = arguments.value(0);
    if (command == QLatin1String("flash-write"))
        return FlashWrite(arguments, out, err);
    if (command == QLatin1String("flash-read"))
        return FlashRead(arguments, out, err);
    if (command == QLatin1String("flash-restart"))
        return FlashRestartOrReset(arguments, out, err, true);
    if (command == QLatin1String("flash-reset"))
        return FlashRestartOrReset(arguments, out, err, false);
    if (command == QLatin1String("flash-password"))
        return FlashPassword(arguments, out, err);
    Bad(QStringLiteral("未知命令 %1").arg(command));
}

} // namespace tolvane::cli
