#include "platform/firmware_session.h"

#include "platform/flash_password.h"
#include "problem/problem.h"
#include "platform/serial_line_check.h"

#include <QThread>
#include <algorithm>
#include <utility>

namespace tolvane {

namespace {

// A transfer that repeats its frame without progress for this long is reported stalled.
constexpr int kDefaultStallMs = 10000;

QString Q(const std::string &s) {
    return QString::fromStdString(s);
}

FirmwareSession::ProgressKey KeyOf(const iap::IapEngine &e) {
    return {e.writeRecord().currBlock,      static_cast<int>(e.writeRecord().status),
            e.readRecord().currBlock,       static_cast<int>(e.readRecord().status),
            static_cast<int>(e.awaiting()), e.readRecord().pass};
}

// A block frame of a write (longer than the 16-byte requests) or a block request (8 bytes).
bool IsBlockTraffic(const iap::Bytes &frame) {
    return frame.size() > 2 &&
           ((frame[2] == 0x01 && frame.size() > 16) || (frame[2] == 0x02 && frame.size() == 8));
}

} // namespace

FirmwareSession::FirmwareSession(FirmwareView &view, iap::EngineOptions options, QObject *parent)
    : QObject(parent), view_(view), port_(new SerialPort(this)), writeTimer_(new QTimer(this)),
      readTimer_(new QTimer(this)), stallTimer_(new QTimer(this)) {
    clock_.start();
    stallTimer_->setSingleShot(true);
    stallTimer_->setInterval(kDefaultStallMs);
    connect(stallTimer_, &QTimer::timeout, this, &FirmwareSession::onStallTimeout);
    port_->setObjectName(QStringLiteral("cm1"));
    writeTimer_->setObjectName(QStringLiteral("tmrIAP_WR"));
    readTimer_->setObjectName(QStringLiteral("tmrIAP_RD"));
    for (QTimer *t : {writeTimer_, readTimer_})
        t->setTimerType(Qt::PreciseTimer);
    engine_ = std::make_unique<iap::IapEngine>(options);
    writeTimer_->setInterval(engine_->timer(iap::TimerId::Write).intervalMs);
    readTimer_->setInterval(engine_->timer(iap::TimerId::Read).intervalMs);
    progressKey_ = KeyOf(*engine_);

    connect(writeTimer_, &QTimer::timeout, this, [this] { onTick(iap::TimerId::Write); });
    connect(readTimer_, &QTimer::timeout, this, [this] { onTick(iap::TimerId::Read); });
    connect(port_, &SerialPort::chunkReceived, this, &FirmwareSession::onChunk);
    connect(port_, &SerialPort::portLost, this, [this](const QString &reason) {
        engine_->portLost();
        view_.portLost(reason);
        if (engine_->awaiting() != iap::IapEngine::Awaiting::None)
            emit failed(reason);
    });
    // A reply goes to the engine as soon as it is whole, apart from the text a loaded machine
    // read with it or the progress mark the bootloader sent right behind it.
    port_->setReplyFinder(
        [this](const QByteArray &pending) -> std::optional<SerialPort::ReplySpan> {
            const auto reply =
                iap::FindReply(engine_->receiverState(),
                               reinterpret_cast<const std::uint8_t *>(pending.constData()),
                               static_cast<std::size_t>(pending.size()));
            if (!reply)
                return std::nullopt;
            return SerialPort::ReplySpan{static_cast<qsizetype>(reply->offset),
                                         static_cast<qsizetype>(reply->size)};
        });
}

FirmwareSession::~FirmwareSession() {
    // Nothing of the engine may run while it is taken down.
    writeTimer_->stop();
    readTimer_->stop();
    port_->disconnect(this);
    port_->Close();
}

bool FirmwareSession::run(const iap::Actions &actions) {
    const bool done = iap::Perform(actions, *this);
    // A stopped timer shows the interval it will run at, as the engine holds it.
    for (const iap::TimerId id : {iap::TimerId::Write, iap::TimerId::Read}) {
        QTimer *t = timer(id);
        const int interval = engine_->timer(id).intervalMs;
        if (!t->isActive() && t->interval() != interval)
            t->setInterval(interval);
    }
    noteProgress();
    reportEnd(actions);
    return done;
}

void FirmwareSession::reportEnd(const iap::Actions &actions) {
    // The engine has moved on before its actions arrive here: compare with the last report.
    const bool writeWasFinished = std::exchange(writeFinished_, engine_->writeFinished());
    for (const iap::Action &a : actions) {
        if (std::holds_alternative<iap::SaveReadBack>(a) ||
            std::holds_alternative<iap::WriteVerified>(a)) {
            emit finished();
            return;
        }
        if (const auto *f = std::get_if<iap::ReadBackFailed>(&a)) {
            emit failed(Q(f->reason));
            return;
        }
    }
    if (!writeWasFinished && engine_->writeFinished() && !engine_->verifyPending())
        emit finished();
}

void FirmwareSession::setStallTimeout(int milliseconds) {
    stallTimer_->setInterval(milliseconds);
    if (stallTimer_->isActive())
        stallTimer_->start();
}

void FirmwareSession::onStallTimeout() {
    const auto awaiting = engine_->awaiting();
    if (awaiting != iap::IapEngine::Awaiting::None)
        emit stalled(awaiting);
}

void FirmwareSession::onTick(iap::TimerId id) {
    // No exception may leave a slot: a failing tick stops its timer.
    try {
        run(engine_->tick(id, now()));
    } catch (const std::exception &e) {
        timer(id)->stop();
        view_.handlerFailed(QString::fromUtf8(e.what()), true);
        emit failed(QString::fromUtf8(e.what()));
    }
}

void FirmwareSession::onChunk(const QByteArray &chunk) {
    try {
        const auto before = KeyOf(*engine_);
        // Taken first: the last block stored may complete the read-back at once.
        const bool reading = engine_->readRecord().status == iap::ReadStatus::Reading;
        const qint64 blockSize =
            reading ? engine_->readRecord().blockSize : engine_->writeRecord().blockSize;
        run(engine_->onChunk(reinterpret_cast<const std::uint8_t *>(chunk.constData()),
                             static_cast<std::size_t>(chunk.size()), now()));
        const auto after = KeyOf(*engine_);
        if (std::get<0>(after) != std::get<0>(before) ||
            std::get<2>(after) != std::get<2>(before)) {
            lastBlockNs_ = clock_.nsecsElapsed();
            blockBytes_ += blockSize;
        }
    } catch (const std::exception &e) {
        view_.handlerFailed(QString::fromUtf8(e.what()), false);
        emit failed(QString::fromUtf8(e.what()));
    }
}

void FirmwareSession::noteProgress() {
    const auto key = KeyOf(*engine_);
    const bool running = engine_->awaiting() != iap::IapEngine::Awaiting::None;
    if (key != progressKey_ || running != watching_) {
        progressKey_ = key;
        lastProgressMs_ = clock_.elapsed();
        // Each step of progress starts the stall time-out again; a stall is reported once.
        if (running)
            stallTimer_->start();
        else
            stallTimer_->stop();
    }
    watching_ = running;
}

qint64 FirmwareSession::msSinceProgress() const {
    return clock_.elapsed() - lastProgressMs_;
}

std::optional<FirmwareSession::BlockTiming> FirmwareSession::blockTiming() const {
    if (blockBytes_ <= 0 || lastBlockNs_ <= firstBlockNs_)
        return std::nullopt;
    return BlockTiming{blockBytes_, (lastBlockNs_ - firstBlockNs_) / 1e9};
}

void FirmwareSession::finish() {
    writeTimer_->stop();
    readTimer_->stop();
    closePort();
}

void FirmwareSession::send(const iap::Bytes &frame) {
    if (IsBlockTraffic(frame) && firstBlockNs_ < 0)
        firstBlockNs_ = clock_.nsecsElapsed();
    port_->Write(QByteArray(reinterpret_cast<const char *>(frame.data()),
                            static_cast<qsizetype>(frame.size())));
}

bool FirmwareSession::openPort(const std::string &portName, std::uint32_t baud) {
    const bool ok = openPortNow(portName, baud);
    // The engine's answer goes before the rest of the list, as the button that asked expects.
    run(engine_->portOpened(ok));
    return ok;
}

bool FirmwareSession::openPortNow(const std::string &portName, std::uint32_t baud) {
    const QString name = Q(portName);
    // Frames must not go to a console, a file or a folder given as the port.
    if (const auto why = NotASerialLine(name)) {
        closePort();
        view_.portError(*why);
        return false;
    }
    try {
        port_->Open(name, static_cast<qint32>(baud));
    } catch (const Failure &e) {
        view_.portError(QString::fromUtf8(e.what()));
        return false;
    }
    view_.portOpened(name, baud);
    return true;
}

void FirmwareSession::closePort() {
    if (!port_->isOpen())
        return;
    const QString name = port_->portName();
    port_->Close();
    view_.portClosed(name);
}

void FirmwareSession::wait(int milliseconds) {
    QThread::msleep(static_cast<unsigned long>(milliseconds));
}

void FirmwareSession::showMessage(const std::string &text) {
    view_.showMessage(Q(text));
}

void FirmwareSession::setTimer(iap::TimerId id, bool enabled, int intervalMs) {
    QTimer *t = timer(id);
    if (enabled)
        t->start(intervalMs);
    else
        t->stop();
}

void FirmwareSession::askPassword() {
    std::optional<std::string> entered = view_.askPassword();
    bool accepted = false;
    if (entered && !entered->empty()) {
        try {
            accepted = FlashPasswordStore().Matches(Q(*entered));
        } catch (const Failure &e) {
            view_.handlerFailed(QString::fromUtf8(e.what()), false); // a damaged setting
        }
        std::fill(entered->begin(), entered->end(), '\0'); // not kept beyond this check
    }
    // The answer's actions go before the rest of the list.
    run(engine_->passwordEntered(accepted, now()));
}

void FirmwareSession::readBackFailed(const std::string &reason) {
    view_.readBackFailed(Q(reason));
}

void FirmwareSession::setProgressRange(int minimum, int maximum) {
    view_.setProgressRange(minimum, maximum);
}

} // namespace tolvane
