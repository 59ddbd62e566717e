// Answers sent by broadcast reach the endpoint, once each, as unicast answers do. Runs only in
// the network namespace that run_in_netns.sh makes; never on the machine's real interfaces.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include "platform/udp_endpoint.h"
#include "platform/udp_trace.h"
#include "support/capture_reader.h"

namespace tolvane {
namespace {

TEST(BroadcastReceive, AnswersByBroadcastAndUnicastArriveOnceEach) {
    if (qEnvironmentVariableIsEmpty("TOLVANE_IN_NETNS"))
        GTEST_SKIP() << "runs only inside its own network namespace (run_in_netns.sh)";
    UdpEndpoint endpoint;
    endpoint.RebindEndpoint(QStringLiteral("10.77.0.1"));
    QStringList got;
    QObject::connect(&endpoint, &UdpEndpoint::datagramReceived,
                     [&](const ReceivedDatagram &d) { got << QString::fromLatin1(d.data); });

    // A module outside the host's subnet cannot answer by unicast and answers to a broadcast.
    QUdpSocket module;
    ASSERT_TRUE(module.bind(QHostAddress(QStringLiteral("10.77.0.1")), 1501));
    const struct {
        const char *to;
        const char *tag;
    } sends[] = {
        {"255.255.255.255", "limited"}, {"10.77.0.255", "subnet"}, {"10.77.0.1", "unicast"}};
    for (const auto &s : sends)
        ASSERT_EQ(module.writeDatagram(QByteArray(s.tag), QHostAddress(QString::fromLatin1(s.to)),
                                       kToolPort),
                  qint64(qstrlen(s.tag)))
            << s.to << ": " << module.errorString().toStdString();

    const QDeadlineTimer deadline(5000);
    while (got.size() < 3 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    // Nothing arrives twice: wait a little longer for a duplicate that must not come.
    const QDeadlineTimer settle(300);
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    got.sort();
    EXPECT_EQ(got, (QStringList{"limited", "subnet", "unicast"}));
}

// The trace records a broadcast sent and a broadcast received with the address they went to.
TEST(BroadcastReceive, BroadcastsAreTracedWithTheAddressTheyWentTo) {
    if (qEnvironmentVariableIsEmpty("TOLVANE_IN_NETNS"))
        GTEST_SKIP() << "runs only inside its own network namespace (run_in_netns.sh)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString trace = dir.filePath("broadcast.pcap");
    UdpTrace::Start(trace);
    UdpEndpoint endpoint;
    int received = 0;
    QObject::connect(&endpoint, &UdpEndpoint::datagramReceived,
                     [&](const ReceivedDatagram &) { ++received; });
    // The module hears the broadcast on the wildcard address and answers from its own address,
    // as a broadcast leaves only from a socket with an address.
    constexpr auto kShared = QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint;
    QUdpSocket module, answerer;
    ASSERT_TRUE(module.bind(QHostAddress::AnyIPv4, 1501, kShared));
    ASSERT_TRUE(answerer.bind(QHostAddress(QStringLiteral("10.77.0.1")), 1501, kShared));
    endpoint.SendSearch(QStringLiteral("10.77.0.1"));
    QDeadlineTimer deadline(5000);
    while (!module.hasPendingDatagrams() && !deadline.hasExpired())
        module.waitForReadyRead(20);
    ASSERT_TRUE(module.hasPendingDatagrams());
    ASSERT_EQ(answerer.writeDatagram(QByteArray("answer"), QHostAddress::Broadcast, kToolPort), 6)
        << answerer.errorString().toStdString();
    deadline = QDeadlineTimer(5000);
    while (received < 1 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    UdpTrace::Stop();
    ASSERT_EQ(received, 1);

    const std::vector<testing::CapturedPacket> packets = testing::ReadCapture(trace);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].from, QStringLiteral("10.77.0.1"));
    EXPECT_EQ(packets[0].fromPort, 10006);
    EXPECT_EQ(packets[0].to, QStringLiteral("255.255.255.255"));
    EXPECT_EQ(packets[0].toPort, 1501);
    EXPECT_EQ(packets[0].payload, QByteArray::fromHex("55AA0104030D0A"));
    EXPECT_EQ(packets[1].from, QStringLiteral("10.77.0.1"));
    EXPECT_EQ(packets[1].fromPort, 1501);
    EXPECT_EQ(packets[1].to, QStringLiteral("255.255.255.255"));
    EXPECT_EQ(packets[1].toPort, 10006);
    EXPECT_EQ(packets[1].payload, QByteArray("answer"));
}

// A second copy of the tool is refused with a clear message, although the sockets share the port.
TEST(BroadcastReceive, SecondEndpointIsRefused) {
    if (qEnvironmentVariableIsEmpty("TOLVANE_IN_NETNS"))
        GTEST_SKIP() << "runs only inside its own network namespace (run_in_netns.sh)";
    UdpEndpoint first;
    first.RebindEndpoint(QStringLiteral("10.77.0.1"));
    UdpEndpoint second;
    try {
        second.RebindEndpoint(QStringLiteral("127.0.0.1"));
        ADD_FAILURE() << "a second endpoint took the tool port";
    } catch (const Failure &e) {
        EXPECT_NE(std::string(e.what()).find("10006"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(second.isActive());
}

} // namespace
} // namespace tolvane
