#pragma once
// Drives one command-table transfer (upload or download) in real time: the tick timer, the
// engine's own wake-ups at the fast pace, the clock, the selected-module filter, repeats and a
// stall time-out. The window, the command line and the benchmarks only present what it
// reports; none of them runs a loop of its own around the engine.
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

#include "command_table/table_transfer.h"

namespace tolvane {

struct ReceivedDatagram;

class TableTransferRun : public QObject {
    Q_OBJECT
  public:
    // One direction of the engine, bound to its table or count field by the front end.
    struct Engine {
        std::function<TransferStep(Micros now)> tick;
        std::function<TransferStep(const Bytes &answer, bool fromModule, Micros now)> answer;
        std::function<std::optional<Micros>()> wakeAt;
        std::function<int()> repeatsOfOutstanding;
        std::function<std::string()> rulesInForce;
        // What is outstanding, for messages: "第 5 行", "结束帧".
        std::function<QString()> waitingFor;
    };
    struct Options {
        Pace pace = Pace::Exact;
        // Stop with stalled() after this long without an answer that counts; none: never.
        std::optional<double> stallSeconds;
    };

    // `tickTimer` is the transfer's timer (the window's upload or download tick timer): it runs
    // exactly while the transfer runs.
    explicit TableTransferRun(QTimer *tickTimer, QObject *parent = nullptr);

    // Starts (or restarts) with answers counting only from `module` (none: no answer counts).
    // `apply` carries out each step: sends its datagram, takes its row or count. With the fast
    // pace the first tick is at once.
    void start(Engine engine, std::optional<Ipv4Address> module, Options options,
               std::function<void(const TransferStep &)> apply);
    // Ends without a word (no module selected, a send refused, the window closing).
    void stop();
    bool running() const { return tickTimer_->isActive(); }
    // Hands over a datagram of this direction's length.
    void onDatagram(const ReceivedDatagram &datagram);

    // "第 5 行已重发 3 次" while the datagram outstanding has been sent again; else empty.
    QString repeatText() const;

  signals:
    // The engine ended the transfer at this step (success or its reason).
    void ended(const tolvane::TransferStep &step);
    // An exception left a step: the transfer stopped.
    void failed(const QString &reason);
    // No answer counted for stallSeconds: the transfer stopped; the text names what is
    // outstanding, how often it was sent and the learned rules in force.
    void stalled(const QString &message);
    // The datagram outstanding was sent again (text from repeatText()).
    void repeating(const QString &text);
    // An answer counted or the transfer moved on: for progress displays.
    void progressed();

  private:
    void runStep(const std::function<TransferStep()> &make);
    void onTick();
    void armWake();
    Micros now() const;

    QTimer *tickTimer_;
    QTimer wakeTimer_;
    QElapsedTimer clock_;
    QElapsedTimer sinceProgress_;
    Engine engine_;
    std::optional<Ipv4Address> module_;
    Options options_;
    std::function<void(const TransferStep &)> apply_;
};

} // namespace tolvane
