#pragma once
// The command table's transfer to and from a serial port of the selected module: the four
// toolbar buttons, the two timers and the answers the dispatcher hands over. The exchanges
// (frames, matching of answers) are the transfer engine's, their pacing the transfer run's;
// this class only presents: the progress bar, the count field, the messages, the status text.
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "command_table/table_transfer.h"
#include "platform/table_transfer_run.h"
#include "prompts/guarded.h"

class QLineEdit;
class QProgressBar;
class QTimer;

namespace tolvane {

class CommandTableModel;
class Prompts;
class UdpEndpoint;
struct ReceivedDatagram;

class TableTransferController : public QObject {
    Q_OBJECT
  public:
    struct Parts {
        Prompts &prompts;
        CommandTableModel &table;
        UdpEndpoint &endpoint;
        QProgressBar &progressBar;
        QLineEdit &port1CountField;
        QLineEdit &port2CountField;
        // The selected module's address, none when no module is selected.
        std::function<std::optional<Ipv4Address>()> selectedModule;
        // The local address every datagram is sent from (the hidden field UDP_RemoteIP).
        std::function<QString()> bindAddress;
        // Puts a text into the main window's own status bar.
        std::function<void(const QString &)> showStatus;
        // The selected module as the user knows it: its address and MAC.
        std::function<QString()> describeModule;
        // False when the user chose not to send to the selected module (its address is
        // shared with another module).
        std::function<bool()> confirmTarget;
        // A download replaced the table: says where the rows come from (the title then names
        // no file).
        std::function<void(const QString &)> showTableSource;
    };

    TableTransferController(QObject *owner, Parts parts);

    // The transfers' tick timers (design names tmr2 and tmr3): each runs exactly while its
    // transfer does.
    QTimer *uploadTickTimer() const { return uploadTickTimer_; }
    QTimer *downloadTickTimer() const { return downloadTickTimer_; }

    // Upload is tool -> module, download module -> tool.

    void onUploadToPort1Clicked() {
        Guarded(parts_.prompts, [this] { StartUpload(1); });
    }
    void onUploadToPort2Clicked() {
        Guarded(parts_.prompts, [this] { StartUpload(2); });
    }
    void onDownloadFromPort1Clicked() {
        Guarded(parts_.prompts, [this] { StartDownload(1); });
    }
    void onDownloadFromPort2Clicked() {
        Guarded(parts_.prompts, [this] { StartDownload(2); });
    }
    // The dispatcher's steps for a 13-byte datagram while an upload runs and a 12-byte one while
    // a download runs.
    void UploadAnswer(const ReceivedDatagram &datagram);
    void DownloadAnswer(const ReceivedDatagram &datagram);

    // While an upload or a download runs: a sentence naming it with its progress and what
    // stopping it now would leave (for the question before the window closes); else empty.
    QString RunningTransferText() const;
    // Stops whatever runs, sending nothing more and showing nothing.
    void StopAll();

    const TableUpload &upload() const { return upload_; }
    const TableDownload &download() const { return download_; }

  private:
    void StartUpload(int port);
    void StartDownload(int port);
    QLineEdit &CountField(int port) const;
    // The line that names the module and port in a transfer's closing message.
    QString TargetText(int port) const;
    void Finish(TableTransferRun &run, const QString &message);
    void SetProgressRange(int maximum);
    void Ended(TableTransferRun &run, const TransferStep &step);
    void ApplyUpload(const TransferStep &step);
    void ApplyDownload(const TransferStep &step);
    // Sends a step's datagram; false (and the run stopped) when no module is selected.
    bool SendStep(TableTransferRun &run, const TransferStep &step, bool rebind);

    Parts parts_;
    // The module and port the running transfer goes to, for its closing message.
    QString target_;
    QTimer *uploadTickTimer_;
    QTimer *downloadTickTimer_;
    TableTransferRun *uploadRun_;
    TableTransferRun *downloadRun_;
    TableUpload upload_;
    TableDownload download_;
    // The table's revision after the last download changed it: while it is still the same,
    // the rows are only what that download brought, and starting again loses no one's work.
    std::optional<std::uint64_t> downloadRevision_;
};

} // namespace tolvane
