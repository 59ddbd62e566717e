#pragma once
// Hosts beside the simulator that answer searches in ways a real network may: a forger that
// answers every search with an edited copy of a module's block, and a flood of answers.
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>

namespace tolvane::testing {

inline const QByteArray kSearchRequest("\x55\xAA\x01\x04\x03\x0D\x0A", 7);

// Hears the searches broadcast to the module port, beside the simulator (both share the port;
// unicast to a module's own address still reaches the module alone). Bind it once the simulator
// is ready: the simulator's start refuses a port anyone holds.
class SearchListener {
  public:
    SearchListener() {
        bound_ = listener_.bind(QHostAddress::AnyIPv4, 1501,
                                QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint);
    }
    bool bound() const { return bound_; }
    int searches() const { return searches_; }

  protected:
    // Calls `answer` with the asker's address and port for every search request heard.
    template <class F> void onSearch(F answer) {
        QObject::connect(&listener_, &QUdpSocket::readyRead, [this, answer] {
            while (listener_.hasPendingDatagrams()) {
                const QNetworkDatagram d = listener_.receiveDatagram();
                if (d.data() != kSearchRequest)
                    continue;
                ++searches_;
                answer(d.senderAddress(), static_cast<quint16>(d.senderPort()));
            }
        });
    }

  private:
    QUdpSocket listener_;
    bool bound_ = false;
    int searches_ = 0;
};

// At `from`, answers every search at once with the block of the module at `module` as it
// answered the forger's own search, edited by `edit`. Answering from the test's event loop
// comes before a simulator started with a delay of some tens of milliseconds.
class ForgingPeer : public SearchListener {
  public:
    template <class Edit>
    ForgingPeer(const QHostAddress &from, const QHostAddress &module, Edit edit) {
        if (!sender_.bind(from, 0))
            return;
        sender_.writeDatagram(kSearchRequest, module, 1501);
        const QDeadlineTimer deadline(5000);
        while (forged_.isEmpty() && !deadline.hasExpired()) {
            if (!sender_.waitForReadyRead(50))
                continue;
            while (sender_.hasPendingDatagrams()) {
                const QNetworkDatagram d = sender_.receiveDatagram();
                if (d.data().size() == 210)
                    forged_ = d.data();
            }
        }
        if (forged_.isEmpty())
            return;
        edit(forged_);
        onSearch([this](const QHostAddress &asker, quint16 port) {
            sender_.writeDatagram(forged_, asker, port);
        });
    }
    // The module's block was learnt and the search port is shared.
    bool ready() const { return bound() && forged_.size() == 210; }
    const QByteArray &forgedBlock() const { return forged_; }

  private:
    QUdpSocket sender_;
    QByteArray forged_;
};

// At `from`, answers every search with `count` copies of `block`, as fast as it can.
class FloodingPeer : public SearchListener {
  public:
    FloodingPeer(const QHostAddress &from, const QByteArray &block, int count) {
        bound_ = sender_.bind(from, 0);
        onSearch([this, block, count](const QHostAddress &asker, quint16 port) {
            for (int i = 0; i < count; ++i)
                if (sender_.writeDatagram(block, asker, port) == block.size())
                    ++sent_;
        });
    }
    bool ready() const { return bound() && bound_; }
    int sent() const { return sent_; }

  private:
    QUdpSocket sender_;
    bool bound_ = false;
    int sent_ = 0;
};

} // namespace tolvane::testing
