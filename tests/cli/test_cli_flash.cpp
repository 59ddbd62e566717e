// tolvane-cli's firmware commands as scripts use them: real processes against tolvane-bootsim
// over its real pseudo-terminal. The bootloader records each frame with the line rate it came
// at, so the rates are checked on the line itself.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <ostream>
#include <string>
#include <vector>

#include "support/cli_process.h"
#include "support/files.h"
#include "support/sim_process.h"
#include "support/terminal_process.h"

namespace tolvane {
namespace {

using testing::SimProcess;

// Only a safety net: a write at the protocol's pace takes seconds, but a slow bootloader's
// read-back that is checked twice (--verify, each pass read again where ambiguous) takes a minute.
constexpr int kCliLimitMs = 240000;

using Result = testing::CliResult;

// Fixture shared by every test: each test gets its own temporary folder for images, the
// bootloader's frame record and the password settings, plus at most one running bootsim whose
// pseudo-terminal path is kept in port.
class CliFlash : public ::testing::Test {
  protected:
    // Every helper builds paths inside dir, so a test cannot go on without it.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const QString &name) const { return dir.filePath(name); }

    // Starts the bootloader; its frame record goes to events.txt, the written image to
    // written.bin.
    void StartBootsim(QStringList extra = {}) {
        // Removing the old record first matters when a test starts several bootsims in turn, as
        // the --verify loops do: Frames then sees only the frames of the current bootloader.
        QFile::remove(path("events.txt"));
        // The caller's extra options go after the fixed ones, so a test only adds what differs.
        sim =
            std::make_unique<SimProcess>(QStringList{"--events", path("events.txt"), "--image-out",
                                                     path("written.bin"), "--text-gap", "120"} +
                                         extra);
        // waitReady hands back the pseudo-terminal path that the command line is pointed at with
        // --port.
        port = sim->waitReady();
        ASSERT_TRUE(port.startsWith("/dev/")) << port.toStdString();
    }

    // Each command runs with XDG_CONFIG_HOME set to the test folder, so the stored password lands
    // in config/Tolvane/upgrade.conf here and never touches the user's own settings.
    Result Run(const QStringList &args, const QByteArray &input = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", path("config"));
        return testing::RunCliProcess(args, input, env, kCliLimitMs);
    }

    // The password arrives on stdin ending in a newline, the form that --password-stdin reads; the
    // read-back commands further down give the same password with the same ending.
    void SetPassword(const QByteArray &password) {
        const Result r = Run({"flash-password", "--password-stdin"}, password + "\n");
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
    }

    // Byte i is (i*7 + i/256) & 0xFF, for example i=1 gives 0x07 and i=256 gives 0x701 & 0xFF =
    // 0x01. The i/256 term shifts the pattern for each 256-byte run, so a block stored at the
    // wrong place changes the compared bytes.
    QByteArray WriteImage(const QString &name, int size) {
        QByteArray image(size, '\0');
        for (int i = 0; i < size; ++i)
            image[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
        EXPECT_TRUE(testing::WriteFile(path(name), image)) << name.toStdString();
        return image;
    }

    // Yields whatever testing::ReadFile returns for the file inside the test folder; callers
    // compare it with the expected bytes.
    QByteArray Read(const QString &name) const { return testing::ReadFile(path(name)); }

    // The frame record, waiting until it holds `until` (the bootloader may still be reading
    // the last frame when the command line has ended).
    // A frame sent again right after itself: the fast pace repeats a block whose answer a
    // loaded machine delivered late, which the bootloader takes as the same block.
    static QStringList WithoutRepeats(const QStringList &frames) {
        QStringList out;
        for (const QString &f : frames)
            if (out.isEmpty() || out.last() != f)
                out << f;
        return out;
    }
    // The frame record, waiting until it holds `until` (the bootloader may still be reading the
    // last frame when the command line has ended). It polls events.txt every 20 ms up to
    // testing::kLimitMs; when time runs out it returns what the record holds without failing, so
    // the caller's expectations report what is missing.
    QStringList Frames(const QString &until) {
        const QDeadlineTimer deadline(testing::kLimitMs);
        QString text;
        do {
            text = QString::fromUtf8(Read("events.txt"));
            if (text.contains(until))
                break;
            QThread::msleep(20);
        } while (!deadline.hasExpired());
        QStringList frames;
        // Only lines that hold "frame " become entries, so fault lines such as "fault split" are
        // skipped. The text after the six characters is kept, so "... frame reset baud=115200"
        // becomes "reset baud=115200".
        for (const QString &line : text.split('\n', Qt::SkipEmptyParts)) {
            const int at = line.indexOf(QLatin1String("frame "));
            if (at >= 0)
                frames << line.mid(at + 6);
        }
        return frames;
    }

    // Rounds up to whole kilobytes filled with 0xFF, the form the bootloader stores and reads
    // back. For 2500 bytes: kb = 3524 / 1024 = 3, so 572 bytes of 0xFF are added, giving 3072.
    static QByteArray Padded(QByteArray image) {
        const int kb = (static_cast<int>(image.size()) + 1023) / 1024;
        image.append(QByteArray(kb * 1024 - image.size(), char(0xFF)));
        return image;
    }

    // Runs the command line on a pseudo-terminal with this test's settings folder.
    std::pair<int, QByteArray>
    RunOnTerminal(const QStringList &args,
                  const std::vector<std::pair<QString, QByteArray>> &typing) {
        // Same settings folder as Run, but the command gets a terminal, so its prompts, masking
        // and progress line appear; it returns the exit code and everything drawn on the screen.
        return testing::RunOnTerminal(
            args, typing, {{"XDG_CONFIG_HOME", path("config").toLocal8Bit()}}, testing::kLimitMs);
    }

    // Removed with its contents when the fixture is destroyed, together with the images,
    // events.txt and the settings.
    QTemporaryDir dir;
    // Reset between the cases of a loop before StartBootsim is called again.
    std::unique_ptr<SimProcess> sim;
    QString port;
};

// Default write: 2500 bytes become 3 KB, which is 6 blocks of 512 bytes at 115200 starting at
// 0x08005000. Read back with --size 3 it must give the same padded 3072 bytes.
TEST_F(CliFlash, WriteThenReadBackEqualsThePaddedImage) {
    StartBootsim();
    const QByteArray image = WriteImage("app.bin", 2500);
    const Result w = Run({"flash-write", "--port", port, path("app.bin")});
    ASSERT_EQ(w.code, 0) << w.err.toStdString();
    const QStringList out = w.out.split('\n');
    // The first line names the port and the line settings in that exact form.
    EXPECT_EQ(out.value(0), QStringLiteral(">>COM PORT: %1, 115200, None,8,1").arg(port));
    EXPECT_TRUE(out.contains(QStringLiteral(">>File size :3KB")));
    EXPECT_TRUE(out.contains(QStringLiteral(">>Already in Write Mode,Waitting Command...")));
    EXPECT_TRUE(out.contains(QStringLiteral(">>下载完成,正在重启...")));
    EXPECT_EQ(Read("written.bin"), Padded(image));
    // Waiting for "reset" also makes sure the bootloader has handled the last frame before the
    // list is checked.
    const QStringList frames = Frames("reset");
    ASSERT_FALSE(frames.isEmpty());
    EXPECT_EQ(frames.first(), "write-mode baud=115200 address=0x08005000 block=512 count=6");
    EXPECT_EQ(frames.last(), "reset baud=115200");

    // flash-read refuses to run without a stored password (see
    // ReadWithoutPasswordSetSaysHowToSetIt), so one is set before the read-back.
    SetPassword("abc123");
    const Result r =
        Run({"flash-read", "--port", port, "--size", "3", "--password-stdin", path("back")},
            "abc123\n");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral(">>Already in Read Mode,Waitting Command...")));
    EXPECT_TRUE(r.out.contains(QStringLiteral(">>读回完成,正在重启...")));
    // The output was given as "back"; the command adds ".bin".
    EXPECT_EQ(Read("back.bin"), Padded(image));
    // events.txt still holds the write's frames, so the read's frames are looked for with
    // contains, and only the last entry is checked exactly.
    const QStringList after = Frames("reboot");
    EXPECT_TRUE(after.contains("read-mode baud=115200 address=0x08005000 block=512 count=6"));
    EXPECT_EQ(after.last(), "reboot baud=115200");
}

// With 1024-byte blocks an 8192-byte image needs no padding, so written.bin must equal the image
// byte for byte.
TEST_F(CliFlash, FastWriteAndReadWithLargeBlocks) {
    StartBootsim({"--no-text"});
    const QByteArray image = WriteImage("app.bin", 8192);
    const Result w =
        Run({"flash-write", "--port", port, "--block", "1024", "--fast", path("app.bin")});
    ASSERT_EQ(w.code, 0) << w.err.toStdString();
    EXPECT_EQ(Read("written.bin"), image);
    SetPassword("abc123");
    const Result r = Run({"flash-read", "--port", port, "--size", "8", "--block", "1024", "--fast",
                          "--password-stdin", path("back.BIN")},
                         "abc123\n");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // A name ending in ".bin" in any case is used as given.
    EXPECT_EQ(Read("back.BIN"), image);
    EXPECT_FALSE(QFile::exists(path("back.BIN.bin")));
}

// A bootloader image of 700 bytes goes in 128-byte blocks: padded to 1024 bytes, that is 8 blocks,
// so the record holds write-mode, blocks 0 to 7 and reset, all at 9600.
TEST_F(CliFlash, BootloaderWriteRunsAt9600AndEndsAt115200) {
    StartBootsim({"--no-text"});
    const QByteArray image = WriteImage("bl.bin", 700);
    const Result w =
        Run({"flash-write", "--port", port, "--bl", "--fast", "--verbose", path("bl.bin")});
    ASSERT_EQ(w.code, 0) << w.err.toStdString();
    EXPECT_TRUE(w.out.contains(QStringLiteral(">>COM PORT: %1, 9600, None,8,1").arg(port)));
    EXPECT_EQ(Read("written.bin"), Padded(image));
    // --fast may send a block again right after itself, so repeats are merged before counting to 1
    // + 8 + 1.
    const QStringList frames = WithoutRepeats(Frames("reset"));
    ASSERT_EQ(frames.size(), 1 + 8 + 1) << frames.join('\n').toStdString();
    EXPECT_EQ(frames.first(), "write-mode baud=9600 address=0x08005000 block=128 count=8");
    for (int i = 1; i <= 8; ++i)
        EXPECT_EQ(frames[i], QStringLiteral("block baud=9600 number=%1").arg(i - 1));
    EXPECT_EQ(frames.last(), "reset baud=9600");
    // After the reset the port is opened again at 115200 before the command ends.
    const QStringList opens =
        w.err.split('\n').filter(QRegularExpression(QStringLiteral("^串口: 以 \\d+ 波特打开")));
    ASSERT_EQ(opens.size(), 3) << w.err.toStdString();
    EXPECT_TRUE(opens[0].contains("115200"));
    EXPECT_TRUE(opens[1].contains("9600"));
    EXPECT_TRUE(opens[2].contains("115200"));
}

// flash-restart reports two openings, at 9600 and then at 115200, and flash-reset one. Together
// the record holds exactly one reboot frame at 9600 and one reset frame at 115200.
TEST_F(CliFlash, RestartRebootsAt9600AndResetGoesAt115200) {
    StartBootsim({"--no-text"});
    const Result restart = Run({"flash-restart", "--port", port});
    ASSERT_EQ(restart.code, 0) << restart.err.toStdString();
    EXPECT_TRUE(restart.out.contains(QStringLiteral(">>COM PORT: %1, 9600, None,8,1\n"
                                                    ">>COM PORT: %1, 115200, None,8,1")
                                         .arg(port)))
        << restart.out.toStdString();
    const Result reset = Run({"flash-reset", "--port", port});
    ASSERT_EQ(reset.code, 0) << reset.err.toStdString();
    EXPECT_EQ(Frames("reset"), (QStringList{"reboot baud=9600", "reset baud=115200"}));
}

// A quarter of the replies are split or corrupted. The fixed seed makes the run repeatable, and
// the fault lines in events.txt prove that faults really happened, so a pass is not just a quiet
// line.
TEST_F(CliFlash, SplitAndCorruptedRepliesAreRetried) {
    StartBootsim({"--no-text", "--split", "0.25", "--corrupt", "0.25", "--seed", "3"});
    const QByteArray image = WriteImage("app.bin", 2048);
    const Result w =
        Run({"flash-write", "--port", port, "--block", "256", "--fast", path("app.bin")});
    ASSERT_EQ(w.code, 0) << w.err.toStdString();
    EXPECT_EQ(Read("written.bin"), image);
    SetPassword("abc123");
    const Result r = Run({"flash-read", "--port", port, "--size", "2", "--block", "256",
                          "--password-stdin", path("back.bin")},
                         "abc123\n");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(Read("back.bin"), image);
    const QString events = QString::fromUtf8(Read("events.txt"));
    EXPECT_TRUE(events.contains("fault split"));
    EXPECT_TRUE(events.contains("fault corrupt"));
}

// --load gives the bootloader flash.bin as its flash contents, so the read-back can be compared
// with it without writing first.
TEST_F(CliFlash, LateAndDuplicatedBlockRepliesAreNotStoredTwice) {
    const QByteArray image = WriteImage("flash.bin", 1024);
    // Some replies come twice, the copy after a pause; some come late, after the request has
    // gone out again at the paced rate.
    StartBootsim({"--no-text", "--load", path("flash.bin"), "--duplicate", "0.3", "--delay", "180",
                  "--delay-probability", "0.3", "--seed", "2"});
    SetPassword("abc123");
    // The same read runs paced and then fast against the same bootloader, whose record keeps
    // growing.
    for (const bool fast : {false, true}) {
        QStringList args{"flash-read",       "--port",        port, "--size", "1", "--block", "128",
                         "--password-stdin", path("back.bin")};
        if (fast)
            args << "--fast";
        // Without removing it, a file left by the paced pass could satisfy the fast pass's
        // comparison.
        QFile::remove(path("back.bin"));
        const Result r = Run(args, "abc123\n");
        ASSERT_EQ(r.code, 0) << "fast=" << fast << ": " << r.err.toStdString();
        EXPECT_EQ(Read("back.bin"), image) << "fast=" << fast;
    }
    const QString events = QString::fromUtf8(Read("events.txt"));
    EXPECT_TRUE(events.contains("fault duplicate"));
    EXPECT_TRUE(events.contains("fault delay"));
}

// No reply comes, and after --timeout 1 the command gives up with exit 3. The message names block
// 0 of 2, since 1024 bytes make two 512-byte blocks.
TEST_F(CliFlash, NoAnswerEndsWithThreeNamingTheBlock) {
    StartBootsim({"--no-text", "--drop", "1"});
    WriteImage("app.bin", 1024);
    const Result w = Run({"flash-write", "--port", port, "--timeout", "1", path("app.bin")});
    EXPECT_EQ(w.code, 3);
    EXPECT_TRUE(w.err.contains(QStringLiteral("第 0 块（共 2 块）"))) << w.err.toStdString();
}

// Each case is a usage error: exit 2, a message with the given text, and nothing sent on the line.
TEST_F(CliFlash, BadInputSendsNothing) {
    StartBootsim({"--no-text"});
    WriteImage("app.bin", 1024);
    // 20481 bytes is one past 20480 (20 KB), the largest bootloader image accepted; bl-limit.bin
    // sits exactly at the limit, so its case fails only because of --block.
    WriteImage("big-bl.bin", 20481);
    WriteImage("bl-limit.bin", 20480);
    // Opening for writing is enough to create the zero-byte image.
    QFile(path("empty.bin")).open(QIODevice::WriteOnly);
    SetPassword("abc123");
    struct Case {
        const char *name;
        QStringList args;
        QByteArray input;
        QString message;
    };
    const Case cases[] = {
        {"no port", {"flash-write", path("app.bin")}, {}, "--port"},
        {"missing image", {"flash-write", "--port", port, path("none.bin")}, {}, "找不到"},
        {"empty image", {"flash-write", "--port", port, path("empty.bin")}, {}, "文件错误!"},
        {"image is a folder", {"flash-write", "--port", port, dir.path()}, {}, "是文件夹"},
        {"bootloader above 20 KB",
         {"flash-write", "--port", port, "--bl", path("big-bl.bin")},
         {},
         "BL文件大小错误!"},
        {"--bl with --block",
         {"flash-write", "--port", port, "--bl", "--block", "128", path("bl-limit.bin")},
         {},
         "--bl"},
        {"block size not offered",
         {"flash-write", "--port", port, "--block", "100", path("app.bin")},
         {},
         "--block 100"},
        {"size zero",
         {"flash-read", "--port", port, "--size", "0", "--password-stdin", path("o")},
         "abc123\n",
         "--size"},
        {"size above 1024",
         {"flash-read", "--port", port, "--size", "1025", "--password-stdin", path("o")},
         "abc123\n",
         "--size"},
        {"wrong password",
         {"flash-read", "--port", port, "--size", "1", "--password-stdin", path("o")},
         "abc124\n",
         "密码错误"},
        {"empty password",
         {"flash-read", "--port", port, "--size", "1", "--password-stdin", path("o")},
         "\n",
         "密码错误"},
        {"password without a terminal",
         {"flash-read", "--port", port, "--size", "1", path("o")},
         {},
         "--password-stdin"},
        {"password not UTF-8",
         {"flash-read", "--port", port, "--size", "1", "--password-stdin", path("o")},
         "abc\xFF\n",
         "UTF-8"},
        {"password of 256 characters",
         {"flash-password", "--password-stdin"},
         QByteArray(256, 'a') + "\n",
         "255"},
    };
    // Run gives input only to the cases that read a password; cases with an empty input get none.
    for (const Case &c : cases) {
        const Result r = Run(c.args, c.input);
        EXPECT_EQ(r.code, 2) << c.name << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << c.name << ": " << r.err.toStdString();
    }
    // Nothing reached the bootloader.
    EXPECT_TRUE(Frames({}).isEmpty());
    EXPECT_FALSE(QFile::exists(path("o.bin")));
}

// Exit 1 covers a port that does not exist and an output folder that does not exist, as opposed to
// the exit 2 of bad arguments.
TEST_F(CliFlash, PortOrOutputThatCannotBeUsedEndsWithOne) {
    StartBootsim({"--no-text"});
    WriteImage("app.bin", 1024);
    SetPassword("abc123");
    const Result noPort =
        Run({"flash-write", "--port", "/dev/tolvane-no-such-port", path("app.bin")});
    EXPECT_EQ(noPort.code, 1);
    EXPECT_TRUE(noPort.err.contains(QStringLiteral("不存在"))) << noPort.err.toStdString();
    const Result noDir = Run({"flash-read", "--port", port, "--size", "1", "--password-stdin",
                              path("missing-dir/out.bin")},
                             "abc123\n");
    EXPECT_EQ(noDir.code, 1);
    // The missing output folder must be found before anything is sent.
    EXPECT_TRUE(Frames({}).isEmpty());
}

// What is no serial line or no writable output is named, and nothing is sent.
TEST_F(CliFlash, NoSerialLineOrUnwritableOutputIsNamedAndNothingSent) {
    // Each case is refused by what the port or the output path is, with exit 1, and nothing
    // reaches the bootloader.
    StartBootsim({"--no-text"});
    WriteImage("app.bin", 1024);
    SetPassword("abc123");
    // A folder named like an output file: the read must refuse it rather than write into it.
    QDir(dir.path()).mkdir("folder.bin");
    struct Case {
        const char *name;
        QStringList args;
        QString message;
    };
    std::vector<Case> cases{
        {"port is a folder", {"flash-write", "--port", dir.path(), path("app.bin")}, "文件夹"},
        {"port is a regular file",
         {"flash-write", "--port", path("app.bin"), path("app.bin")},
         "普通文件"},
        {"port is no terminal", {"flash-reset", "--port", "/dev/null"}, "不是终端设备"},
        {"output is a folder",
         {"flash-read", "--port", port, "--size", "1", "--password-stdin", path("folder.bin")},
         "文件夹"},
    };
    // The virtual console case is only added when /dev/tty0 exists on the machine that runs the
    // test.
    struct stat console {};
    if (::stat("/dev/tty0", &console) == 0) // a virtual console: major 4, minor 0
        cases.push_back({"port is a virtual console",
                         {"flash-write", "--port", "/dev/tty0", path("app.bin")},
                         "虚拟控制台"});
    for (const Case &c : cases) {
        // Every case gets the password on stdin; only the flash-read case reads it.
        const Result r = Run(c.args, "abc123\n");
        EXPECT_EQ(r.code, 1) << c.name << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << c.name << ": " << r.err.toStdString();
    }
    EXPECT_TRUE(Frames({}).isEmpty());
}

// A settings file with a huge iteration count is refused at once, not checked for minutes;
// settings that others may write are warned about.
TEST_F(CliFlash, TamperedOrLooseSettingsAreReported) {
    // Two checks on the settings: a settings folder that others may write to gives a warning while
    // the command still succeeds, and a tampered iteration count makes the command fail before any
    // frame goes out.
    StartBootsim({"--no-text"});
    SetPassword("abc123");
    const QString conf = path("config/Tolvane/upgrade.conf");
    // Mode 0777 makes the folder writable by others, which must give a warning while the command
    // still succeeds.
    ASSERT_EQ(::chmod(QFile::encodeName(path("config/Tolvane")).constData(), 0777), 0);
    const Result loose = Run({"flash-password", "--password-stdin"}, "abc123\n");
    EXPECT_EQ(loose.code, 0);
    EXPECT_TRUE(loose.err.contains(QStringLiteral("可被其他用户写入"))) << loose.err.toStdString();
    // Put back to 0700 so the later read fails only because of the iteration count.
    ASSERT_EQ(::chmod(QFile::encodeName(path("config/Tolvane")).constData(), 0700), 0);

    QString text = QString::fromUtf8(Read("config/Tolvane/upgrade.conf"));
    // Every "iterations=<digits>" entry is set to 2000000000; the read must stop with exit 1
    // naming the iteration count, before any frame.
    text.replace(QRegularExpression(QStringLiteral("iterations=\\d+")),
                 QStringLiteral("iterations=2000000000"));
    ASSERT_TRUE(testing::WriteFile(conf, text.toUtf8()));
    const Result r =
        Run({"flash-read", "--port", port, "--size", "1", "--password-stdin", path("o.bin")},
            "abc123\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("迭代次数"))) << r.err.toStdString();
    EXPECT_TRUE(Frames({}).isEmpty());
}

// Bootloaders the protocol allows, through the command line: replies without block numbers,
// replies slower than the tick, at both paces. Each run ends exact, or with an error and a
// non-zero exit; never a wrong file with exit 0. One case per test, so that they run side by
// side.
struct BootloaderVariant {
    const char *name;
    QStringList bootsim;
    QStringList pace;
    bool verify;
};
// gtest prints a failing parameter with this, so it shows the case name instead of raw bytes.
void PrintTo(const BootloaderVariant &v, std::ostream *os) {
    *os << v.name;
}

class BootloaderVariants : public CliFlash,
                           public ::testing::WithParamInterface<BootloaderVariant> {};

// The write must always succeed exactly. A read may fail only when --verify is set, and then it
// must leave no back.bin; a read that exits 0 must give the exact image.
TEST_P(BootloaderVariants, EndExactOrWithAnError) {
    const BootloaderVariant &c = GetParam();
    const QByteArray image = WriteImage("app.bin", 4096);
    StartBootsim(QStringList{"--no-text"} + c.bootsim);
    const Result w = Run(QStringList{"flash-write", "--port", port, path("app.bin")} + c.pace);
    ASSERT_EQ(w.code, 0) << w.err.toStdString();
    EXPECT_EQ(Read("written.bin"), image);
    SetPassword("abc123");
    // Removed so that only this read can produce the file being checked.
    QFile::remove(path("back.bin"));
    QStringList read{"flash-read",       "--port",        port, "--size", "4",
                     "--password-stdin", path("back.bin")};
    if (c.verify)
        read << "--verify";
    const Result r = Run(read + c.pace, "abc123\n");
    if (r.code == 0) {
        EXPECT_EQ(Read("back.bin"), image) << "a wrong file with exit 0";
    } else {
        EXPECT_FALSE(QFile::exists(path("back.bin"))) << r.err.toStdString();
        EXPECT_TRUE(c.verify) << r.err.toStdString();
    }
}

// The lambda turns each case name into the test name; gtest needs these names to be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    CliFlash, BootloaderVariants,
    ::testing::Values(
        BootloaderVariant{"Aa55Answering250msPaced",
                          {"--reply-header", "aa55", "--reply-delay", "250"},
                          {},
                          false},
        BootloaderVariant{"ZeroBlockHeaderPaced", {"--reply-header", "zero-block"}, {}, false},
        BootloaderVariant{"ZeroBlockAnswering400msFast",
                          {"--reply-header", "zero-block", "--reply-delay", "400"},
                          {"--fast"},
                          false},
        BootloaderVariant{"EchoAnswering400msPaced", {"--reply-delay", "400"}, {}, false},
        // A progress mark or line end right behind each reply, in the same write.
        BootloaderVariant{"EchoDotBehindRepliesPaced", {"--trailer", "."}, {}, false},
        BootloaderVariant{"Aa55LineEndBehindRepliesFast",
                          {"--reply-header", "aa55", "--trailer", "\\r\\n"},
                          {"--fast"},
                          false},
        BootloaderVariant{
            "Aa55DroppedAndDuplicatedRepliesFastVerified",
            {"--reply-header", "aa55", "--drop", "0.2", "--duplicate", "0.2", "--seed", "5"},
            {"--fast"},
            true}),
    [](const ::testing::TestParamInfo<BootloaderVariant> &info) {
        return std::string(info.param.name);
    });

// A bootloader without the header echo whose replies sometimes come twice, the second copy
// 250-450 ms later, read without --verify: the command line reads again and compares where it
// cannot tell the replies apart. It ends with the exact image, or with exit 1 naming the block
// and no file - never a different file with exit 0.
struct AmbiguousReplies {
    // The seed is kept as text because it goes straight onto the bootsim command line after
    // --seed.
    const char *name;
    QStringList bootsim;
    QStringList pace;
    const char *seed;
};
void PrintTo(const AmbiguousReplies &v, std::ostream *os) {
    *os << v.name;
}

class AmbiguousReadBack : public CliFlash,
                          public ::testing::WithParamInterface<AmbiguousReplies> {};

// Paced and fast reads of 4 KB from a loaded flash with late duplicate replies. A failure must be
// exit 1 naming a block number and leave no back.bin.
TEST_P(AmbiguousReadBack, EndsExactOrWithAnErrorNeverADifferentFile) {
    const AmbiguousReplies &c = GetParam();
    const QByteArray image = WriteImage("flash.bin", 4096);
    SetPassword("abc123");
    StartBootsim(QStringList{"--no-text", "--load", path("flash.bin"), "--seed", c.seed} +
                 c.bootsim);
    const Result r = Run(QStringList{"flash-read", "--port", port, "--size", "4",
                                     "--password-stdin", path("back.bin")} +
                             c.pace,
                         "abc123\n");
    if (r.code == 0) {
        EXPECT_EQ(Read("back.bin"), image) << "a wrong file with exit 0";
    } else {
        EXPECT_EQ(r.code, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QRegularExpression(QStringLiteral("第 \\d+ 块"))))
            << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(path("back.bin")));
    }
}

// Ten cases: the aa55 and zero-block replies at both paces and the echoing replies only fast, each
// with seeds 1 and 2. lateCopies duplicates 30% of the replies and sends each copy 250 to 450 ms
// later.
std::vector<AmbiguousReplies> AmbiguousCases() {
    const QStringList lateCopies{"--duplicate", "0.3", "--duplicate-after", "250-450"};
    const QStringList aa55{"--reply-header", "aa55"};
    const QStringList zero{"--reply-header", "zero-block"};
    return {
        {"Aa55LateCopiesPacedSeed1", aa55 + lateCopies, {}, "1"},
        {"Aa55LateCopiesPacedSeed2", aa55 + lateCopies, {}, "2"},
        {"Aa55LateCopiesFastSeed1", aa55 + lateCopies, {"--fast"}, "1"},
        {"Aa55LateCopiesFastSeed2", aa55 + lateCopies, {"--fast"}, "2"},
        {"ZeroBlockLateCopiesPacedSeed1", zero + lateCopies, {}, "1"},
        {"ZeroBlockLateCopiesPacedSeed2", zero + lateCopies, {}, "2"},
        {"ZeroBlockLateCopiesFastSeed1", zero + lateCopies, {"--fast"}, "1"},
        {"ZeroBlockLateCopiesFastSeed2", zero + lateCopies, {"--fast"}, "2"},
        {"EchoLateCopiesFastSeed1", lateCopies, {"--fast"}, "1"},
        {"EchoLateCopiesFastSeed2", lateCopies, {"--fast"}, "2"},
    };
}

INSTANTIATE_TEST_SUITE_P(CliFlash, AmbiguousReadBack, ::testing::ValuesIn(AmbiguousCases()),
                         [](const ::testing::TestParamInfo<AmbiguousReplies> &info) {
                             return std::string(info.param.name);
                         });

// flash-write --verify: after the write's reset, Restart and a read-back of the written size
// compared with the padded image. No read-back password is needed; nothing is saved.
TEST_F(CliFlash, WriteVerifyComparesTheFlashWithThePaddedImage) {
    // 5000 bytes pad to 5120, which is 10 blocks of 512; this is the count=10 expected in the
    // read-mode frame.
    WriteImage("app.bin", 5000);
    struct Case {
        const char *name;
        QStringList bootsim;
        QStringList pace;
        int code;
        QString says;
    };
    const Case cases[] = {
        {"equal, paced", {}, {}, 0, QStringLiteral("校验成功：模块中的程序与写入的映像一致。")},
        {"equal, fast, no echo",
         {"--reply-header", "aa55"},
         {"--fast"},
         0,
         QStringLiteral("校验成功")},
        // 0x08005A03: byte 0xA03 of the image, byte 3 of block 5 of 512 bytes.
        {"bad flash cell, paced",
         {"--bad-cell", "0x08005A03"},
         {},
         1,
         QStringLiteral("校验失败: 第 5 块 (块尺寸 512 字节, 块内偏移 0x3, 闪存地址 0x08005A03) "
                        "与写入的映像不同。模块停在引导程序中, 请重新写入。")},
        {"bad flash cell, fast",
         {"--bad-cell", "0x08005A03"},
         {"--fast"},
         1,
         QStringLiteral("闪存地址 0x08005A03")},
    };
    // Each case starts its own bootsim and ends it with sim.reset(); StartBootsim clears
    // events.txt, so the frames checked belong to this case alone.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StartBootsim(c.bootsim);
        const Result w =
            Run(QStringList{"flash-write", "--port", port, path("app.bin"), "--verify"} + c.pace);
        EXPECT_EQ(w.code, c.code) << w.err.toStdString();
        // Success is reported on stdout and failure on stderr, so the expected text is looked for
        // in the stream that matches the exit code.
        EXPECT_TRUE((w.code == 0 ? w.out : w.err).contains(c.says))
            << w.out.toStdString() << w.err.toStdString();
        // The steps a user would take: the write's reset, Restart, a read-back of 5 KB.
        const QStringList frames = Frames("read-mode");
        // The three frames from the write's reset onward must be reset at 115200, reboot at 9600
        // and read-mode for all 10 blocks.
        const auto reset = frames.indexOf("reset baud=115200");
        ASSERT_GE(reset, 0);
        EXPECT_EQ(frames.mid(reset, 3),
                  (QStringList{"reset baud=115200", "reboot baud=9600",
                               "read-mode baud=115200 address=0x08005000 block=512 count=10"}));
        // No config folder may appear, which shows that the verification neither reads nor writes
        // a password store.
        EXPECT_FALSE(QFile::exists(path("config"))) << "a password store was touched";
        // Restarted only when equal: a flash that differs stays in its bootloader. A reset
        // sent afterwards marks the end of what the line delivered, in order.
        EXPECT_EQ(Run({"flash-reset", "--port", port}).code, 0);
        QStringList all;
        // Polls every 20 ms until the write's reset and the extra reset have both been recorded,
        // or until the deadline.
        for (const QDeadlineTimer deadline(testing::kLimitMs);; QThread::msleep(20)) {
            all = Frames({});
            if (all.count("reset baud=115200") >= 2 || deadline.hasExpired())
                break;
        }
        ASSERT_EQ(all.count("reset baud=115200"), 2);
        // From the last read-mode frame on: when the flash equals the image, one reboot follows
        // before the closing reset; when it differs, there is none.
        const QStringList afterRead = all.mid(all.lastIndexOf(QRegularExpression("read-mode .*")));
        EXPECT_EQ(afterRead.filter(QRegularExpression("^reboot ")).size(), c.code == 0 ? 1 : 0);
        sim.reset();
    }
}

// A module that answers nothing once the write is complete: the verification's read-back got
// no answer, and the message says so after a write that completed, not that the write did not.
TEST_F(CliFlash, WriteVerifyWithoutAnswerNamesTheReadBackAfterACompleteWrite) {
    // --silent-after-write: the write is confirmed block by block, then the read-mode request of
    // the verification gets no reply within --timeout 2, which gives exit 3.
    WriteImage("app.bin", 5120); // 10 blocks of 512 bytes
    for (const QStringList &pace : {QStringList{}, QStringList{"--fast"}}) {
        SCOPED_TRACE(pace.join(' ').toStdString());
        StartBootsim({"--no-text", "--silent-after-write"});
        const Result w = Run(QStringList{"flash-write", "--port", port, "--timeout", "2",
                                         "--verify", path("app.bin")} +
                             pace);
        EXPECT_EQ(w.code, 3) << w.err.toStdString();
        EXPECT_TRUE(w.out.contains(QStringLiteral(">>下载完成,正在重启...")))
            << w.out.toStdString();
        EXPECT_TRUE(w.err.contains(QStringLiteral("写入已完成（10 块均已确认），但校验读回时读模式"
                                                  "请求在 2 秒内没有应答。")))
            << w.err.toStdString();
        // "block 10 of 10" would wrongly blame the write for a failure that happened during the
        // read-back.
        EXPECT_FALSE(w.err.contains(QStringLiteral("第 10 块（共 10 块）"))) << w.err.toStdString();
        // The read-mode request did go out, at 115200, before the silence.
        EXPECT_TRUE(Frames("read-mode").join('\n').contains("read-mode baud=115200"));
        sim.reset();
    }
}

// --verify together with --bl is a usage error: exit 2, and no frame is sent.
TEST_F(CliFlash, WriteVerifyRefusesABootloaderImage) {
    StartBootsim();
    WriteImage("bl.bin", 1000);
    const Result r = Run({"flash-write", "--port", port, path("bl.bin"), "--bl", "--verify"});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains("--verify")) << r.err.toStdString();
    EXPECT_TRUE(Frames("").isEmpty()) << "sent something";
}

// The read-back the issue was found with: 10 KB from a bootloader whose replies start with
// AA 55 00 00 00 00 and come after 250 ms, read twice and compared.
TEST_F(CliFlash, VerifyReadsTwiceAndWritesOnlyEqualImages) {
    // 10 KB read with aa55 replies after 250 ms and --verify: exactly two read-mode frames show
    // that it was read twice, and the file is written only because both reads agree.
    const QByteArray image = WriteImage("flash.bin", 10240);
    StartBootsim({"--no-text", "--load", path("flash.bin"), "--reply-header", "aa55",
                  "--reply-delay", "250"});
    SetPassword("abc123");
    const Result r = Run({"flash-read", "--port", port, "--size", "10", "--password-stdin",
                          "--verify", path("back.bin")},
                         "abc123\n");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(Read("back.bin"), image);
    EXPECT_TRUE(r.out.contains(QStringLiteral("两次读回一致")));
    EXPECT_EQ(Frames("reboot").filter("read-mode").size(), 2);
}

// A direct QProcess rather than Run, so that the test can act while the write is still running;
// the 64 KB image keeps it busy long enough.
TEST_F(CliFlash, BootloaderThatGoesAwayMidWriteEndsWithOne) {
    StartBootsim({"--no-text"});
    WriteImage("app.bin", 64 * 1024);
    QProcess cli;
    cli.start(testing::BuiltFile(TOLVANE_CLI_PATH),
              {"flash-write", "--port", port, path("app.bin")});
    // Waits until block 2 has been recorded, so the bootloader stops partway through the write.
    Frames("number=2");
    // Stopping bootsim takes the pseudo-terminal away; the command must end on its own with exit 1
    // and name the port, not crash or hang.
    EXPECT_EQ(sim->stop(SIGTERM), 0);
    ASSERT_TRUE(cli.waitForFinished(kCliLimitMs));
    EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(cli.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(cli.readAllStandardError()).contains(port));
}

// No settings folder exists yet, so the read is refused with exit 2 and a hint to run
// flash-password.
TEST_F(CliFlash, ReadWithoutPasswordSetSaysHowToSetIt) {
    StartBootsim({"--no-text"});
    const Result r = Run(
        {"flash-read", "--port", port, "--size", "1", "--password-stdin", path("o")}, "abc123\n");
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains("flash-password")) << r.err.toStdString();
}

TEST_F(CliFlash, PasswordIsStoredPrivatelyAndNeverEchoed) {
    // An empty password is refused with exit 2, before any settings file is created.
    const Result empty = Run({"flash-password", "--password-stdin"}, "\n");
    EXPECT_EQ(empty.code, 2);
    EXPECT_FALSE(QFile::exists(path("config/Tolvane/upgrade.conf")));
    const Result set = Run({"flash-password", "--password-stdin"}, "s3cret\n");
    ASSERT_EQ(set.code, 0) << set.err.toStdString();
    EXPECT_FALSE(set.out.contains("s3cret"));
    EXPECT_FALSE(set.err.contains("s3cret"));
    const QString file = path("config/Tolvane/upgrade.conf");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    // Only the owner may read or write the settings file, and the password never appears in it as
    // plain text.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(Read("config/Tolvane/upgrade.conf").contains("s3cret"));
}

// On a terminal the password is typed twice at the two prompts, with \r as the Enter key, and each
// character shows as an asterisk.
TEST_F(CliFlash, PasswordOnATerminalIsAskedTwiceAndMasked) {
    const auto [code, screen] =
        RunOnTerminal({"flash-password"}, {{QStringLiteral("新的上传密码："), "s3cret\r"},
                                           {QStringLiteral("再输入一次："), "s3cret\r"}});
    EXPECT_EQ(code, 0) << screen.toStdString();
    EXPECT_TRUE(screen.contains("******")) << screen.toStdString();
    EXPECT_FALSE(screen.contains("s3cret")) << screen.toStdString();
    // The password now opens a read-back, typed at the masked prompt.
    StartBootsim({"--no-text"});
    // Without --password-stdin the read asks at a masked prompt. The fresh bootsim's flash reads
    // as 1024 bytes of 0xFF, and "back" is saved as back.bin.
    const auto [readCode, readScreen] = RunOnTerminal(
        {"flash-read", "--port", port, "--size", "1", "--block", "1024", "--fast", path("back")},
        {{QStringLiteral("请输入上传密码："), "s3cret\r"}});
    EXPECT_EQ(readCode, 0) << readScreen.toStdString();
    EXPECT_FALSE(readScreen.contains("s3cret"));
    EXPECT_EQ(Read("back.bin"), QByteArray(1024, char(0xFF)));
}

// On a terminal the progress line is redrawn after a carriage return with bytes done of 4096, the
// rate and the seconds left; when piped it is absent, which the missing "remaining" word in stderr
// shows.
TEST_F(CliFlash, ProgressLineShowsOnATerminalOnly) {
    StartBootsim({"--no-text"});
    WriteImage("app.bin", 4096);
    const auto [code, screen] = RunOnTerminal({"flash-write", "--port", port, path("app.bin")}, {});
    ASSERT_EQ(code, 0) << screen.toStdString();
    // Bytes done of all, the rate and the time left, redrawn in place.
    EXPECT_TRUE(QString::fromUtf8(screen).contains(
        QRegularExpression(QStringLiteral("\r\\d+/4096 字节  \\d+ B/s  剩余 \\d+ s"))))
        << screen.toStdString();
    const Result piped = Run({"flash-write", "--port", port, path("app.bin")});
    ASSERT_EQ(piped.code, 0) << piped.err.toStdString();
    EXPECT_FALSE(piped.err.contains(QStringLiteral("剩余")));
}

// Two different entries end with exit 2 and a mismatch message, and no settings file is written.
TEST_F(CliFlash, PasswordsThatDifferOnATerminalChangeNothing) {
    const auto [code, screen] =
        RunOnTerminal({"flash-password"}, {{QStringLiteral("新的上传密码："), "abc123\r"},
                                           {QStringLiteral("再输入一次："), "abc124\r"}});
    EXPECT_EQ(code, 2);
    EXPECT_TRUE(QString::fromUtf8(screen).contains(QStringLiteral("不一致")))
        << screen.toStdString();
    EXPECT_FALSE(QFile::exists(path("config/Tolvane/upgrade.conf")));
}

} // namespace
} // namespace tolvane
