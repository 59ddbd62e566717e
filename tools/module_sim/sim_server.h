#pragma once
// The simulator's sockets and timers: one wildcard socket takes search broadcasts for every
// module, one socket per module takes what is sent to that module's own address.
#include <chrono>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <QUdpSocket>

#include "fault_plan.h"
#include "sim_options.h"
#include "simulated_module.h"

namespace tolvane::sim {

class SimServer : public QObject {
  public:
    explicit SimServer(const SimOptions &options, QObject *parent = nullptr);
    ~SimServer() override;

    // Binds every socket. On failure `error` names the address, the port and the reason.
    bool start(QString *error);

    // The line announcing that every socket is bound.
    QString readyLine() const;

    const std::vector<SimulatedModule> &modules() const { return modules_; }

  private:
    using Clock = std::chrono::steady_clock;

    struct Outgoing {
        std::size_t module;
        QHostAddress to;
        quint16 port;
        QByteArray bytes;
    };

    bool bind(QUdpSocket &socket, const QHostAddress &address, QString *error);
    bool bindReplySocket(std::size_t index, QString *error);
    QUdpSocket &answerSocket(std::size_t index);
    void readWildcard();
    void readModule(std::size_t index);
    void handle(std::size_t index, const QByteArray &datagram, const QHostAddress &from,
                quint16 port, std::chrono::microseconds spacing);
    void flushDue();
    void armTimer();
    void log(const QString &line) const;

    SimOptions options_;
    std::vector<SimulatedModule> modules_;
    std::unique_ptr<QUdpSocket> wildcard_;
    std::vector<std::unique_ptr<QUdpSocket>> sockets_;
    // With --reply-port: per module, the socket its answers leave from.
    std::vector<std::unique_ptr<QUdpSocket>> replySockets_;
    FaultPlan faults_;
    // Answers waiting for their time: spaced search answers and delayed ones.
    std::multimap<Clock::time_point, Outgoing> outbox_;
    // Late table answers, per module and sender, waiting for the sender's next datagram.
    std::map<std::tuple<std::size_t, quint32, quint16>, std::vector<Outgoing>> held_;
    QTimer outboxTimer_;
};

} // namespace tolvane::sim
