#include "app/search_flags_view.h"

#include <map>
#include <set>

#include "protocol/module_params.h"

namespace tolvane {

namespace {

QString Q(const std::string &s) {
    return QString::fromStdString(s);
}

QString Join(const std::set<std::string> &items) {
    QStringList list;
    for (const std::string &item : items)
        list << Q(item);
    return list.join(QStringLiteral(", "));
}

} // namespace

QStringList MacsSharingAddress(const std::vector<FoundModule> &modules, std::size_t index) {
    std::set<std::string> macs;
    for (const FoundModule &m : modules)
        if (m.ip == modules.at(index).ip)
            macs.insert(MacToText(m.mac));
    if (macs.size() < 2)
        return {};
    QStringList list;
    for (const std::string &mac : macs)
        list << Q(mac);
    return list;
}

QStringList ModuleListTexts(const std::vector<FoundModule> &modules) {
    std::map<Ipv4Bytes, std::set<std::array<std::uint8_t, 6>>> macsByIp;
    for (const FoundModule &m : modules)
        macsByIp[m.ip].insert(m.mac);
    QStringList texts;
    for (const FoundModule &m : modules) {
        const QString ip = Q(IpToText(m.ip));
        texts << (macsByIp[m.ip].size() < 2
                      ? ip
                      : QStringLiteral("%1（MAC %2）").arg(ip, Q(MacToText(m.mac))));
    }
    return texts;
}

QString SharedAddressQuestion(const QString &ip, const QStringList &macs) {
    return QStringLiteral("在这次搜索中，%1 由多个模块应答（MAC %2）：有模块用了同一个IP，"
                          "或有人冒充了它。发往这个地址的数据可能到达另一个模块。\n"
                          "是否仍然发送？")
        .arg(ip, macs.join(QStringLiteral(", ")));
}

SearchFlagTexts DescribeSearchFlags(const std::vector<FoundModule> &modules,
                                    const std::vector<SearchFlags> &flags) {
    SearchFlagTexts texts;
    std::set<std::string> duplicateIps, duplicateMacs, otherSubnet;
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const FoundModule &m = modules[i];
        const std::string ip = IpToText(m.ip), mac = MacToText(m.mac);
        QStringList lines;
        if (flags[i].duplicateIp) {
            duplicateIps.insert(ip);
            lines << QStringLiteral("IP 重复：%1 由多个模块报告（MAC %2），发往它的命令不知会"
                                    "到哪一个。请给其中一个改一个不重复的IP。")
                         .arg(Q(ip), MacsSharingAddress(modules, i).join(QStringLiteral(", ")));
        }
        if (flags[i].duplicateMac) {
            duplicateMacs.insert(mac);
            lines << QStringLiteral("MAC 重复：%1 由多个模块报告，MAC 应当唯一。").arg(Q(mac));
        }
        if (flags[i].otherSubnet) {
            otherSubnet.insert(ip);
            lines << QStringLiteral("不在本机地址 %1/%2 的子网内：写入和命令可能到不了。请给这块"
                                    "网卡加一个模块子网内的地址，再搜索。")
                         .arg(Q(IpToText(m.localAddress)), Q(IpToText(m.netmask)));
        }
        texts.toolTips << lines.join(QLatin1Char('\n'));
    }
    QStringList parts;
    if (!duplicateIps.empty())
        parts << QStringLiteral("IP 重复：%1").arg(Join(duplicateIps));
    if (!duplicateMacs.empty())
        parts << QStringLiteral("MAC 重复：%1").arg(Join(duplicateMacs));
    if (!otherSubnet.empty())
        parts << QStringLiteral("不在本机子网：%1").arg(Join(otherSubnet));
    if (!parts.isEmpty())
        texts.summary = QStringLiteral("注意 – %1（详情见模块列表条目的提示）")
                            .arg(parts.join(QStringLiteral("；")));
    return texts;
}

} // namespace tolvane
