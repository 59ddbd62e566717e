/*
 * Loads an upgrade library from a Qt resource into memory, looks up its exported functions and
 * embeds its panel in a tab. instances_ holds every loaded copy with the newest at the back;
 * showInPanel_ and resize_ point into that newest one. Reload checks the port, saves the work,
 * releases everything, loads again and hands the work over, in that order. A centred notice label
 * on the tab gives the reason when loading or an export lookup fails, and is hidden otherwise.
 */
#include "upgrade_host.h"
#include "platform/language.h"

#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QWidget>

// The resource lives in an object of its own; referencing it here keeps it linked in.
static void InitVzResource() {
    // Q_INIT_RESOURCE must be used outside any namespace, hence this free helper.
    Q_INIT_RESOURCE(vzdll);
}

namespace tolvane {

ProblemOr<std::unique_ptr<MemoryLibrary>> LoadLibraryFromResource(const QString &name) {
    InitVzResource();
    // With the default name the path is ":/VzDLL".
    QFile resource(QStringLiteral(":/") + name);
    if (!resource.open(QIODevice::ReadOnly))
        return Problem{
            ProblemKind::Failed,
            QTr("TfrmModbusTools", "程序中找不到升级库资源 %1。").arg(name).toStdString()};
    return MemoryLibrary::Load(resource.readAll());
}

// ---- The upgrade tab -------------------------------------------------------------------------

UpgradeHost::UpgradeHost(QWidget *frameWindow, QWidget *tab)
    : frame_(frameWindow), tab_(tab), resourceName_(QStringLiteral("VzDLL")) {
    notice_ = new QLabel(tab_);
    notice_->setObjectName(QStringLiteral("lblUpgradeNotice"));
    notice_->setAlignment(Qt::AlignCenter);
    notice_->setWordWrap(true);
    notice_->hide();
    if (QLayout *layout = tab_->layout())
        layout->addWidget(notice_);
}

UpgradeHost::~UpgradeHost() {
    ReleaseAll();
}

void UpgradeHost::Load() {
    ProblemOr<std::unique_ptr<MemoryLibrary>> loaded = LoadLibraryFromResource(resourceName_);
    if (!loaded) {
        // The entries keep pointing at the instance loaded before, if any.
        ShowNotice(QString::fromStdString(loaded.problem().text));
        return;
    }
    std::unique_ptr<MemoryLibrary> library = std::move(*loaded);
    // Both pointers are null when the export is missing; they are taken before ownership moves
    // into instances_.
    showInPanel_ = reinterpret_cast<vz::ShowInPanelProc>(library->Symbol(vz::kShowInPanelExport));
    resize_ = reinterpret_cast<vz::ResizeProc>(library->Symbol(vz::kResizeExport));
    // The copy is stored even when an entry is missing, so ReleaseAll still shuts it down later.
    instances_.push_back(std::move(library));
    if (!showInPanel_)
        ShowNotice(QTr("TfrmModbusTools", "升级库缺少入口 %1。")
                       .arg(QLatin1String(vz::kShowInPanelExport)));
    else if (!resize_)
        ShowNotice(
            QTr("TfrmModbusTools", "升级库缺少入口 %1。").arg(QLatin1String(vz::kResizeExport)));
    else
        ShowNotice(QString());
}

bool UpgradeHost::Reload() {
    QByteArray work;
    if (!instances_.empty()) {
        auto portOpen =
            reinterpret_cast<vz::PortOpenProc>(instances_.back()->Symbol(vz::kPortOpenExport));
        // A copy that cannot say whether it holds its port is kept too: replacing it could
        // leave the port held by a window nobody sees.
        if (!portOpen || portOpen() != 0)
            return false;
        // The work has to be read before ReleaseAll shuts this copy down.
        work = SavedWork(*instances_.back());
    }
    ReleaseAll();
    Load();
    // When the new load failed, or the new copy lacks the take-over export, the saved work is not
    // passed on.
    if (!work.isEmpty() && !instances_.empty()) {
        auto takeOver = reinterpret_cast<vz::TakeOverWorkProc>(
            instances_.back()->Symbol(vz::kTakeOverWorkExport));
        if (takeOver)
            takeOver(work.constData(), static_cast<std::int32_t>(work.size()));
    }
    // True even when the new load failed; the notice then shows why.
    return true;
}

QByteArray UpgradeHost::SavedWork(const MemoryLibrary &library) {
    auto save = reinterpret_cast<vz::SaveWorkProc>(library.Symbol(vz::kSaveWorkExport));
    if (!save)
        return {};
    // The first call, with no buffer, asks for the length; the second fills exactly that many
    // bytes. A length of 0 or less, or a second call that returns another count, gives an empty
    // result.
    const std::int32_t length = save(nullptr, 0);
    QByteArray work(length > 0 ? length : 0, Qt::Uninitialized);
    if (length <= 0 || save(work.data(), length) != length)
        return {};
    return work;
}

QStringList UpgradeHost::RunningTransfers() const {
    // A sentence or two: room to spare, so one call reads it as it is now.
    constexpr std::int32_t kRoom = 4096;
    QStringList running;
    for (const std::unique_ptr<MemoryLibrary> &library : instances_) {
        auto describe =
            reinterpret_cast<vz::RunningTransferProc>(library->Symbol(vz::kRunningTransferExport));
        if (!describe)
            continue;
        QByteArray text(kRoom, Qt::Uninitialized);
        const std::int32_t length = describe(text.data(), kRoom);
        // A returned length outside 1..4096 is taken as no description, and that copy is skipped.
        if (length <= 0 || length > kRoom)
            continue;
        text.truncate(length);
        running << QString::fromUtf8(text);
    }
    return running;
}

void UpgradeHost::Embed() {
    if (showInPanel_)
        showInPanel_(static_cast<quintptr>(tab_->winId()));
    if (resize_) {
        const QRect frame = frame_->frameGeometry();
        // For example, an 800×600 frame asks the panel for 790×495.
        resize_(frame.width() - 10, frame.height() - 105);
    }
}

void UpgradeHost::ReleaseAll() {
    showInPanel_ = nullptr;
    resize_ = nullptr;
    // Releases from newest to oldest, taking each copy out of the list before its shutdown runs.
    while (!instances_.empty()) {
        std::unique_ptr<MemoryLibrary> library = std::move(instances_.back());
        instances_.pop_back();
        auto shutdown = reinterpret_cast<vz::ShutdownProc>(library->Symbol(vz::kShutdownExport));
        if (!shutdown) {
            // Without its shutdown its objects may outlive the code: keep it loaded.
            (void)library.release();
            continue;
        }
        // Shutdown runs while the code is still mapped; only afterwards is the copy freed.
        shutdown();
        library.reset();
    }
}

QString UpgradeHost::notice() const {
    // A hidden notice means nothing is wrong, so callers get an empty text.
    return notice_->isHidden() ? QString() : notice_->text();
}

void UpgradeHost::ShowNotice(const QString &reason) {
    // An empty reason clears and hides the notice; Load uses this after a complete load.
    if (reason.isEmpty()) {
        notice_->clear();
        notice_->hide();
        return;
    }
    notice_->setText(QTr("TfrmModbusTools", "固件升级工具无法加载：") + reason);
    notice_->show();
}

} // namespace tolvane
