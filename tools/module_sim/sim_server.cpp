/*
 * Simulates a set of modules on loopback: datagrams arrive either on one wildcard socket, which
 * passes search requests to every module with staggered answer times, or on one socket per module
 * address. Each datagram goes to that module's onDatagram, and the resulting answer is logged and
 * run through the fault plan. Answers are then queued by due time in the outbox, which a
 * single-shot precise timer drains. Late table answers wait in held_ under the module index and
 * the sender's address and port until that sender's next datagram. start must succeed before
 * anything is read, and all log lines go to stderr unless quiet is set.
 */
#include "sim_server.h"

#include <algorithm>
#include <cstdio>

#include <QNetworkDatagram>

namespace tolvane::sim {

namespace {

// Datagrams read per wake-up of a socket; the rest waits for the next turn of the event loop so
// a flood cannot starve the timers and the other sockets.
constexpr int kMaxReadsPerWakeup = 256;

std::optional<Ipv4> LoopbackSender(const QHostAddress &address) {
    bool ok = false;
    const quint32 v = address.toIPv4Address(&ok);
    if (!ok)
        return std::nullopt;
    const Ipv4 ip{static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                  static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    if (!IsLoopback(ip))
        return std::nullopt;
    return ip;
}

// Packs the octets back big-endian, the inverse of LoopbackSender: {127, 0, 0, 2} becomes
// 0x7F000002.
QHostAddress ToAddress(const Ipv4 &ip) {
    return QHostAddress(static_cast<quint32>(ip[0] << 24 | ip[1] << 16 | ip[2] << 8 | ip[3]));
}

} // namespace

// Modules are built in option order, and that index later selects the same module's entry in
// sockets_ and replySockets_.
SimServer::SimServer(const SimOptions &options, QObject *parent)
    : QObject(parent), options_(options), faults_(options.faults) {
    for (const ModuleIdentity &id : options_.modules)
        modules_.emplace_back(id, options_.tables);
    // Single-shot because armTimer restarts it for the earliest outbox entry after every change;
    // the precise type keeps millisecond waits from being coarsened.
    outboxTimer_.setSingleShot(true);
    outboxTimer_.setTimerType(Qt::PreciseTimer);
    connect(&outboxTimer_, &QTimer::timeout, this, [this] { flushDue(); });
}

SimServer::~SimServer() = default;

// Writes `error` only on failure, so callers can pass its result straight up.
bool SimServer::bind(QUdpSocket &socket, const QHostAddress &address, QString *error) {
    // The wildcard and the per-module sockets share the port, which needs SO_REUSEADDR on all.
    if (socket.bind(address, options_.port,
                    QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
        return true;
    *error = QStringLiteral("cannot bind %1:%2: %3")
                 .arg(address.toString())
                 .arg(options_.port)
                 .arg(socket.errorString());
    return false;
}

// Answers sent from here carry another source port than the requests went to, as some modules
// do; nothing is read from it.
bool SimServer::bindReplySocket(std::size_t index, QString *error) {
    // Exclusive bind; with a reply port of 0 the system picks one, which is why the log shows
    // localPort() rather than the option.
    auto socket = std::make_unique<QUdpSocket>();
    const QHostAddress address = ToAddress(modules_[index].identity().address);
    if (!socket->bind(address, *options_.replyPort, QUdpSocket::DontShareAddress)) {
        *error = QStringLiteral("cannot bind the reply port %1:%2: %3")
                     .arg(address.toString())
                     .arg(*options_.replyPort)
                     .arg(socket->errorString());
        return false;
    }
    log(QStringLiteral("%1: answers leave from port %2")
            .arg(address.toString())
            .arg(socket->localPort()));
    replySockets_.push_back(std::move(socket));
    return true;
}

// Once reply sockets exist there is one per module, because start binds one after each module
// socket or fails, so `index` is valid in either vector.
QUdpSocket &SimServer::answerSocket(std::size_t index) {
    return replySockets_.empty() ? *sockets_[index] : *replySockets_[index];
}

bool SimServer::start(QString *error) {
    // Sockets that share an address with SO_REUSEADDR never fail to bind on Linux, so a second
    // simulator would bind silently and answer every search twice. An exclusive bind of the
    // wildcard first fails when anything at all holds the port. Two simulators started in the
    // same instant could still both pass; tests that bind the port are serialised anyway.
    {
        // Scoped so the probe is closed again before the shared binds below take the port.
        QUdpSocket probe;
        if (!probe.bind(QHostAddress::AnyIPv4, options_.port, QUdpSocket::DontShareAddress)) {
            *error = QStringLiteral("cannot bind 0.0.0.0:%1: %2")
                         .arg(options_.port)
                         .arg(probe.errorString());
            if (probe.error() == QAbstractSocket::AddressInUseError)
                *error += QStringLiteral(" (port %1 already in use: another simulator running?)")
                              .arg(options_.port);
            return false;
        }
    }

    // The wildcard receives only broadcasts and datagrams to addresses no module socket holds.
    wildcard_ = std::make_unique<QUdpSocket>();
    if (!bind(*wildcard_, QHostAddress::AnyIPv4, error))
        return false;
    connect(wildcard_.get(), &QUdpSocket::readyRead, this, [this] { readWildcard(); });

    for (std::size_t i = 0; i < modules_.size(); ++i) {
        auto socket = std::make_unique<QUdpSocket>();
        if (!bind(*socket, ToAddress(modules_[i].identity().address), error))
            return false;
        // `i` is captured by value so each socket's handler reads its own module.
        connect(socket.get(), &QUdpSocket::readyRead, this, [this, i] { readModule(i); });
        sockets_.push_back(std::move(socket));
        // Bound right after its module's socket, keeping both vectors in module order.
        if (options_.replyPort && !bindReplySocket(i, error))
            return false;
    }

    if (options_.faults.any())
        log(QStringLiteral("faults: drop %1, duplicate %2, delay %3 ms with probability %4, "
                           "late %5, seed %6")
                .arg(options_.faults.drop)
                .arg(options_.faults.duplicate)
                .arg(options_.faults.delay.count())
                .arg(options_.faults.delayProbability)
                .arg(options_.faults.late)
                .arg(options_.faults.seed));
    if (options_.tables.ackBytes == AckBytes::Zeros)
        log(QStringLiteral("table upload answers carry zeros in bytes 2-7 (--ack-bytes zeros)"));
    if (options_.tables.ackBytes == AckBytes::Pattern)
        log(QStringLiteral("table upload answers carry 11 22 33 44 55 66 in bytes 2-7 "
                           "(--ack-bytes pattern)"));
    if (options_.tables.filing == Filing::Arrival)
        log(QStringLiteral("uploaded rows are filed in order of arrival (--filing arrival)"));
    if (options_.tables.downloadOrder == DownloadOrder::Stored)
        log(QStringLiteral("table read answers carry the stored order byte "
                           "(--download-order stored)"));
    // preload holds serial port 1 at index 0 and port 2 at index 1.
    for (int port = 1; port <= 2; ++port)
        if (const auto &rows = options_.tables.preload[static_cast<std::size_t>(port - 1)];
            !rows.empty())
            log(QStringLiteral("serial port %1 of every module preloaded with %2 command(s)")
                    .arg(port)
                    .arg(rows.size()));
    return true;
}

// Uses front() and back(), so it needs at least one module.
QString SimServer::readyLine() const {
    return QStringLiteral("tolvane-sim ready: %1 module(s) on %2..%3 port %4")
        .arg(modules_.size())
        .arg(Ipv4Text(modules_.front().identity().address))
        .arg(Ipv4Text(modules_.back().identity().address))
        .arg(options_.port);
}

void SimServer::readWildcard() {
    for (int n = 0; n < kMaxReadsPerWakeup && wildcard_->hasPendingDatagrams(); ++n) {
        const QNetworkDatagram d = wildcard_->receiveDatagram();
        const QByteArray data = d.data();
        // Only searches are broadcast; anything else sent to an address no module holds is lost,
        // as it would be on a real network.
        if (!IsSearchRequest(reinterpret_cast<const std::uint8_t *>(data.constData()),
                             static_cast<std::size_t>(data.size())))
            continue;
        // Module i answers at i times the spacing: with 100 µs and three modules, after 0, 100 and
        // 200 µs.
        for (std::size_t i = 0; i < modules_.size(); ++i)
            handle(i, data, d.senderAddress(), static_cast<quint16>(d.senderPort()),
                   options_.replySpacing * static_cast<long>(i));
    }
}

void SimServer::readModule(std::size_t index) {
    QUdpSocket &socket = *sockets_[index];
    for (int n = 0; n < kMaxReadsPerWakeup && socket.hasPendingDatagrams(); ++n) {
        const QNetworkDatagram d = socket.receiveDatagram();
        // A datagram sent to one module's own address gets no spacing.
        handle(index, d.data(), d.senderAddress(), static_cast<quint16>(d.senderPort()),
               std::chrono::microseconds(0));
    }
}

void SimServer::handle(std::size_t index, const QByteArray &datagram, const QHostAddress &from,
                       quint16 port, std::chrono::microseconds spacing) {
    // Non-loopback senders get nothing: no answer, and held answers are not released.
    const auto sender = LoopbackSender(from);
    if (!sender)
        return;
    SimulatedModule &module = modules_[index];
    // Any datagram from this sender releases its late answers, after the answer to this one.
    const auto heldKey = std::make_tuple(index, from.toIPv4Address(), port);
    std::vector<Outgoing> released;
    if (const auto it = held_.find(heldKey); it != held_.end()) {
        released = std::move(it->second);
        held_.erase(it);
    }
    // Without an answer, released answers leave now; otherwise releaseAt moves to this answer's
    // due time, and the multimap keeps equal keys in insertion order, so they follow it.
    Clock::time_point releaseAt = Clock::now();
    const auto release = [&] {
        for (Outgoing &out : released)
            outbox_.emplace(releaseAt, std::move(out));
        if (!released.empty()) {
            log(QStringLiteral("%1: %2 late answer(s) released to %3:%4")
                    .arg(Ipv4Text(module.identity().address))
                    .arg(released.size())
                    .arg(Ipv4Text(*sender))
                    .arg(port));
            armTimer();
        }
    };

    // Matches the module's listening address, not the Ip a write may have put in its block.
    const auto listed = [&](const std::vector<Ipv4> &list) {
        return std::find(list.begin(), list.end(), module.identity().address) != list.end();
    };
    // Silent modules still answer searches, and any datagram they ignore still releases held
    // answers.
    if (listed(options_.silent) &&
        !IsSearchRequest(reinterpret_cast<const std::uint8_t *>(datagram.constData()),
                         static_cast<std::size_t>(datagram.size()))) {
        log(QStringLiteral("%1: datagram from %2:%3 ignored (--silent)")
                .arg(Ipv4Text(module.identity().address), Ipv4Text(*sender))
                .arg(port));
        release();
        return;
    }

    const auto answer =
        module.onDatagram(reinterpret_cast<const std::uint8_t *>(datagram.constData()),
                          static_cast<std::size_t>(datagram.size()), *sender);
    // Unrecognised or rejected datagrams still count as the sender's next datagram.
    if (!answer) {
        release();
        return;
    }

    const QString what = answer->request == Request::Write
                             ? QStringLiteral("write accepted")
                             : QString::fromLatin1(RequestName(answer->request));
    QString line = QStringLiteral("%1: %2 from %3:%4")
                       .arg(Ipv4Text(module.identity().address), what, Ipv4Text(*sender))
                       .arg(port);
    if (!answer->note.empty())
        line += QStringLiteral(" (%1)").arg(QString::fromStdString(answer->note));
    if (answer->request == Request::Write) {
        const Ipv4 blockIp = module.block().ip(offs::Ip);
        line += QStringLiteral(" (#%1, Ip %2, version %3)")
                    .arg(module.writeCount())
                    .arg(Ipv4Text(blockIp))
                    .arg(module.block().version());
        // Sockets are never rebound after a write, so the block's Ip and the listening address can
        // differ.
        if (blockIp != module.identity().address)
            line +=
                QStringLiteral(", still listening on %1").arg(Ipv4Text(module.identity().address));
    }

    // The plan's sequence advances only for modules the faults apply to; others take a
    // default-constructed decision.
    const FaultDecision fate =
        options_.faulty.empty() || listed(options_.faulty) ? faults_.next() : FaultDecision{};
    // A late answer waits for the next datagram; one held at a time, so the answer to the
    // datagram that releases it always goes out.
    const bool hold =
        fate.late && fate.copies > 0 && IsTableRequest(answer->request) && released.empty();
    if (fate.copies == 0)
        line += QStringLiteral(" -> answer dropped");
    else if (fate.copies > 1)
        line += QStringLiteral(" -> answer sent %1 times").arg(fate.copies);
    if (fate.copies > 0 && fate.delay.count() > 0)
        line += QStringLiteral(" -> delayed %1 ms").arg(fate.delay.count());
    if (hold)
        line += QStringLiteral(" -> held back until the next datagram from %1:%2")
                    .arg(Ipv4Text(*sender))
                    .arg(port);
    log(line);

    const QByteArray bytes(reinterpret_cast<const char *>(answer->bytes.data()),
                           static_cast<qsizetype>(answer->bytes.size()));
    // Every copy shares one due time, spacing plus fault delay, and they leave back to back.
    const Clock::time_point due = Clock::now() + spacing + fate.delay;
    for (int c = 0; c < fate.copies; ++c) {
        Outgoing out{index, ToAddress(*sender), port, bytes};
        // Held copies go to held_ without arming the timer; they are queued by a later call's
        // release.
        if (hold)
            held_[heldKey].push_back(std::move(out));
        else
            outbox_.emplace(due, std::move(out));
    }
    // Only an answer actually queued pushes the release time back.
    if (fate.copies > 0 && !hold)
        releaseAt = std::max(releaseAt, due);
    release();
    armTimer();
}

// Sends every entry due by now, earliest first, then re-arms for whatever remains.
void SimServer::flushDue() {
    const Clock::time_point now = Clock::now();
    while (!outbox_.empty() && outbox_.begin()->first <= now) {
        // Taken out before sending so the outbox never holds an entry that was already tried.
        const Outgoing out = std::move(outbox_.begin()->second);
        outbox_.erase(outbox_.begin());
        // Answers only ever go back to loopback senders; checked again at the last moment.
        if (!LoopbackSender(out.to))
            continue;
        QUdpSocket &socket = answerSocket(out.module);
        // A failed send is logged and not retried.
        if (socket.writeDatagram(out.bytes, out.to, out.port) < 0)
            log(QStringLiteral("%1: sending to %2:%3 failed: %4")
                    .arg(Ipv4Text(modules_[out.module].identity().address), out.to.toString())
                    .arg(out.port)
                    .arg(socket.errorString()));
    }
    armTimer();
}

void SimServer::armTimer() {
    if (outbox_.empty()) {
        outboxTimer_.stop();
        return;
    }
    // Millisecond ticks: answers spaced closer than that leave together at the next tick, in
    // their order, which still spreads a burst of hundreds over several ticks.
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(outbox_.begin()->first - Clock::now());
    // Rounded up so the timer never fires early: 1.2 ms waits 2 ms; an overdue entry gives a
    // negative wait, clamped to 0.
    outboxTimer_.start(std::max(wait, std::chrono::milliseconds(0)));
}

void SimServer::log(const QString &line) const {
    if (options_.quiet)
        return;
    // Flushed after each line so the output appears at once when stderr is a pipe.
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace tolvane::sim
