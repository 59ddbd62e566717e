#pragma once
// The upgrade window TfrmUpgrade: thin handlers over the firmware session (port, timers and
// engine) and the window's dialogs. The engine decides, the session carries out its actions,
// and this window presents what the session reports.
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "platform/firmware_session.h"
#include "prompts/prompts.h"
#include "upgrade_lib/upgrade_window_ui.h"

class QComboBox;
class QTimer;

namespace tolvane::upgrade {

class TfrmUpgrade : public QWidget, private FirmwareView {
  public:
    explicit TfrmUpgrade(QWidget *parent = nullptr);
    // With `prompts` (kept by the caller) instead of real dialogs; nullptr for real dialogs.
    TfrmUpgrade(Prompts *prompts, QWidget *parent);
    ~TfrmUpgrade() override;

    // Makes the window a borderless child of `host` at its top-left corner and shows it.
    void EmbedInto(QWidget *host);
    // Shows the window as a window of its own (or, once embedded, where it is).
    void ShowOwnWindow();
    const QString &captionText() const { return caption_; }

    // What a fresh copy of the library carries on when it replaces this one (the help menu's
    // reload): the log and the chosen firmware file, so that nothing the user saw or chose is
    // dropped without a word.
    struct CarriedWork {
        QString log;
        QString firmwareFile;
    };
    CarriedWork carriedWork() const;
    // Takes over the work of the copy this one replaces; before the first show the log waits
    // for it.
    void takeOver(const CarriedWork &work);

    void btnConnectClick();
    void btnDisconnClick();
    void btn18Click();
    void cbbBlock_SizeCloseUp();
    void btnUploadClick();
    void btnDownloadClick();
    void btn1Click();
    void btnRestartClick();
    void btnResetClick();
    void btn19Click();
    void tmr4Timer();
    void stat1DrawPanel();
    // Replaces the entries of `list` by the serial port names, sorted.
    static void FillSerialPortList(QComboBox *list);

  protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void FormCreate();
    void FormShow();
    void Qiv_Cls_Form();
    void ConnectHandlers();
    // Carries out the engine's actions; false when a port could not be opened.
    bool Run(const iap::Actions &actions);
    iap::IapEngine &engine();
    void SetActionButtonsEnabled(bool enabled);
    // The transfer that a button could stop or restart: a write (of the application or of the
    // bootloader) or a read-back, while its timer runs on an open port.
    enum class Running { Nothing, Write, BootloaderWrite, ReadBack };
    Running RunningTransfer() const;
    // Before `action` would stop or restart the running transfer: asks (是/否, 否 the default),
    // naming it. True when nothing runs or the user agreed.
    bool ConfirmStopRunning(const QPushButton *action);
    void OfferPasswordSetting();
    void ReportStall(iap::IapEngine::Awaiting awaiting);
    std::optional<std::uint16_t> ChosenBlockSize() const;
    std::uint16_t BlockSize() const;
    std::uint32_t StartAddress() const;
    QString PortText() const;
    // Where the firmware and read-back dialogs start: the last folder used, else home.
    QString DialogFolder() const;
    void RememberFolder(const QString &file);
    FileDialogRequest BinFileDialog(const char *name, bool confirmOverwrite) const;

    // FirmwareView
    void log(const iap::LogText &text) override;
    void showMessage(const QString &text) override;
    void portError(const QString &text) override;
    void portLost(const QString &reason) override;
    void handlerFailed(const QString &text, bool inTimer) override;
    void portClosed(const QString &name) override;
    std::optional<std::string> askPassword() override;
    void saveReadBack(const iap::Bytes &image) override;
    void readBackFailed(const QString &reason) override;
    void writeVerified(const iap::WriteVerified &) override {} // the log says how it ended
    void setProgressRange(int minimum, int maximum) override;
    void setProgressPosition(int position) override;
    void showProgress(bool visible) override;
    void selectBlockSize(std::uint16_t blockSize) override;

    QString caption_;
    std::unique_ptr<Prompts> ownPrompts_; // real dialogs unless the caller brought prompts
    Prompts &prompts_;
    UpgradeWindowUi ui_;
    QTimer *tmr4_ = nullptr;
    FirmwareSession *session_ = nullptr; // a child: the port cm1, tmrIAP_WR, tmrIAP_RD
    bool logHasLine_ = false;
    static constexpr qint64 kStallReportMs = 10000;
    bool shownOnce_ = false;
    QString carriedLog_; // taken over before the first show, which empties the log
    QString lastFolder_;
    // The password the user has just set through Read's offer, for that read's gate only.
    std::optional<QString> justSetPassword_;
};

} // namespace tolvane::upgrade
