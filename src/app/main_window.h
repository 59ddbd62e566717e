#pragma once
// The configuration window: thin handlers over the device session and the model code.
#include <QMainWindow>
#include <QSet>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "app/main_window_ui.h"
#include "prompts/prompts.h"
#include "protocol/module_params.h"
#include "platform/device_session.h"
#include "settings/settings_fields.h"

class QComboBox;
class QLabel;
class QTimer;

namespace tolvane {

class CommandPage;
class NumericKeyFilter;
class UpgradeHost;
class TableTransferController;

class TfrmModbusTools : public QMainWindow {
    Q_OBJECT
  public:
    // Without prompts the window shows real dialogs.
    explicit TfrmModbusTools(std::unique_ptr<Prompts> prompts = nullptr, QWidget *parent = nullptr);
    ~TfrmModbusTools() override;

    DeviceSession &session() { return session_; }
    Prompts &prompts() { return *prompts_; }
    // "Tolvane Config <version>", made once at start-up: the caption of every box.
    const QString &StartupTitle() const { return startupTitle_; }
    // Search from these addresses instead of the host's own (tests, demos).
    void setSearchAddresses(const QStringList &addresses) { searchAddresses_ = addresses; }
    const std::optional<ModuleParams> &currentBlock() const { return current_; }
    // The help document is looked for from this folder (default: the program's own).
    void setHelpProgramDir(const QString &dir) { helpProgramDir_ = dir; }
    // The page "命令表": the command table, its list, editor and toolbar buttons.
    CommandPage &commandPage() const { return *commandPage_; }
    TableTransferController &transfer() const { return *transfer_; }

    // The settings tab's fields as plain data, and back (no change handlers run).
    SettingsFields ReadFields() const;
    void WriteFields(const SettingsFields &fields);

    // Start-up and shut-down: the first show selects the first page and fits the window to
    // the screen; shutDown closes the endpoint and releases every upgrade library copy.
    void onFirstShow();
    void shutDown();
    // The settings toolbar (the glossary in docs/ARCHITECTURE.md maps each to its design name).
    void onSearchClicked();
    void onRebootClicked();
    void onWriteClicked();
    void onFactoryResetClicked();
    void onSaveParametersClicked();
    void onLoadParametersClicked();
    // The user chose an entry of the module list: its block goes into the fields.
    void onModuleChosen(int index);
    // Every datagram the endpoint receives, told apart by ClassifyDatagram.
    void onDatagram(const ReceivedDatagram &datagram);
    void onExitTriggered();
    void onHelpTriggered();
    // Lays the progress bar over its status panel.
    void placeProgressBar();
    // The upgrade tab: load a fresh instance of the upgrade library from memory, show
    // its window when the user switches to the tab, reload when the "帮助" menu opens.
    void loadUpgradeLibrary();
    void onPageChanged(int index);
    void onHelpMenuOpening();
    UpgradeHost &upgradeHost() const { return *upgradeHost_; }

  protected:
    void showEvent(QShowEvent *event) override;
    // Closing while a transfer runs (table or firmware) asks first (是/否, 否 the default), then
    // with a changed command table (保存, 不保存 or stay); only then do transfers stop.
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void setUp();
    void ShowModule(int index);
    // The list's selection, the fields' module and the current block, set together.
    void SetShown(int index, std::optional<ModuleParams> block);
    void ShowAcknowledgement(const QString &text, quint64 serial);
    void ClearView();
    void SetStatus(const QString &text);
    QString SelectedModule() const;
    // The same module's address as the value the sends take (from its block, never re-read
    // from the list's text); none when SelectedModule() is empty.
    std::optional<Ipv4Address> SelectedModuleAddress() const;
    // The selected module's address and MAC; empty when none is selected.
    QString DescribeSelectedModule() const;
    // The module list's entry texts: the IP, with the MAC where an IP is shared.
    void LabelModuleList();
    // The search's flags: a tooltip on each module-list entry and one status line.
    void ShowSearchFlags();
    // False when the selected entry's IP was answered for by several MACs in the last search,
    // or its answer is in doubt (another differs, or it came from elsewhere: a forger), and
    // the user chose not to send there.
    bool ConfirmSharedAddress();
    // The command page's line naming the module that transfers go to.
    void ShowTarget();
    // Before a write: asks whether to write when a field's value does not fit its bytes (a port
    // above 65535, an address part above 255), which the module would hold by its low bits.
    bool ConfirmUnfitValues(const SettingsFields &fields);
    // Before a write: asks whether to change the module's MAC, or its IP to one a parameter
    // file brought.
    bool ConfirmIdentityChange(const SettingsFields &fields);
    // The transfers running now, a sentence each: the firmware library's, then the table's.
    QStringList RunningTransfers() const;
    // Asks whether to stop `running` and close; true when nothing runs or the user agreed.
    bool ConfirmStopTransfers(const QStringList &running);
    std::unique_ptr<Prompts> prompts_;
    MainWindowUi ui_;
    QString startupTitle_;
    DeviceSession session_;
    // The entry whose block the fields show (-1: none) and that block (none for a firmware
    // without a known layout).
    int shownIndex_ = -1;
    std::optional<ModuleParams> current_;
    // The address the last parameter-file load put into edtModule_IP; none once a module is
    // shown again.
    std::optional<QString> ipFromFile_;
    std::map<QString, quint64> absorbedUntil_;
    QSet<QString> openAcknowledgements_; // texts whose box is open now
    std::optional<QStringList> searchAddresses_;
    QString helpProgramDir_;
    NumericKeyFilter *keyFilter_ = nullptr;
    CommandPage *commandPage_ = nullptr;
    TableTransferController *transfer_ = nullptr;
    bool shownOnce_ = false;
    std::unique_ptr<UpgradeHost> upgradeHost_;
};

} // namespace tolvane
