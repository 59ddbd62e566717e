#pragma once
// The upgrade window TfrmUpgrade: thin handlers over the IAP engine, the serial port adapter
// and the window's dialogs. The engine decides; this window carries out its actions.
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "iap/iap_perform.h"
#include "upgrade_lib/upgrade_prompts.h"

class QComboBox;
class QTimer;

namespace tolvane {
class SerialPort;
namespace iap {
class IapEngine;
}
} // namespace tolvane

namespace tolvane::upgrade {

class TfrmUpgrade : public QWidget, private iap::ActionTarget {
  public:
    explicit TfrmUpgrade(QWidget *parent = nullptr);
    ~TfrmUpgrade() override;

    // Makes the window a borderless child of `host` at its top-left corner and shows it.
    void EmbedInto(QWidget *host);
    // Shows the window as a window of its own (or, once embedded, where it is).
    void ShowOwnWindow();
    const QString &captionText() const { return caption_; }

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
    // A button handler: an error that escapes is shown with its own text.
    void Guard(const std::function<void()> &handler);
    // A timer handler: an error that escapes stops that timer silently.
    void GuardTimer(QTimer *timer, const std::function<void()> &handler);
    void SetActionButtonsEnabled(bool enabled);
    std::optional<std::uint16_t> ChosenBlockSize() const;
    std::uint16_t BlockSize() const;
    std::uint32_t StartAddress() const;
    QString PortText() const;
    QTimer *Timer(iap::TimerId id) const;
    template <typename T> T *Widget(const char *name) const;

    // iap::ActionTarget
    void send(const iap::Bytes &frame) override;
    bool reopenPort(const std::string &portName, std::uint32_t baud) override;
    void closePort() override;
    void wait(int milliseconds) override;
    void log(const iap::LogText &text) override;
    void showMessage(const std::string &text) override;
    void setTimer(iap::TimerId timer, bool enabled, int intervalMs) override;
    void saveReadBack(const iap::Bytes &image) override;
    void setProgressRange(int minimum, int maximum) override;
    void setProgressPosition(int position) override;
    void showProgress(bool visible) override;
    void selectBlockSize(std::uint16_t blockSize) override;

    QString caption_;
    UpgradePrompts prompts_;
    SerialPort *cm1_ = nullptr;
    QTimer *tmr4_ = nullptr;
    QTimer *tmrIAP_WR_ = nullptr;
    QTimer *tmrIAP_RD_ = nullptr;
    std::unique_ptr<iap::IapEngine> engine_;
    bool logHasLine_ = false;
    bool shownOnce_ = false;
};

} // namespace tolvane::upgrade
