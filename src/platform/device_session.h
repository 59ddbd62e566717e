#pragma once
// The link to the modules that the window and the command line share: the endpoint, the
// modules found by the last search and the search's 200 ms pacing.
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <optional>

#include "protocol/module_store.h"
#include "platform/udp_endpoint.h"
#include "settings/settings_fields.h"

namespace tolvane {

constexpr int kSearchStepMs = 200;

class DeviceSession : public QObject {
    Q_OBJECT
  public:
    explicit DeviceSession(QObject *parent = nullptr);

    UdpEndpoint &endpoint() { return endpoint_; }
    const ModuleStore &modules() const { return modules_; }
    QTimer *searchTimer() { return &searchStepTimer_; }
    bool searching() const { return searchStepTimer_.isActive(); }

    // Empties the modules, takes the local addresses and starts the timer; the first request
    // goes out at the first tick.
    void StartSearch(const QStringList &localAddresses);
    // One search step: the next address, or the end. Any failure ends the search silently.
    void searchStep();
    // Takes in a search answer from `sender`; returns its index in the module list. The answer
    // is put down to the local address of the latest search step (answers come within
    // milliseconds, steps are 200 ms apart).
    std::size_t AddModule(const ModuleParams &block, const QHostAddress &sender);
    // Keeps only the answers whose entry in `keep` is true (ModuleStore::retain).
    void RetainModules(const std::vector<bool> &keep) { modules_.retain(keep); }
    // Datagrams the endpoint had to drop since the last search started (its queue was full):
    // answers the module list lacks.
    quint64 droppedSinceSearch() const { return endpoint_.dropped() - droppedBeforeSearch_; }

    // Module commands. Each re-binds to bindAddress (the shown block's configuration socket
    // address) first, so a bind failure comes before any field is read and nothing is sent.
    // The write throws the build's Failure (Incomplete, InvalidInput), sending nothing.
    void SendWrite(const QString &bindAddress, const Ipv4Address &module,
                   const ModuleParams &current, const SettingsFields &fields);
    void SendReboot(const QString &bindAddress, const Ipv4Address &module);
    void SendFactoryReset(const QString &bindAddress, const Ipv4Address &module);
    // Whether a datagram comes from the module the last write, reboot or factory reset went
    // to: only its acknowledgements count.
    bool FromCommandTarget(const ReceivedDatagram &datagram) const;
    // The module whose acknowledgements count (set by every Send above).
    void ExpectAcknowledgementFrom(const Ipv4Address &module) { commandTarget_ = module; }

  signals:
    void statusText(const QString &text);
    void moduleAdded(int index, const QString &name);
    // Before the timer stops and the final status text shows.
    void searchEnding(int count);
    // A step that could not be made; the window ends the search silently, scripts report it.
    void searchFailed(const QString &reason);

  private:
    UdpEndpoint endpoint_;
    ModuleStore modules_;
    SearchSteps steps_;
    QTimer searchStepTimer_;
    std::optional<Ipv4Address> commandTarget_;
    SearchOrigin searchOrigin_; // the latest search step's address and netmask
    quint64 droppedBeforeSearch_ = 0;
};

} // namespace tolvane
