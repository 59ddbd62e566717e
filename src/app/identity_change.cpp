#include "app/identity_change.h"

#include "problem/problem.h"
#include "platform/language.h"

namespace tolvane {

namespace {

QString Q(const std::string &s) {
    return QString::fromStdString(s);
}

using Mac = std::array<std::uint8_t, 6>;

Mac MacOf(const ModuleParams &block) {
    Mac mac{};
    for (std::size_t i = 0; i < mac.size(); ++i)
        mac[i] = block.u8(offs::Mac + i);
    return mac;
}

// The modules of the search that hold a new value; none of them is the module itself, whose
// value differs. A module found from several local addresses is named once.
template <class Holds> QStringList HeldBy(const std::vector<FoundModule> &found, Holds holds) {
    QStringList modules;
    for (const FoundModule &m : found) {
        if (!holds(m))
            continue;
        const QString name =
            QTr("TfrmModbusTools", "%1（MAC %2）").arg(Q(IpToText(m.ip)), Q(MacToText(m.mac)));
        if (!modules.contains(name))
            modules << name;
    }
    return modules;
}

} // namespace

std::vector<IdentityChange> IdentityChanges(const ModuleParams &current,
                                            const SettingsFields &fields, bool ipFromFile,
                                            const std::vector<FoundModule> &lastSearch) {
    // The new values as the write stores them. A value that does not convert is not a change
    // to ask about: the write stops on it with the conversion's own message (after a blank
    // field's message where one comes first), so only that failure is let pass here.
    const Ipv4Bytes ownIp = current.ip(offs::Ip);
    const Mac ownMac = MacOf(current);
    std::vector<IdentityChange> changes;
    if (ipFromFile) {
        std::optional<Ipv4Bytes> ip;
        try {
            ip = TextToIp(fields.edtModule_IP);
        } catch (const Failure &) {
        }
        if (ip && *ip != ownIp)
            changes.push_back(
                {QTr("TfrmModbusTools", "模块地址"), Q(IpToText(ownIp)), Q(IpToText(*ip)),
                 HeldBy(lastSearch, [&](const FoundModule &m) { return m.ip == *ip; })});
    }
    std::optional<Mac> mac;
    try {
        mac = TextToMac(fields.edtModule_MAC);
    } catch (const Failure &) {
    }
    if (mac && *mac != ownMac)
        changes.push_back(
            {QTr("TfrmModbusTools", "Mac地址"), Q(MacToText(ownMac)), Q(MacToText(*mac)),
             HeldBy(lastSearch, [&](const FoundModule &m) { return m.mac == *mac; })});
    return changes;
}

QString IdentityQuestion(const std::vector<IdentityChange> &changes) {
    QStringList lines;
    for (const IdentityChange &c : changes) {
        QString line = QTr("TfrmModbusTools", "%1：模块现为 %2，将改为 %3")
                           .arg(c.field, c.moduleValue, c.newValue);
        if (c.heldBy.size() == 1)
            line +=
                QTr("TfrmModbusTools", "，已属于上次搜索到的另一个模块 %1").arg(c.heldBy.first());
        else if (c.heldBy.size() > 1)
            line += QTr("TfrmModbusTools", "，已属于上次搜索到的其他模块 %1")
                        .arg(c.heldBy.join(QTr("TfrmModbusTools", "、")));
        lines << line;
    }
    return QTr("TfrmModbusTools", "这次写入会改变模块的身份：\n%1\n"
                                  "改后网络上可能出现两个同样地址的模块。是否仍然写入？")
        .arg(lines.join(QLatin1Char('\n')));
}

QStringList DefaultedIdentityNotes(const std::optional<ModuleParams> &current,
                                   const SettingsFields &fields) {
    QStringList notes;
    if (!current) {
        notes << QTr("TfrmModbusTools", "模块地址将改为 %1").arg(Q(fields.edtModule_IP))
              << QTr("TfrmModbusTools", "Mac地址将改为 %1").arg(Q(fields.edtModule_MAC));
        return notes;
    }
    for (const IdentityChange &c : IdentityChanges(*current, fields, true))
        notes << QTr("TfrmModbusTools", "%1将改为 %2").arg(c.field, c.newValue);
    return notes;
}

} // namespace tolvane
