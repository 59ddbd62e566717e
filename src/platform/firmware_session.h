#pragma once
// The one Qt driver of the firmware engine: it owns the serial port, the two transfer timers
// and the engine, carries out the engine's actions, guards its slots, measures the block
// transfer and owns the stall time-out. The window and the command line only present what it
// reports: through a FirmwareView of their own, and its signals finished (a write confirmed,
// verified when asked; a read-back handed to saveReadBack), failed (a read-back without an
// image, a lost port, a failing handler) and stalled (nothing moved for the time-out).
#include "bootloader/iap_engine.h"
#include "bootloader/iap_perform.h"
#include "platform/serial_port.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>

namespace tolvane {

// What a front end shows of a firmware session.
class FirmwareView {
  public:
    virtual ~FirmwareView() = default;
    virtual void log(const iap::LogText &text) = 0;
    // The engine refused an action before sending anything.
    virtual void showMessage(const QString &text) = 0;
    // A port could not be opened (the text says why); the action that wanted it changed nothing.
    virtual void portError(const QString &text) = 0;
    // The port went away while open.
    virtual void portLost(const QString &reason) = 0;
    // A timer tick or a received chunk ended with an error; the timer of a tick is stopped.
    virtual void handlerFailed(const QString &text, bool inTimer) = 0;
    // The read-back password ("请输入上传密码：", masked); nullopt when cancelled. May run a
    // modal dialog: timer ticks and chunks are handled meanwhile. The session checks it
    // against the password store; a store that cannot be read goes to handlerFailed.
    virtual std::optional<std::string> askPassword() = 0;
    virtual void saveReadBack(const iap::Bytes &image) = 0;
    // A read-back ended without an image (its blocks kept differing); nothing is to be saved.
    virtual void readBackFailed(const QString &reason) = 0;
    // The read-back after a write with verification ended.
    virtual void writeVerified(const iap::WriteVerified &result) = 0;
    virtual void setProgressRange(int /*minimum*/, int /*maximum*/) {}
    virtual void setProgressPosition(int /*position*/) {}
    virtual void showProgress(bool /*visible*/) {}
    virtual void selectBlockSize(std::uint16_t /*blockSize*/) {}
    // The port was opened at `baud` or closed; for an indicator or a verbose log.
    virtual void portOpened(const QString & /*name*/, std::uint32_t /*baud*/) {}
    virtual void portClosed(const QString & /*name*/) {}
};

class FirmwareSession : public QObject, private iap::ActionTarget {
    Q_OBJECT
  public:
    // The session passes the engine the time from its own steady clock, opens the port for
    // OpenPort and answers portOpened, and answers AskPassword with the view's askPassword
    // checked against the password store.
    FirmwareSession(FirmwareView &view, iap::EngineOptions options, QObject *parent = nullptr);
    ~FirmwareSession() override;

    iap::IapEngine &engine() { return *engine_; }
    const iap::IapEngine &engine() const { return *engine_; }
    // Carries out the actions in order; false when a port could not be opened (what followed
    // it was dropped).
    bool run(const iap::Actions &actions);

    bool portOpen() const { return port_->isOpen(); }
    QString portName() const { return port_->portName(); }
    // Stops both timers, drains and closes the port.
    void finish();
    // The timers as the window names them (tmrIAP_WR, tmrIAP_RD).
    QTimer *timer(iap::TimerId id) const {
        return id == iap::TimerId::Write ? writeTimer_ : readTimer_;
    }

    // Milliseconds since a block was last confirmed or stored, or a transfer changed state.
    qint64 msSinceProgress() const;
    // How long a running transfer may go without progress before `stalled` (once per stall).
    void setStallTimeout(int milliseconds);
    int stallTimeout() const { return stallTimer_->interval(); }
    // Block bytes moved and seconds from the first block sent to the last one answered.
    struct BlockTiming {
        qint64 bytes = 0;
        double seconds = 0;
    };
    std::optional<BlockTiming> blockTiming() const;

    // Block positions, states, what is awaited and the read pass: any change is progress.
    using ProgressKey = std::tuple<int, int, int, int, int, int>;

  signals:
    void finished();
    void failed(const QString &reason);
    // What the transfer waited for when it stalled; it keeps running (repeating its frame).
    void stalled(iap::IapEngine::Awaiting awaiting);

  private:
    void onChunk(const QByteArray &chunk);
    void onStallTimeout();
    // Emits finished for what the last actions ended.
    void reportEnd(const iap::Actions &actions);
    void onTick(iap::TimerId id);
    void noteProgress();
    // The time passed to the engine.
    iap::Micros now() const { return iap::Micros{clock_.nsecsElapsed() / 1000}; }

    // iap::ActionTarget
    void send(const iap::Bytes &frame) override;
    bool openPort(const std::string &portName, std::uint32_t baud) override;
    bool openPortNow(const std::string &portName, std::uint32_t baud);
    void closePort() override;
    void wait(int milliseconds) override;
    void log(const iap::LogText &text) override { view_.log(text); }
    void showMessage(const std::string &text) override;
    void setTimer(iap::TimerId timer, bool enabled, int intervalMs) override;
    void askPassword() override;
    void saveReadBack(const iap::Bytes &image) override { view_.saveReadBack(image); }
    void readBackFailed(const std::string &reason) override;
    void writeVerified(const iap::WriteVerified &result) override { view_.writeVerified(result); }
    void setProgressRange(int minimum, int maximum) override;
    void setProgressPosition(int position) override { view_.setProgressPosition(position); }
    void showProgress(bool visible) override { view_.showProgress(visible); }
    void selectBlockSize(std::uint16_t blockSize) override { view_.selectBlockSize(blockSize); }

    FirmwareView &view_;
    SerialPort *port_;
    QTimer *writeTimer_;
    QTimer *readTimer_;
    std::unique_ptr<iap::IapEngine> engine_;
    QElapsedTimer clock_;
    qint64 lastProgressMs_ = 0;
    ProgressKey progressKey_{};
    qint64 firstBlockNs_ = -1;
    qint64 lastBlockNs_ = -1;
    qint64 blockBytes_ = 0;
    QTimer *stallTimer_;
    bool watching_ = false;      // a transfer ran at the last noteProgress
    bool writeFinished_ = false; // the engine's writeFinished at the last run
};

} // namespace tolvane
