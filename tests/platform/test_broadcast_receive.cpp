// Answers sent by broadcast reach the endpoint, once each, as unicast answers do. Runs only in
// the network namespace that run_in_netns.sh makes; never on the machine's real interfaces.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include "platform/udp_endpoint.h"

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
    } sends[] = {{"255.255.255.255", "limited"}, {"10.77.0.255", "subnet"}, {"10.77.0.1", "unicast"}};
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
    } catch (const EndpointError &e) {
        EXPECT_NE(std::string(e.what()).find("10006"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(second.isActive());
}

} // namespace
} // namespace tolvane
