/*
 * Runs a fixed series of local checks for `doctor` and prints each result as one tagged line
 * through a single Findings object, which also remembers whether any line was a problem. RunDoctor
 * calls the checks in order: local IPv4 addresses, the tool's UDP port, a loopback search only
 * when that port is free, serial ports, the stored upload password file, and the Qt platform
 * plugins. The search is passed in as a function, so this file sees only its answers or the
 * Failure it throws. The exit code is 1 when any Problem line was printed, otherwise 0.
 */
#include "cli/doctor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStringList>
#include <algorithm>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/cli_runner.h"
#include "cli/search_report.h"
#include "protocol/datagrams.h"
#include "platform/flash_password.h"
#include "platform/local_addresses.h"
#include "platform/serial_port_list.h"
#include "platform/udp_port_holders.h"

namespace tolvane::cli {

namespace {

// The order matters: each value's underlying integer indexes the tag array in Findings::add, so
// Ok, Note, Problem must stay in this order.
enum class Level { Ok, Note, Problem };

class Findings {
  public:
    explicit Findings(QTextStream &out) : out_(out) {}
    void add(Level level, const QString &finding, const QString &advice = {}) {
        static const char *const kTags[] = {"[正常] ", "[提示] ", "[问题] "};
        out_ << kTags[static_cast<int>(level)] << finding;
        if (!advice.isEmpty())
            out_ << " —— " << advice;
        out_ << '\n';
        // Sticky: once a Problem line is printed the flag stays true, and Ok or Note lines never
        // clear it.
        problems_ = problems_ || level == Level::Problem;
    }
    bool problems() const { return problems_; }

  private:
    QTextStream &out_;
    bool problems_ = false;
};

void CheckAddresses(Findings &f) {
    const std::vector<LocalIpv4Entry> entries = LocalIpv4Entries();
    // Whether any address outside 127.x was seen; with only loopback entries, or with no entries
    // at all, the Note below is printed.
    bool other = false;
    for (const LocalIpv4Entry &e : entries) {
        other = other || !e.address.startsWith(QLatin1String("127."));
        f.add(Level::Ok, QStringLiteral("本机地址 %1 %2 子网掩码 %3 广播 %4")
                             .arg(e.interfaceName, e.address, e.netmask,
                                  e.broadcast.isEmpty() ? QStringLiteral("无") : e.broadcast));
    }
    if (!other)
        f.add(
            Level::Note, QStringLiteral("除回环地址外没有已启用的IPv4地址"),
            QStringLiteral("搜索只能找到本机上的模拟器；要找现场的模块，请接上网线并给网卡设置一个"
                           "IPv4地址"));
}

// Returns true only when no process holds the port; any holder produces Problem lines and false,
// which makes RunDoctor skip the search.
bool CheckToolPort(Findings &f) {
    const std::vector<UdpPortUse> uses = UdpPortUses(kToolPort);
    if (uses.empty()) {
        f.add(Level::Ok, QStringLiteral("UDP 端口 %1 空闲").arg(kToolPort));
        return true;
    }
    // One line per holder: a window binds the port on several addresses with one process.
    std::vector<std::pair<QString, QStringList>> holders; // who, the addresses it holds
    for (const UdpPortUse &use : uses) {
        QStringList names;
        for (const ProcessRef &p : use.processes)
            names << QStringLiteral("进程%1 (%2)").arg(p.pid).arg(p.name);
        const QString who = names.isEmpty() ? QStringLiteral("另一个用户的进程（看不到是哪个）")
                                            : names.join(QStringLiteral("、"));
        auto known = std::find_if(holders.begin(), holders.end(),
                                  [&](const auto &h) { return h.first == who; });
        if (known == holders.end())
            holders.push_back({who, {use.localAddress}});
        else
            known->second << use.localAddress;
    }
    for (const auto &[who, addresses] : holders) {
        f.add(Level::Problem,
              QStringLiteral("UDP 端口 %1 已被%2占用（绑定在 %3）")
                  .arg(kToolPort)
                  .arg(who, addresses.join(QStringLiteral("、"))),
              QStringLiteral("本工具收发都要用这个端口：请关闭该进程（如另一个本工具的窗口或"
                             "tolvane-cli），再试"));
    }
    return false;
}

void CheckLoopbackSearch(Findings &f,
                         const std::function<std::vector<FoundModule>()> &loopbackSearch) {
    try {
        const std::vector<FoundModule> found = loopbackSearch();
        const std::size_t count = found.size();
        if (count > 0)
            f.add(Level::Ok, QStringLiteral("从 127.0.0.1 搜索可用，找到 %1 个模块").arg(count));
        else
            f.add(Level::Note,
                  QStringLiteral("从 127.0.0.1 搜索可用，没有模块应答（本机没有运行模拟器，"
                                 "这是正常的）"),
                  QStringLiteral("要试搜索，可先运行 tolvane-sim"));
        // Modules that share an IP or a MAC, and answers that disagree about a module or come
        // from elsewhere, are faults of the network, not normal findings.
        for (const QString &advice : SearchAdvice(found, DiagnoseSearch(found))) {
            // Each advice string is "flag: text", and the flag is the part before the first ": ".
            // An other-subnet finding is not printed and is not counted as a problem.
            const QString flag = advice.section(QStringLiteral(": "), 0, 0);
            if (flag != QLatin1String("other-subnet"))
                f.add(Level::Problem, QStringLiteral("搜索发现 %1").arg(flag),
                      advice.section(QStringLiteral(": "), 1));
        }
    } catch (const Failure &e) {
        // A failed search becomes a Problem line instead of leaving RunDoctor, so the serial,
        // password and Qt checks still run.
        f.add(Level::Problem,
              QStringLiteral("从 127.0.0.1 搜索失败：%1")
                  .arg(QString::fromStdString(e.problem().text)),
              QStringLiteral("检查回环网卡 lo 是否启用，端口 %1 是否空闲").arg(kToolPort));
    }
}

// When the group id has no entry, the number itself is shown.
QString GroupName(gid_t gid) {
    const group *g = ::getgrgid(gid);
    return g ? QString::fromLocal8Bit(g->gr_name) : QString::number(gid);
}

void CheckSerialPorts(Findings &f) {
    QStringList ports;
    FillSerialPortList(ports);
    if (ports.isEmpty()) {
        f.add(Level::Note, QStringLiteral("没有找到串口"),
              QStringLiteral("固件写入需要串口：请接上 USB 转串口线，再运行 doctor"));
        return;
    }
    for (const QString &port : std::as_const(ports)) {
        // A port name without a leading slash is taken as a name under /dev.
        const QString path =
            port.startsWith(QLatin1Char('/')) ? port : QStringLiteral("/dev/") + port;
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
            f.add(Level::Problem, QStringLiteral("串口 %1 不存在").arg(path),
                  QStringLiteral("检查设备是否已接上"));
            continue;
        }
        // Keeps the permission bits together with the setuid, setgid and sticky bits, written in
        // octal; for example, mode 0660 becomes "660" and is padded to "0660" below.
        const QString mode = QString::number(st.st_mode & 07777, 8);
        const QString group = GroupName(st.st_gid);
        const QString facts =
            QStringLiteral("串口 %1 权限 %2 组 %3").arg(path, mode.rightJustified(4, u'0'), group);
        // access() checks the real user's read and write rights together; lacking either one gives
        // a Problem with the group to join.
        if (::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0)
            f.add(Level::Ok, facts + QStringLiteral("，当前用户可以打开"));
        else
            f.add(Level::Problem, facts + QStringLiteral("，当前用户不能打开"),
                  QStringLiteral("把用户加入 %1 组（sudo usermod -aG %1 $USER），重新登录后再试")
                      .arg(group));
    }
}

void CheckPassword(Findings &f) {
    const FlashPasswordStore store;
    if (!store.IsSet()) {
        f.add(Level::Note, QStringLiteral("上传密码未设置（%1）").arg(store.settingsFile()),
              QStringLiteral("读回固件（flash-read）需要它：tolvane-cli flash-password"));
        return;
    }
    struct stat st {};
    // When IsSet holds but stat fails, nothing is printed for the password.
    if (::stat(QFile::encodeName(store.settingsFile()).constData(), &st) != 0)
        return;
    const QString mode = QString::number(st.st_mode & 0777, 8).rightJustified(4, u'0');
    // Any group or other bit counts as a problem: 0600 is Ok, while 0640 gives a Problem
    // suggesting chmod 600.
    if ((st.st_mode & 077) == 0)
        f.add(Level::Ok,
              QStringLiteral("上传密码已设置（%1，权限 %2）").arg(store.settingsFile(), mode));
    else
        f.add(Level::Problem,
              QStringLiteral("上传密码已设置，但文件 %1 的权限是 %2，别的用户也能读")
                  .arg(store.settingsFile(), mode),
              QStringLiteral("chmod 600 %1").arg(store.settingsFile()));
}

void CheckQtPlatform(Findings &f) {
    const QDir dir(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    QStringList plugins;
    for (const QString &file : dir.entryList({QStringLiteral("*.so")}, QDir::Files))
        plugins << file.section(QLatin1Char('.'), 0, 0).remove(QStringLiteral("libq"));
    const QString chosen = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (plugins.isEmpty()) {
        f.add(
            Level::Problem, QStringLiteral("没有找到 Qt 平台插件（%1）").arg(dir.path()),
            QStringLiteral("窗口程序无法启动：请安装 Qt 6 的平台插件（Debian: qt6-qpa-plugins）"));
        return;
    }
    const QString list = plugins.join(QLatin1Char(' '));
    if (!chosen.isEmpty()) {
        // The variable may carry options after a colon, for example "xcb:opt", so only the part
        // before it is matched against the plugin list.
        const QString name = chosen.section(QLatin1Char(':'), 0, 0);
        if (plugins.contains(name))
            f.add(Level::Ok,
                  QStringLiteral("Qt 平台插件 %1（QT_QPA_PLATFORM），可用: %2").arg(name, list));
        else
            f.add(
                Level::Problem,
                QStringLiteral("QT_QPA_PLATFORM=%1，但没有这个插件（可用: %2）").arg(chosen, list),
                QStringLiteral("改为可用的插件之一，或取消这个环境变量"));
        return;
    }
    // Only when no platform is chosen explicitly: a missing display is a Note, because only the
    // window program needs one.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        f.add(Level::Note,
              QStringLiteral("没有图形显示（DISPLAY、WAYLAND_DISPLAY 均未设置），可用插件: %1")
                  .arg(list),
              QStringLiteral("窗口程序要在桌面会话中运行；命令行不受影响"));
    else
        f.add(Level::Ok, QStringLiteral("有图形显示，Qt 平台插件可用: %1").arg(list));
}

} // namespace

int RunDoctor(QTextStream &out, const std::function<std::vector<FoundModule>()> &loopbackSearch) {
    Findings f(out);
    CheckAddresses(f);
    // The search binds the port itself: it is tried only when the port is free.
    if (CheckToolPort(f))
        CheckLoopbackSearch(f, loopbackSearch);
    else
        f.add(Level::Note, QStringLiteral("没有试搜索：端口 %1 被占用").arg(kToolPort));
    CheckSerialPorts(f);
    CheckPassword(f);
    CheckQtPlatform(f);
    // Flushed here so every finding is written before the exit code is returned.
    out.flush();
    return f.problems() ? kFailed : kDone;
}

} // namespace tolvane::cli
