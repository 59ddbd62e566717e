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
    // While a firmware write, its verification or a read-back runs: a sentence naming it and
    // what stopping it now would leave on the module (for the host's question before it
    // closes); empty when none runs.
    QString runningTransferText() const;
    // Takes over the work of the copy this one replaces; before the first show the log waits
    // for it.
    void takeOver(const CarriedWork &work);

    // The buttons (the glossary in docs/ARCHITECTURE.md maps each to its design name).
    void onConnectClicked();
    void onDisconnectClicked();
    void onChooseFileClicked();
    // The user closed the block size list: the read pacing follows the chosen size.
    void onBlockSizeChosen();
    // Read: reads the firmware back out of the module into a file.
    void onReadBackClicked();
    void onWriteAppClicked();
    void onWriteBootloaderClicked();
    void onRestartClicked();
    void onResetClicked();
    void onProgressStepClicked();
    // The indicator timer's step: the connection indicator's colour and the clock.
    void showConnectionAndClock();
    // Lays the progress bar over its status panel.
    void placeProgressBar();
    // Replaces the entries of `list` by the serial port names, sorted.
    static void FillSerialPortList(QComboBox *list);

  protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void setUp();
    void onFirstShow();
    void clearFirmwareFile();
    void ConnectHandlers();
    // Carries out the engine's actions; false when a port could not be opened.
    bool Run(const iap::Actions &actions);
    iap::IapEngine &engine();
    void SetActionButtonsEnabled(bool enabled);
    // The transfer that a button could stop or restart: a write (of the application or of the
    // bootloader) or a read-back, while its timer runs on an open port.
    enum class Running { Nothing, Write, BootloaderWrite, Verify, ReadBack };
    Running RunningTransfer() const;
    // What runs, in a few words, with its progress; the verb of stopping it; and what stopping
    // it leaves on the module. Empty texts when nothing runs.
    struct RunningDescription {
        QString what;
        QString verb;
        QString leaves;
    };
    RunningDescription DescribeRunning() const;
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
    void writeVerified(const iap::WriteVerified &result) override;
    void setProgressRange(int minimum, int maximum) override;
    void setProgressPosition(int position) override;
    void showProgress(bool visible) override;
    void selectBlockSize(std::uint16_t blockSize) override;

    QString caption_;
    std::unique_ptr<Prompts> ownPrompts_; // real dialogs unless the caller brought prompts
    Prompts &prompts_;
    UpgradeWindowUi ui_;
    QTimer *indicatorTimer_ = nullptr; // every 300 ms: showConnectionAndClock
    // A child: the serial port and the write and read timers (cm1, tmrIAP_WR, tmrIAP_RD).
    FirmwareSession *session_ = nullptr;
    bool logHasLine_ = false;
    static constexpr qint64 kStallReportMs = 10000;
    bool shownOnce_ = false;
    QString carriedLog_; // taken over before the first show, which empties the log
    QString lastFolder_;
    // The password the user has just set through Read's offer, for that read's gate only.
    std::optional<QString> justSetPassword_;
};

} // namespace tolvane::upgrade
