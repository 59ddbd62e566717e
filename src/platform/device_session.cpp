/*
 * Drives the module search and the module commands over one UDP endpoint. StartSearch clears the
 * module list and search origin, then starts a 200 ms timer. Each tick runs searchStep, which
 * sends one search request per local address and records that address as the origin for answers
 * handed in through AddModule. When the steps run out it reports the count. The send methods name
 * the target module before sending, so FromCommandTarget can pick out its acknowledgements from
 * other traffic.
 */
#include "device_session.h"

#include "command_table/table_transfer.h"
#include "platform/local_addresses.h"
#include "settings/parameter_view.h"

namespace tolvane {

DeviceSession::DeviceSession(QObject *parent) : QObject(parent), endpoint_(this) {
    searchStepTimer_.setObjectName(QStringLiteral("tmr1"));
    searchStepTimer_.setInterval(kSearchStepMs);
    connect(&searchStepTimer_, &QTimer::timeout, this, &DeviceSession::searchStep);
}

void DeviceSession::StartSearch(const QStringList &localAddresses) {
    modules_.clear();
    searchOrigin_ = {};
    // A snapshot of the endpoint's running drop counter, so droppedSinceSearch counts only drops
    // from here on: 5 now and 8 at the end reports 3.
    droppedBeforeSearch_ = endpoint_.dropped();
    std::vector<std::string> addresses;
    for (const QString &a : localAddresses)
        addresses.push_back(a.toStdString());
    steps_.start(std::move(addresses));
    emit statusText(QStringLiteral("找到本机IP: %1 个。").arg(localAddresses.size()));
    searchStepTimer_.start();
}

void DeviceSession::searchStep() {
    try {
        const SearchSteps::Step step = steps_.next();
        if (!step.finished) {
            const QString address = QString::fromStdString(step.address);
            // Set before sending, so answers to this request, which arrive before the next tick,
            // are put down to this address and its netmask.
            searchOrigin_ = {step.address, NetmaskOf(address).toStdString()};
            endpoint_.SendSearch(address);
            emit statusText(QStringLiteral("正在查找在%1...").arg(address));
            return;
        }
        const int count = static_cast<int>(modules_.size());
        // Emitted while the timer still runs, so handlers still see searching() as true.
        emit searchEnding(count);
        searchStepTimer_.stop();
        QString status = QStringLiteral("查找完成,找到%1个设备。").arg(count);
        // Non-zero only when the endpoint dropped datagrams during this search; the status then
        // also says the list is incomplete.
        if (const quint64 dropped = droppedSinceSearch())
            status += QStringLiteral("另有 %1 个应答来得太快，来不及接收而丢弃了：列表不全。"
                                     "请稍等片刻再搜索一次。")
                          .arg(dropped);
        emit statusText(status);
    } catch (const std::exception &e) {
        // A failed step ends the search where it is, without a message.
        searchStepTimer_.stop();
        // The reason goes only to the signal; the status text stays as the last step left it.
        emit searchFailed(QString::fromUtf8(e.what()));
    }
}

std::size_t DeviceSession::AddModule(const ModuleParams &block, const QHostAddress &sender) {
    // As the socket layer prints it; "::ffff:a.b.c.d" for an IPv4 sender on a dual socket.
    const std::size_t index =
        modules_.add(block, searchOrigin_, Ipv4Address::FromText(sender.toString().toStdString()));
    emit moduleAdded(static_cast<int>(index), QString::fromStdString(modules_.name(index)));
    return index;
}

void DeviceSession::SendWrite(const QString &bindAddress, const Ipv4Address &module,
                              const ModuleParams &current, const SettingsFields &fields) {
    endpoint_.RebindEndpoint(bindAddress);
    const ModuleParams block = BuildModuleParams(current, fields);
    // Named before the send, so an acknowledgement that arrives at once already counts.
    ExpectAcknowledgementFrom(module);
    endpoint_.SendThroughBinding(bindAddress, module,
                                 Bytes(block.bytes.begin(), block.bytes.end()));
}

void DeviceSession::SendReboot(const QString &bindAddress, const Ipv4Address &module) {
    ExpectAcknowledgementFrom(module);
    endpoint_.SendToModule(bindAddress, module, RebootRequest());
}

void DeviceSession::SendFactoryReset(const QString &bindAddress, const Ipv4Address &module) {
    ExpectAcknowledgementFrom(module);
    endpoint_.SendToModule(bindAddress, module, FactoryResetRequest());
}

bool DeviceSession::FromCommandTarget(const ReceivedDatagram &datagram) const {
    // False until some command has been sent, as commandTarget_ starts empty.
    return commandTarget_ &&
           SentByModule(datagram.sender.toString().toStdString(), *commandTarget_);
}

} // namespace tolvane
