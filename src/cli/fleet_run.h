#pragma once
// Runs a checked fleet plan: up to `jobs` modules at once on the one endpoint, each through
// its steps (the reads to compare, table 1, its check, table 2, its check, the settings write,
// the reboot), every table through its own TableTransferRun. Answers are handed to the module
// they come from. A backup runs the same way with download steps only.
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "cli/fleet_plan.h"
#include "cli/fleet_report.h"
#include "protocol/ipv4_text.h"
#include "protocol/module_params.h"
#include "command_table/table_transfer.h"

namespace tolvane {
class UdpEndpoint;
struct ReceivedDatagram;
} // namespace tolvane

namespace tolvane::cli {

// One module's work, fixed before anything is sent.
struct FleetJob {
    const FleetRow *row = nullptr;
    Ipv4Address ip;      // the module's address, where everything goes
    QString mac;         // for the report
    QString bindAddress; // the local address its answers come to (its block's remote IP)
    std::optional<ModuleParams> write; // the block to write; none: no settings in the row
    bool holdsWrite = false;           // the module already holds `write`: it is not sent
    // How many rows to read from port 1 and port 2 before anything else (none: that port is not
    // read); the rows go to the module-done callback. Backup keeps them; a port whose table the
    // row uploads is read to compare, and its upload is left out when the module holds the table.
    std::array<std::optional<int>, 2> download;
    // The reboot follows only a table or a write actually sent: a module that already held what
    // the row gives it is left running.
    bool rebootOnlyAfterChange = false;
};

// The tables a module's download steps read, port 1 and port 2.
using DownloadedTables = std::array<CommandTable, 2>;

class FleetRun : public QObject {
    Q_OBJECT
  public:
    struct Options {
        Pace pace = Pace::Exact;
        int jobs = 16;
        bool verify = false;
        double stallSeconds = 10;
    };
    // `progress` is called whenever a module is done: (done, total, failed modules).
    FleetRun(UdpEndpoint &endpoint, std::vector<FleetJob> jobs, Options options,
             std::function<void(int, int, int)> progress);
    ~FleetRun() override;

    // Runs every job to its end; the results in the order the steps ended.
    std::vector<FleetStepResult> run();
    // Ends the run where it stands (Ctrl-C): no module starts any more, those running are dropped
    // with the results they have so far, and run() returns.
    void stop();
    // Every datagram the endpoint receives while the run lasts.
    void onDatagram(const ReceivedDatagram &datagram);
    // Called inside the run as each module ends, with what it downloaded and whether a step
    // failed; results it appends count as that module's.
    using ModuleDone = std::function<void(const FleetJob &, const DownloadedTables &, bool failed,
                                          std::vector<FleetStepResult> &results)>;
    void setModuleDone(ModuleDone done) { moduleDone_ = std::move(done); }

  private:
    class Module;
    void startNext();
    void finished(Module *module, bool failed, const DownloadedTables &downloaded);

    UdpEndpoint &endpoint_;
    std::vector<FleetJob> jobs_;
    Options options_;
    std::function<void(int, int, int)> progress_;
    std::size_t next_ = 0;
    int done_ = 0;
    int failed_ = 0;
    std::map<quint32, std::unique_ptr<Module>> active_; // by the module's IPv4 address
    std::vector<std::unique_ptr<Module>> retired_;      // deleted once the loop is left
    std::vector<FleetStepResult> results_;
    std::function<void()> allDone_;
    ModuleDone moduleDone_;
};

} // namespace tolvane::cli
