/*
 * Runs one transfer step per event: the tick timer and the single-shot wake timer both call
 * onTick, incoming datagrams call onDatagram, and each of them goes through runStep. runStep
 * applies the step, watches for the end, an exception or a stall, and re-arms the wake timer from
 * engine_.wakeAt(). The run counts as running exactly while the tick timer is active, so after
 * stop() every later callback returns at once.
 */
#include "platform/table_transfer_run.h"

#include <exception>

#include "platform/udp_endpoint.h"

namespace tolvane {

TableTransferRun::TableTransferRun(QTimer *tickTimer, QObject *parent)
    : QObject(parent), tickTimer_(tickTimer) {
    // One datagram per tick: a coarse timer would lose ticks and slow the transfer.
    tickTimer_->setTimerType(Qt::PreciseTimer);
    wakeTimer_.setSingleShot(true);
    wakeTimer_.setTimerType(Qt::PreciseTimer);
    connect(tickTimer_, &QTimer::timeout, this, &TableTransferRun::onTick);
    connect(&wakeTimer_, &QTimer::timeout, this, &TableTransferRun::onTick);
    clock_.start();
}

Micros TableTransferRun::now() const {
    // Microseconds since construction, the engine's time base.
    return Micros{clock_.nsecsElapsed() / 1000};
}

void TableTransferRun::start(Engine engine, std::optional<Ipv4Address> module, Options options,
                             std::function<void(const TransferStep &)> apply) {
    engine_ = std::move(engine);
    module_ = module;
    options_ = options;
    apply_ = std::move(apply);
    // The stall clock starts anew with each start, so a restart gets the full stallSeconds.
    sinceProgress_.start();
    tickTimer_->start();
    if (options_.pace == Pace::Fast)
        onTick();
}

void TableTransferRun::stop() {
    tickTimer_->stop();
    wakeTimer_.stop();
}

QString TableTransferRun::repeatText() const {
    const int repeats = engine_.repeatsOfOutstanding ? engine_.repeatsOfOutstanding() : 0;
    if (repeats <= 0)
        return {};
    return QStringLiteral("%1已重发 %2 次").arg(engine_.waitingFor()).arg(repeats);
}

void TableTransferRun::onDatagram(const ReceivedDatagram &d) {
    if (!running())
        return;
    // With no module selected, no datagram counts as coming from the module.
    const bool fromModule = module_ && SentByModule(d.sender.toString().toStdString(), *module_);
    const Bytes bytes(d.data.begin(), d.data.end());
    runStep([&] { return engine_.answer(bytes, fromModule, now()); });
}

void TableTransferRun::onTick() {
    if (!running())
        return;
    if (options_.stallSeconds &&
        sinceProgress_.elapsed() > static_cast<qint64>(*options_.stallSeconds * 1000)) {
        const QString message =
            QStringLiteral("模块在 %1 秒内没有应答（%2%3；匹配规则：%4）。")
                .arg(*options_.stallSeconds)
                .arg(engine_.waitingFor())
                .arg(repeatText().isEmpty()
                         ? QString()
                         : QStringLiteral("，已重发 %1 次").arg(engine_.repeatsOfOutstanding()))
                .arg(QString::fromStdString(engine_.rulesInForce()));
        stop();
        emit stalled(message);
        return;
    }
    runStep([&] { return engine_.tick(now()); });
}

void TableTransferRun::runStep(const std::function<TransferStep()> &make) {
    TransferStep step;
    try {
        step = make();
        if (step.verdict == AnswerVerdict::Counted)
            sinceProgress_.restart();
        // apply_ runs inside the try, so a send that throws also ends the run through failed().
        apply_(step);
    } catch (const std::exception &e) {
        stop();
        emit failed(QString::fromUtf8(e.what()));
        return;
    } catch (...) {
        stop();
        emit failed(QStringLiteral("未知错误"));
        return;
    }
    // An ended step stops the run before ended() is emitted and arms no wake.
    if (step.end != TransferEnd::None) {
        stop();
        emit ended(step);
        return;
    }
    if (step.verdict == AnswerVerdict::Counted)
        emit progressed();
    if (step.sentBefore > 0)
        emit repeating(repeatText());
    armWake();
}

void TableTransferRun::armWake() {
    if (!running())
        return;
    const std::optional<Micros> at = engine_.wakeAt();
    if (!at) {
        wakeTimer_.stop();
        return;
    }
    // Rounds up to whole milliseconds and never goes below zero: 2 500 µs ahead gives (2500 + 999)
    // / 1000 = 3 ms, and a time already past gives 0. The 60 s cap only shortens the wait; the
    // tick it causes re-arms the timer.
    const auto ms = std::max<long long>(0, (at->count() - now().count() + 999) / 1000);
    wakeTimer_.start(static_cast<int>(std::min<long long>(ms, 60'000)));
}

} // namespace tolvane
