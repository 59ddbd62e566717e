// FirmwareSession's reports against tolvane-bootsim on its pseudo-terminal: finished once a
// write is confirmed (or verified), failed when the line goes away, stalled once when nothing
// moves for the stall time-out - the front ends only present these.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "platform/firmware_session.h"
#include "support/sim_process.h"

namespace tolvane {
namespace {

using Awaiting = iap::IapEngine::Awaiting;

// Stores the texts of messages, port errors, lost-port reasons, handler failures and read-back
// failures in one list, in the order they come, and keeps each verify result. Log lines and
// read-back data are dropped, and askPassword answers with no password.
class RecordingView : public FirmwareView {
  public:
    void log(const iap::LogText &) override {}
    void showMessage(const QString &text) override { messages << text; }
    void portError(const QString &text) override { messages << text; }
    void portLost(const QString &reason) override { messages << reason; }
    void handlerFailed(const QString &text, bool) override { messages << text; }
    std::optional<std::string> askPassword() override { return std::nullopt; }
    void saveReadBack(const iap::Bytes &) override {}
    void readBackFailed(const QString &reason) override { messages << reason; }
    void writeVerified(const iap::WriteVerified &result) override { verified.push_back(result); }
    QStringList messages;
    std::vector<iap::WriteVerified> verified;
};

// 3000 bytes make five full blocks of 512 and a last block of 440 (5 × 512 + 440 = 3000), so a
// write needs six block acknowledgements.
iap::ImageFile Image() {
    return iap::ImageFile{"fw.bin", iap::Bytes(3000, 0x5A), {}};
}

// Counts and arguments of the session's finished, failed and stalled signals, as the tests check
// them.
struct Reports {
    int finished = 0;
    QStringList failed;
    std::vector<Awaiting> stalled;
};

class FirmwareSessionReports : public ::testing::Test {
  protected:
    // Starts the bootloader simulator without its text output and takes the pseudo-terminal path
    // it reports. It then connects all three session signals before the first run, so no report
    // can be missed, and connects at 512 bytes.
    void Start(const QStringList &bootsim) {
        sim = std::make_unique<testing::SimProcess>(QStringList{"--no-text"} + bootsim);
        port = sim->waitReady().toStdString();
        // rfind with position 0 only finds "/dev/" at the very start, so this checks that the path
        // begins with it.
        ASSERT_EQ(port.rfind("/dev/", 0), 0u) << port;
        session = std::make_unique<FirmwareSession>(view, iap::EngineOptions{true});
        QObject::connect(session.get(), &FirmwareSession::finished, [this] { ++got.finished; });
        QObject::connect(session.get(), &FirmwareSession::failed,
                         [this](const QString &r) { got.failed << r; });
        QObject::connect(session.get(), &FirmwareSession::stalled,
                         [this](Awaiting a) { got.stalled.push_back(a); });
        ASSERT_TRUE(session->run(session->engine().connect(port, 512)));
    }

    // Runs the event loop until `done` or a bound of 20 s (a safety net only).
    template <typename Done> void RunUntil(Done done) {
        // Calls done every 10 ms and quits once it is true. The 20 s single shot ends a wait that
        // would otherwise never return. done is tested once before exec, so an early result skips
        // the loop.
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (done())
                loop.quit();
        });
        check.start(10);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        if (!done())
            loop.exec();
    }

    // view is declared before session, so it is destroyed after it: members are destroyed in
    // reverse order.
    RecordingView view;
    std::unique_ptr<testing::SimProcess> sim;
    std::string port;
    std::unique_ptr<FirmwareSession> session;
    Reports got;
};

// A plain write reports finished exactly once, and reports no failure or stall.
TEST_F(FirmwareSessionReports, FinishedOnceWhenTheWriteIsConfirmed) {
    Start({});
    session->run(session->engine().writeApp(Image(), 0x08005000, 512));
    RunUntil([&] { return got.finished > 0; });
    EXPECT_EQ(got.finished, 1);
    EXPECT_TRUE(session->engine().writeFinished());
    EXPECT_TRUE(got.failed.isEmpty());
    EXPECT_TRUE(got.stalled.empty());
}

TEST_F(FirmwareSessionReports, FinishedAfterTheVerificationWithItsResult) {
    Start({"--bad-cell", "0x08005203"}); // byte 0x203: block 1 of 512 bytes
    // The trailing true asks for a verification after writing, so finished comes only with the
    // verify result.
    session->run(session->engine().writeApp(Image(), 0x08005000, 512, true));
    // A failure also ends the wait, so a failed run is reported at once rather than after the 20 s
    // bound.
    RunUntil([&] { return got.finished > 0 || !got.failed.isEmpty(); });
    EXPECT_EQ(got.finished, 1);
    ASSERT_EQ(view.verified.size(), 1u);
    // 0x08005203 − 0x08005000 = 0x203 = 515 = 1 × 512 + 3, which gives block 1 at offset 3.
    EXPECT_EQ(view.verified[0].block, 1);
    EXPECT_EQ(view.verified[0].offset, 0x3u);
    EXPECT_EQ(view.verified[0].address, 0x08005203u);
    EXPECT_FALSE(view.verified[0].equal);
}

TEST_F(FirmwareSessionReports, StalledOnceNamingWhatIsAwaited) {
    Start({"--drop", "1"}); // the write-mode acknowledgement comes, no block acknowledgement
    // A 300 ms stall time-out makes the stall show up well within the wait.
    session->setStallTimeout(300);
    session->run(session->engine().writeApp(Image(), 0x08005000, 512));
    RunUntil([&] { return !got.stalled.empty(); });
    ASSERT_EQ(got.stalled.size(), 1u);
    EXPECT_EQ(got.stalled[0], Awaiting::WriteBlock);
    // Still repeating: no second report without progress in between.
    QEventLoop loop;
    // 700 ms is more than two stall periods of 300 ms, so a repeated report would have arrived by
    // then.
    QTimer::singleShot(700, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(got.stalled.size(), 1u);
    EXPECT_EQ(got.finished, 0);
}

TEST_F(FirmwareSessionReports, FailedWhenTheLineGoesAwayMidWrite) {
    // Replies delayed by 100 ms keep the write running long enough to close the line while it is
    // still going.
    Start({"--reply-delay", "100"});
    session->run(session->engine().writeApp(Image(), 0x08005000, 512));
    // currBlock above zero shows that at least one block was acknowledged, so the write has
    // started.
    RunUntil([&] { return session->engine().writeRecord().currBlock > 0; });
    sim.reset(); // the pseudo-terminal closes
    RunUntil([&] { return !got.failed.isEmpty(); });
    // Exactly one failure report, with no finished report.
    EXPECT_EQ(got.failed.size(), 1);
    EXPECT_EQ(got.finished, 0);
}

} // namespace
} // namespace tolvane
