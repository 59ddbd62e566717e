#pragma once
// The command table's transfer to and from a serial port of the selected module: the four
// toolbar buttons, the two timers and the answers the dispatcher hands over. The exchanges
// themselves (frames, matching of answers) are the transfer engine's.
#include <QObject>
#include <QString>
#include <functional>

#include "link/table_transfer.h"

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
        QProgressBar &pb1;
        QLineEdit &edtCmd_Count1;
        QLineEdit &edtCmd_Count2;
        // The selected module's address, empty when none is selected.
        std::function<QString()> selectedModule;
        // The text of UDP_RemoteIP: the local address every datagram is sent from.
        std::function<QString()> bindAddress;
    };

    TableTransferController(QObject *owner, Parts parts);

    QTimer *tmr2() const { return tmr2_; }
    QTimer *tmr3() const { return tmr3_; }

    void btn9Click() { StartUpload(1); }
    void btn16Click() { StartUpload(2); }
    void btn10Click() { StartDownload(1); }
    void btn7Click() { StartDownload(2); }
    void tmr2Timer();
    void tmr3Timer();
    // The dispatcher's steps for a 13-byte datagram while tmr2 runs and a 12-byte one while
    // tmr3 runs.
    void UploadAnswer(const ReceivedDatagram &datagram);
    void DownloadAnswer(const ReceivedDatagram &datagram);

    const TableUpload &upload() const { return upload_; }
    const TableDownload &download() const { return download_; }

  private:
    void StartUpload(int port);
    void StartDownload(int port);
    QLineEdit &CountField(int port) const;
    bool FromSelectedModule(const ReceivedDatagram &datagram) const;
    void Finish(QTimer *timer, const QString &message);

    Parts parts_;
    QTimer *tmr2_;
    QTimer *tmr3_;
    TableUpload upload_;
    TableDownload download_;
};

} // namespace tolvane
