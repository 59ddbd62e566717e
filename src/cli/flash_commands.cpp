#include "flash_commands.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "cli/cli_runner.h"
#include "bootloader/iap_engine.h"
#include "bootloader/iap_limits.h"
#include "bootloader/iap_options.h"
#include "bootloader/image_size_check.h"
#include "paramfile/input_file.h"
#include "platform/firmware_session.h"
#include "platform/flash_password.h"
#include "platform/read_back_file.h"
#include "platform/serial_line_check.h"

namespace tolvane::cli {

namespace {

using iap::Actions;
using iap::TimerId;

constexpr int kDefaultBlock = iap::kDefaultBlockSize;
constexpr int kDefaultTimeoutS = 10;
// The largest image the command line writes: what it can read back.
constexpr qint64 kMaxImageBytes = qint64{kMaxReadKb} * 1024;

[[noreturn]] void Bad(const QString &reason) {
    throw CliFailure(ProblemKind::InvalidInput, reason);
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
    double timeoutS = kDefaultTimeoutS;
    bool passwordStdin = false;
    bool verbose = false;
    bool verify = false;
};

FlashArgs FlashArgsOf(const ParsedArgs &args) {
    FlashArgs a;
    a.command = args.command->name;
    a.port = args.text(QStringLiteral("--port")).trimmed();
    a.files = args.positionals;
    a.bootloader = args.has(QStringLiteral("--bl"));
    a.block = args.integer(QStringLiteral("--block"));
    a.sizeKb = args.integer(QStringLiteral("--size"));
    a.fast = args.has(QStringLiteral("--fast"));
    a.timeoutS = args.seconds(QStringLiteral("--timeout"), a.timeoutS);
    a.passwordStdin = args.has(QStringLiteral("--password-stdin"));
    a.verbose = args.verbose();
    a.verify = args.has(QStringLiteral("--verify"));
    const bool needsPort = args.command->name != QLatin1String("flash-password");
    if (needsPort && a.port.isEmpty())
        Bad(QStringLiteral("%1 需要 --port DEV（串口，如 /dev/ttyUSB0）。").arg(a.command));
    // Before anything is sent: frames written to a console or a file would land there.
    if (!a.port.isEmpty())
        if (const auto why = NotASerialLine(a.port))
            throw CliFailure(ProblemKind::Failed, *why);
    return a;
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
        Bad(Q(problem->text));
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

// A store that cannot be read (a FileFailed problem) ends as any other failure, with exit 1.
bool PasswordMatches(const FlashPasswordStore &store, const std::string &password) {
    return store.Matches(QString::fromStdString(password));
}

// ---- Presenting a firmware session on the terminal --------------------------------------

// Drives the engine through the shared FirmwareSession and shows what it reports: the log on
// standard output, a progress line and the transfer's figures on standard error. Errors are
// kept and thrown where the command waits, never inside a slot.
class FlashRun : public FirmwareView {
  public:
    FlashRun(QTextStream &out, QTextStream &err, const FlashArgs &args, std::string password)
        : out_(out), err_(err), verbose_(args.verbose), password_(std::move(password)),
          session_(*this, iap::EngineOptions{args.fast}) {}
    ~FlashRun() override { Wipe(password_); }

    iap::IapEngine &engine() { return session_.engine(); }

    // Carries out the engine's actions; throws a Failure where the command must end.
    void Perform(const Actions &actions) {
        session_.run(actions);
        ThrowFailure();
    }

    // Runs the event loop until the session reports `done` finished, a failure, or a stall
    // after `timeoutS` seconds without progress; `stalled` names what is unanswered then.
    void RunUntil(const std::function<bool()> &done, double timeoutS,
                  const std::function<QString()> &stalled) {
        session_.setStallTimeout(static_cast<int>(timeoutS * 1000));
        QEventLoop loop;
        bool stall = false;
        const QList<QMetaObject::Connection> connections{
            QObject::connect(&session_, &FirmwareSession::finished, &loop,
                             [&] {
                                 if (done())
                                     loop.quit();
                             }),
            QObject::connect(&session_, &FirmwareSession::failed, &loop,
                             [&](const QString &reason) { Fail(ProblemKind::Failed, reason); }),
            QObject::connect(&session_, &FirmwareSession::stalled, &loop, [&] {
                stall = true;
                loop.quit();
            })};
        loop_ = &loop;
        if (!done() && !failure_)
            loop.exec();
        loop_ = nullptr;
        for (const auto &c : connections)
            QObject::disconnect(c);
        EndProgressLine();
        ThrowFailure();
        if (!done() || stall)
            throw CliFailure(ProblemKind::NoAnswer, stalled());
    }

    // Drains and closes the port, so the last frame has left before the program ends.
    void Finish() {
        session_.finish();
        EndLogLine();
        if (const auto timing = session_.blockTiming())
            // From the first block frame or request sent to the last block answered.
            err_ << QStringLiteral("块传输: %1 字节, %2 s, %3 B/s\n")
                        .arg(timing->bytes)
                        .arg(timing->seconds, 0, 'f', 3)
                        .arg(timing->bytes / timing->seconds, 0, 'f', 0)
                 << Qt::flush;
    }

    bool saved() const { return saved_; }
    const std::optional<iap::WriteVerified> &verified() const { return verified_; }
    void setSaveTarget(const QString &file) { saveTarget_ = file; }
    void setPasswordUses(int uses) { passwordUses_ = uses; }
    // Keeps each read-back image instead of writing it (--verify writes once both agree).
    void keepReadBacks() { keepReadBacks_ = true; }
    const std::vector<iap::Bytes> &readBacks() const { return readBacks_; }
    void startAnotherReadBack() { saved_ = false; }

    static void WriteOutput(const QString &target, const iap::Bytes &image) {
        if (const auto problem = SaveReadBackFile(target, image))
            throw Failure(*problem);
    }

  private:
    void Fail(ProblemKind kind, const QString &reason) {
        if (!failure_)
            failure_ = CliFailure(kind, reason);
        if (loop_)
            loop_->quit();
    }
    void ThrowFailure() {
        if (failure_)
            throw *failure_;
    }

    // FirmwareView
    void log(const iap::LogText &a) override {
        if (a.placement == iap::LogText::Placement::NewLine) {
            if (lineOpen_)
                out_ << '\n';
            lineOpen_ = true;
        }
        out_ << Q(a.text);
        lineOpen_ = true;
        out_.flush();
    }
    // The engine refused the action before sending anything.
    void showMessage(const QString &text) override { Fail(ProblemKind::InvalidInput, text); }
    void portError(const QString &text) override { Fail(ProblemKind::DeviceFailed, text); }
    void portLost(const QString &reason) override { Fail(ProblemKind::DeviceFailed, reason); }
    void handlerFailed(const QString &text, bool) override { Fail(ProblemKind::Failed, text); }
    void readBackFailed(const QString &reason) override { Fail(ProblemKind::Failed, reason); }
    std::optional<std::string> askPassword() override {
        std::string given = password_;
        if (--passwordUses_ <= 0)
            Wipe(password_);
        return given;
    }
    void writeVerified(const iap::WriteVerified &result) override { verified_ = result; }
    void saveReadBack(const iap::Bytes &image) override {
        if (keepReadBacks_) {
            readBacks_.push_back(image);
            saved_ = true;
            return;
        }
        try {
            WriteOutput(saveTarget_, image);
            saved_ = true;
        } catch (const Failure &e) {
            Fail(e.kind(), Q(e.problem().text));
        }
    }
    // The progress line reads the engine's records; the range only marks the start.
    void setProgressRange(int, int) override { progressClock_.start(); }
    void setProgressPosition(int) override { ShowProgressLine(); }
    void portOpened(const QString &name, std::uint32_t baud) override {
        if (verbose_)
            err_ << QStringLiteral("串口: 以 %1 波特打开 %2\n").arg(baud).arg(name) << Qt::flush;
    }
    void portClosed(const QString &name) override {
        if (verbose_)
            err_ << QStringLiteral("串口: 关闭 %1\n").arg(name) << Qt::flush;
    }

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
        const iap::IapEngine &e = session_.engine();
        const bool writing =
            e.writeRecord().status == iap::WriteStatus::Writing && !e.writeFinished();
        const bool reading = e.readRecord().status == iap::ReadStatus::Reading;
        if (!writing && !reading)
            return;
        const qint64 block = writing ? e.writeRecord().blockSize : e.readRecord().blockSize;
        const qint64 total = writing ? e.writeRecord().totalBlock : e.readRecord().totalBlock;
        const qint64 doneBlocks = writing ? e.writeRecord().currBlock : e.readRecord().currBlock;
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
    std::string password_;
    int passwordUses_ = 1; // read-backs that will ask for it
    FirmwareSession session_;
    std::optional<Failure> failure_;
    QEventLoop *loop_ = nullptr; // RunUntil's, while it runs
    bool lineOpen_ = false;
    QElapsedTimer progressClock_;
    bool progressShown_ = false;
    QString saveTarget_;
    bool saved_ = false;
    bool keepReadBacks_ = false;
    std::vector<iap::Bytes> readBacks_;
    std::optional<iap::WriteVerified> verified_;
};

// ---- Commands ----------------------------------------------------------------------------

// Reads the image and checks it before anything goes on the wire.
QByteArray LoadImageFile(const QString &name, bool bootloader) {
    const InputFileRead read = ReadInputFile(name.toStdString(), kMaxImageBytes);
    const QString reason = QString::fromLocal8Bit(std::strerror(read.error));
    switch (read.problem) {
    case InputFileRead::Problem::None:
        break;
    case InputFileRead::Problem::Missing:
        Bad(QStringLiteral("文件错误! 找不到映像文件 %1。").arg(name));
    case InputFileRead::Problem::NotRegularFile:
        if (QFileInfo(name).isDir())
            Bad(QStringLiteral("文件错误! %1 是文件夹，不是映像文件。").arg(name));
        Bad(QStringLiteral("文件错误! %1 不是普通文件（是管道或设备），不是映像文件。").arg(name));
    case InputFileRead::Problem::TooBig:
        break; // worded with the other size problems below
    case InputFileRead::Problem::Unreadable:
        Bad(QStringLiteral("文件错误! 无法读取映像文件 %1：%2").arg(name, reason));
    }
    const auto size = read.problem == InputFileRead::Problem::TooBig
                          ? static_cast<std::uint64_t>(read.size)
                          : std::uint64_t{read.bytes.size()};
    if (const auto problem = iap::ImageSizeProblem(name.toStdString(), size, bootloader))
        Bad(Q(problem->text));
    QByteArray image(read.bytes.data(), static_cast<qsizetype>(read.bytes.size()));
    if (image.isEmpty())
        Bad(QStringLiteral("文件错误! 映像文件 %1 是空的。").arg(name));
    return image;
}

// The read-back file must be writable before anything is sent: a read-back takes minutes, and
// its image is lost when it cannot be saved.
void CheckOutputWritable(const QString &target) {
    const QFileInfo info(target);
    const auto refuse = [&](const QString &why) {
        throw CliFailure(ProblemKind::Failed, QStringLiteral("无法写入 %1：%2").arg(target, why));
    };
    RequireOutputFile(target);
    if (!info.absoluteDir().exists())
        refuse(QStringLiteral("目录 %1 不存在。").arg(info.absolutePath()));
    if (info.isDir())
        refuse(QStringLiteral("这是一个文件夹。"));
    if (info.exists() && !info.isWritable())
        refuse(QStringLiteral("文件不可写。"));
    // The file is saved through a temporary file beside it, so the folder must take one.
    QTemporaryFile probe(info.absolutePath() + QStringLiteral("/.tolvane-XXXXXX"));
    if (!probe.open())
        refuse(
            QStringLiteral("目录 %1 不可写（%2）。").arg(info.absolutePath(), probe.errorString()));
}

// Why a read-back stopped, with the rule block replies were told apart by.
QString ReadStalled(const iap::IapEngine &engine, double timeoutS) {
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

// A stall after the write's last block was confirmed: it is the verification's read-back that
// got no answer, not the write.
QString VerifyStalled(const iap::IapEngine &engine, double timeoutS) {
    return QStringLiteral("写入已完成（%1 块均已确认），但校验读回时%2")
        .arg(engine.writeRecord().totalBlock)
        .arg(ReadStalled(engine, timeoutS));
}

int FlashWrite(const ParsedArgs &args, QTextStream &out, QTextStream &err) {
    const FlashArgs a = FlashArgsOf(args);
    const QString file = a.files[0];
    if (a.bootloader && a.block)
        Bad(QStringLiteral("--bl 自己使用 128 字节的块，不能与 --block 同用。"));
    if (a.bootloader && a.verify)
        Bad(QStringLiteral("--verify 只用于应用程序映像：引导程序区不在读回的地址范围内。"));
    const QByteArray image = LoadImageFile(file, a.bootloader);
    const auto block = static_cast<std::uint16_t>(a.block.value_or(kDefaultBlock));

    FlashRun session(out, err, a, {});
    iap::IapEngine &engine = session.engine();
    session.Perform(engine.connect(a.port.toStdString(), block));
    // The file was read and checked before anything was sent.
    iap::ImageFile imageFile{file.toStdString(), iap::Bytes(image.begin(), image.end()), {}};
    session.Perform(a.bootloader
                        ? engine.writeBootloader(a.port.toStdString(), std::move(imageFile),
                                                 iap::kDefaultStartAddress)
                        : engine.writeApp(imageFile, iap::kDefaultStartAddress, block, a.verify));
    session.RunUntil([&] { return engine.writeFinished(); }, a.timeoutS,
                     [&] {
                         const iap::WriteRecord &w = engine.writeRecord();
                         if (engine.writeFinished())
                             return VerifyStalled(engine, a.timeoutS);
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
    if (a.verify) {
        // The engine restarts the module and reads the written range back.
        session.RunUntil([&] { return session.verified().has_value(); }, a.timeoutS,
                         [&] { return VerifyStalled(engine, a.timeoutS); });
        session.Finish();
        const iap::WriteVerified &v = *session.verified();
        if (!v.equal)
            throw CliFailure(ProblemKind::Failed, Q(v.text));
        out << QStringLiteral("校验成功：模块中的程序与写入的映像一致。\n") << Qt::flush;
        return kDone;
    }
    session.Finish();
    return kDone;
}

int FlashRead(const ParsedArgs &args, QTextStream &out, QTextStream &err) {
    const FlashArgs a = FlashArgsOf(args);
    const QString file = a.files[0];
    if (!a.sizeKb)
        Bad(QStringLiteral("flash-read 需要 --size KB（程序长度，1 到 %1）。").arg(kMaxReadKb));
    const QString target = Q(iap::WithBinExtension(file.toStdString()));
    CheckOutputWritable(target);
    const auto block = static_cast<std::uint16_t>(a.block.value_or(kDefaultBlock));
    const FlashPasswordStore store;
    if (!store.IsSet()) {
        // The engine refuses a read-back without a password and says how to set one; asked
        // before any port is opened, it sends nothing.
        FlashRun refusal(out, err, a, {});
        refusal.Perform(refusal.engine().read(iap::kDefaultStartAddress, block,
                                              static_cast<std::uint32_t>(*a.sizeKb), false));
        Bad(QStringLiteral("尚未设置上传密码。"));
    }
    WarnIfWritableByOthers(store, err);
    std::string password = EnterPassword(a, err, QStringLiteral("请输入上传密码："));
    if (password.empty() || !PasswordMatches(store, password)) {
        Wipe(password);
        Bad(QStringLiteral("密码错误！没有发送任何数据。"));
    }

    FlashRun session(out, err, a, std::move(password));
    session.setSaveTarget(target);
    const int reads = a.verify ? 2 : 1;
    session.setPasswordUses(reads);
    if (a.verify)
        session.keepReadBacks();
    iap::IapEngine &engine = session.engine();
    session.Perform(engine.connect(a.port.toStdString(), block));
    for (int pass = 0; pass < reads; ++pass) {
        session.startAnotherReadBack();
        session.Perform(engine.read(iap::kDefaultStartAddress, block,
                                    static_cast<std::uint32_t>(*a.sizeKb), store.IsSet()));
        session.RunUntil([&] { return session.saved(); }, a.timeoutS,
                         [&] { return ReadStalled(engine, a.timeoutS); });
    }
    session.Finish();
    if (a.verify) {
        const std::vector<iap::Bytes> &images = session.readBacks();
        if (images[0] != images[1]) {
            const auto differ = std::mismatch(images[0].begin(), images[0].end(), images[1].begin(),
                                              images[1].end());
            const auto at = std::distance(images[0].begin(), differ.first);
            throw CliFailure(
                ProblemKind::Failed,
                QStringLiteral("两次读回的映像不同：第 %1 块（块尺寸 %2 字节）起不一致，"
                               "没有写入文件。")
                    .arg(at / block)
                    .arg(block));
        }
        FlashRun::WriteOutput(target, images[0]);
        out << QStringLiteral("两次读回一致。\n");
    }
    out << QStringLiteral("已保存 %1\n").arg(target) << Qt::flush;
    return kDone;
}

int FlashRestartOrReset(const ParsedArgs &args, QTextStream &out, QTextStream &err, bool restart) {
    const FlashArgs a = FlashArgsOf(args);
    FlashRun session(out, err, a, {});
    iap::IapEngine &engine = session.engine();
    session.Perform(engine.connect(a.port.toStdString(), std::nullopt));
    session.Perform(restart ? engine.restart(a.port.toStdString()) : engine.reset());
    session.Finish();
    return kDone;
}

int FlashPassword(const ParsedArgs &args, QTextStream &out, QTextStream &err) {
    const FlashArgs a = FlashArgsOf(args);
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
    } catch (const Failure &) {
        Wipe(password);
        throw; // a store that cannot be written: exit 1
    }
    Wipe(password);
    out << QStringLiteral("上传密码已设置（%1 中只保存其加盐散列）。\n").arg(store.settingsFile());
    WarnIfWritableByOthers(store, err);
    return kDone;
}

} // namespace

int RunFlashCommand(const ParsedArgs &args, QTextStream &out, QTextStream &err) {
    const QString &command = args.command->name;
    if (command == QLatin1String("flash-write"))
        return FlashWrite(args, out, err);
    if (command == QLatin1String("flash-read"))
        return FlashRead(args, out, err);
    if (command == QLatin1String("flash-restart"))
        return FlashRestartOrReset(args, out, err, true);
    if (command == QLatin1String("flash-reset"))
        return FlashRestartOrReset(args, out, err, false);
    return FlashPassword(args, out, err);
}

} // namespace tolvane::cli
