// The endpoint on real loopback UDP against tolvane-sim.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

#include "protocol/module_params.h"
#include "platform/udp_endpoint.h"
#include "support/sim_process.h"

namespace tolvane {
namespace {

// Collects what reaches the endpoint until `count` datagrams arrived or the limit passed.
QList<QByteArray> Receive(UdpEndpoint &endpoint, int count, const std::function<void()> &send) {
    QList<QByteArray> got;
    const auto connection = QObject::connect(&endpoint, &UdpEndpoint::datagramReceived,
                                             [&](const ReceivedDatagram &d) { got << d.data; });
    send();
    const QDeadlineTimer deadline(testing::kLimitMs);
    while (got.size() < count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    QObject::disconnect(connection);
    return got;
}

TEST(EndpointWithSim, SearchRebindsAndModulesAnswerThroughTheNewBinding) {
    testing::SimProcess sim({"--modules", "2", "--first-ip", "127.0.0.2"});
    ASSERT_FALSE(sim.waitReady().isEmpty());
    UdpEndpoint endpoint;
    endpoint.OpenEndpoint();
    EXPECT_EQ(endpoint.boundAddress(), "127.0.0.1");

    const auto answers = Receive(endpoint, 2, [&] { endpoint.SendSearch("127.0.0.5"); });
    EXPECT_EQ(endpoint.boundAddress(), "127.0.0.5");
    EXPECT_EQ(endpoint.boundPort(), 10006);
    ASSERT_EQ(answers.size(), 2);
    for (const QByteArray &a : answers) {
        const auto block = ModuleParams::fromBytes(
            reinterpret_cast<const std::uint8_t *>(a.constData()), a.size());
        ASSERT_TRUE(block);
        EXPECT_EQ(IpToText(block->ip(offs::socket(1) + offs::SockRemoteIp)), "127.0.0.5");
    }

    // Each datagram to a module re-binds first, to the address it is given.
    const auto echo = Receive(endpoint, 1, [&] {
        endpoint.SendToModule("127.0.0.1", Ipv4Address{{127, 0, 0, 3}}, RebootRequest());
    });
    EXPECT_EQ(endpoint.boundAddress(), "127.0.0.1");
    ASSERT_EQ(echo.size(), 1);
    EXPECT_EQ(echo[0], QByteArray("\x55\xAA\x80\x04\x00\x06REBOOT\r\n", 14));
    EXPECT_TRUE(sim.waitLog("127.0.0.3: reboot"));

    // A binding that cannot be made sends nothing and leaves the endpoint inactive.
    EXPECT_THROW(
        endpoint.SendToModule("198.51.100.77", Ipv4Address{{127, 0, 0, 3}}, RebootRequest()),
        Failure);
    EXPECT_FALSE(endpoint.isActive());
    endpoint.CloseEndpoint();
    EXPECT_EQ(sim.err().count("reboot"), 1);
}

} // namespace
} // namespace tolvane
