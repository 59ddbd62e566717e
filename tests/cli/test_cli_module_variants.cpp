// tolvane-cli table-upload / table-download against tolvane-sim playing the other modules a
// command table may meet (acknowledgements with zeros or a fixed pattern, rows filed by arrival,
// stored order numbers in read answers, answers from another source port), on clean and faulty
// lines, at the window's pace and with --fast. Every run ends with the table exactly as the
// module returns it, or with a clear error and a non-zero exit: never a hang, never a wrong file
// with exit 0. And acknowledgements of a parameter write count only from the target module.
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include "support/cli_process.h"
#include "support/command_table_file.h"
#include "support/files.h"
#include "support/search_only_module.h"
#include "support/sim_process.h"

namespace tolvane {
namespace {

using testing::CliResult;
using testing::ReadFile;
using testing::RunCliFromLoopback;
using testing::SimProcess;
using testing::WriteFile;

constexpr int kRows = 12;

// Unnamed rows with order numbers 0, step, 2 * step, ...
QByteArray TableFile(int rows, int orderStep) {
    return testing::CommandTableFile({.rows = rows,
                                      .orderStep = orderStep,
                                      .slaves = 5,
                                      .firstRegister = 30000,
                                      .registerStep = 11,
                                      .named = false,
                                      .readWrite = [](int row) { return row % 3 == 0; }});
}

const QStringList kClean;
const QStringList kLossy{"--drop", "0.2", "--duplicate", "0.2", "--late", "0.2"};
const QStringList kDrop{"--drop", "0.2"};
const QStringList kDuplicate{"--duplicate", "0.3"};
const QStringList kLate{"--late", "0.3"};
const QStringList kWindowPace;
const QStringList kFast{"--fast"};

struct VariantRun {
    const char *name;
    QStringList module; // the variant's options of tolvane-sim
    QStringList line;   // its faults
    QStringList pace;
    int sentStep = 1; // order numbers of the uploaded table: 0, step, 2 * step, ...
};

class ModuleVariants : public ::testing::TestWithParam<VariantRun> {
  protected:
    QTemporaryDir dir;
    QString path(const char *name) { return dir.filePath(QString::fromLatin1(name)); }
};

// Upload to port 2, download from port 2. The downloaded file is saved renumbered, as 保存 saves
// a table, so whatever order numbers the module returns, the rows come back in their order
// numbered 0, 1, 2, ...: a row skipped, doubled or out of place shows.
TEST_P(ModuleVariants, RoundTripEndsExactOrWithAClearError) {
    const VariantRun &run = GetParam();
    const QByteArray sent = TableFile(kRows, run.sentStep);
    const QByteArray expected = TableFile(kRows, 1);
    ASSERT_TRUE(WriteFile(path("sent.par"), sent));
    const QStringList upload = QStringList{"table-upload", "127.0.0.2", "2", path("sent.par")} +
                               run.pace +
                               (run.sentStep == 1 ? QStringList{} : QStringList{"--as-is"});
    const QStringList download =
        QStringList{"table-download", "127.0.0.2", "2", path("back.par")} + run.pace;

    // A lost search answer ends a command with exit 4 before the transfer starts: that is not
    // what this test is about, so the run goes again with the next seed of faults.
    bool transferred = false;
    for (int seed = 1; seed <= 8 && !transferred; ++seed) {
        SCOPED_TRACE(seed);
        SimProcess sim(QStringList{"--modules", "1", "--first-ip", "127.0.0.2", "--quiet", "--seed",
                                   QString::number(seed)} +
                       run.module + run.line);
        ASSERT_FALSE(sim.waitReady().isEmpty()) << sim.err().toStdString();
        const CliResult up = RunCliFromLoopback(upload);
        if (up.code == 4)
            continue;
        ASSERT_NE(up.code, -1) << "the upload did not end in time";
        if (up.code != 0) {
            // A clear error: a non-zero exit with a message, and nothing claimed.
            EXPECT_FALSE(up.err.trimmed().isEmpty());
            EXPECT_FALSE(up.out.contains(QStringLiteral("成功")));
            ADD_FAILURE() << "upload ended with exit " << up.code << ": " << up.err.toStdString();
            return;
        }
        EXPECT_EQ(up.out, QStringLiteral("数据上传成功。\n"));

        QFile::remove(path("back.par"));
        const CliResult down = RunCliFromLoopback(download);
        if (down.code == 4)
            continue;
        ASSERT_NE(down.code, -1) << "the download did not end in time";
        if (down.code != 0) {
            EXPECT_FALSE(down.err.trimmed().isEmpty());
            EXPECT_FALSE(QFile::exists(path("back.par"))) << "no file from a failed download";
            ADD_FAILURE() << "download ended with exit " << down.code << ": "
                          << down.err.toStdString();
            return;
        }
        EXPECT_EQ(down.out, QStringLiteral("数据下载成功。\n"));
        EXPECT_EQ(ReadFile(path("back.par")), expected) << "exit 0 with another table";
        transferred = true;
    }
    EXPECT_TRUE(transferred) << "every seed lost a search answer";
}

INSTANTIATE_TEST_SUITE_P(
    Matrix, ModuleVariants,
    ::testing::Values(
        VariantRun{"EchoCleanWindowPace", {}, kClean, kWindowPace},
        VariantRun{"EchoLossyFast", {}, kLossy, kFast},
        VariantRun{"ZeroAcksCleanFast", {"--ack-bytes", "zeros"}, kClean, kFast},
        VariantRun{"ZeroAcksLossyFast", {"--ack-bytes", "zeros"}, kLossy, kFast},
        VariantRun{"ZeroAcksLossyWindowPace", {"--ack-bytes", "zeros"}, kLossy, kWindowPace},
        VariantRun{"PatternAcksCleanWindowPace", {"--ack-bytes", "pattern"}, kClean, kWindowPace},
        VariantRun{"PatternAcksDropFast", {"--ack-bytes", "pattern"}, kDrop, kFast},
        VariantRun{"PatternAcksDuplicateFast", {"--ack-bytes", "pattern"}, kDuplicate, kFast},
        VariantRun{"OtherReplyPortCleanFast", {"--reply-port", "0"}, kClean, kFast},
        VariantRun{"OtherReplyPortLateWindowPace", {"--reply-port", "15021"}, kLate, kWindowPace},
        VariantRun{"StoredOrderLateFast", {"--download-order", "stored"}, kLate, kFast},
        // Order numbers 0, 5, 10, ... sent as they are to a module that files by arrival and
        // returns the stored numbers: the reply "5" to the request for row 1 is that row.
        VariantRun{"ArrivalStoredOrderAsIsCleanWindowPace",
                   {"--filing", "arrival", "--download-order", "stored"},
                   kClean,
                   kWindowPace,
                   5},
        VariantRun{"ArrivalStoredOrderAsIsLossyFast",
                   {"--filing", "arrival", "--download-order", "stored"},
                   kLossy,
                   kFast,
                   5},
        VariantRun{"ArrivalIndexAsIsDuplicateFast", {"--filing", "arrival"}, kDuplicate, kFast, 5},
        VariantRun{"EveryVariantLossyFast",
                   {"--ack-bytes", "pattern", "--filing", "arrival", "--download-order", "stored",
                    "--reply-port", "0"},
                   kLossy,
                   kFast,
                   5},
        VariantRun{"EveryVariantLossyWindowPace",
                   {"--ack-bytes", "zeros", "--filing", "arrival", "--download-order", "stored",
                    "--reply-port", "0"},
                   kLossy,
                   kWindowPace}),
    [](const auto &info) { return std::string(info.param.name); });

// Another host on the line sending the 7-byte receive-success reply to the tool port every few
// milliseconds while the command runs.
class Forger {
  public:
    Forger() {
        bound_ = socket_.bind(QHostAddress(QStringLiteral("127.0.0.9")), 0);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            socket_.writeDatagram(QByteArray("\x55\xAA\x80\x04\x03\x0D\x0A", 7),
                                  QHostAddress(QStringLiteral("127.0.0.1")), 10006);
            ++sent_;
        });
        timer_.start(5);
    }
    bool bound() const { return bound_; }
    int sent() const { return sent_; }

  private:
    QUdpSocket socket_;
    QTimer timer_;
    bool bound_ = false;
    int sent_ = 0;
};

// A module that never acknowledges: the forged acknowledgements do not make the write succeed.
TEST(ForgedAcknowledgement, DoesNotMakeAWriteSucceed) {
    testing::SearchOnlyModule module({127, 0, 0, 3});
    ASSERT_TRUE(module.bound());
    Forger forger;
    ASSERT_TRUE(forger.bound());
    const CliResult r = RunCliFromLoopback({"write", "127.0.0.3", "--set", "edtLocal_Port1=4321"});
    EXPECT_EQ(r.code, 3) << r.out.toStdString() << r.err.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("接收成功"))) << r.out.toStdString();
    EXPECT_GT(forger.sent(), 10) << "the forger ran while the write waited";
}

// The module's own acknowledgement still counts among the forged ones.
TEST(ForgedAcknowledgement, LeavesTheModulesOwnAcknowledgementCounting) {
    SimProcess sim({"--modules", "1", "--first-ip", "127.0.0.2"});
    ASSERT_FALSE(sim.waitReady().isEmpty());
    Forger forger;
    ASSERT_TRUE(forger.bound());
    const CliResult r = RunCliFromLoopback({"write", "127.0.0.2", "--set", "edtLocal_Port1=4321"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("接收成功。\n"));
    EXPECT_TRUE(sim.waitLog(QStringLiteral("write accepted")));
}

} // namespace
} // namespace tolvane
