/*
 * Turns the answers of a module search (FoundModule entries and their SearchFlags) into the texts
 * the user sees. These are the module list's entry texts, the yes/no questions asked before
 * sending to a doubtful or shared address, and a tooltip per entry plus one status summary. The
 * flags come from DiagnoseSearch or from the caller; here they are only worded. IPs, MACs and
 * senders are collected in std::set, so each appears once and in string order.
 */
#include "app/search_flags_view.h"

#include <map>
#include <set>

#include "protocol/module_params.h"
#include "platform/language.h"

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

// The senders of the answers that state `ip`, each once.
std::set<std::string> SendersOf(const std::vector<FoundModule> &modules, const Ipv4Bytes &ip) {
    std::set<std::string> senders;
    for (const FoundModule &m : modules)
        if (m.ip == ip)
            senders.insert(IpToText(m.sender == Ipv4Bytes{} ? m.ip : m.sender));
    return senders;
}

} // namespace

// `index` must be in range, since at() throws otherwise. Answers repeating one MAC collapse into
// one, and fewer than two distinct MACs give an empty list.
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
    // Called at every answer while a search runs: one pass over the answers, no more.
    std::map<Ipv4Bytes, std::set<std::array<std::uint8_t, 6>>> macsByIp;
    std::map<Ipv4Bytes, std::set<std::size_t>> blocksByIp;
    for (const FoundModule &m : modules) {
        macsByIp[m.ip].insert(m.mac);
        blocksByIp[m.ip].insert(m.blockId);
    }
    QStringList texts;
    for (const FoundModule &m : modules) {
        const QString ip = Q(IpToText(m.ip));
        // With one MAC for the IP, more than one block is a conflict of that module's answers.
        const bool doubtful =
            m.sender != Ipv4Bytes{} && (m.sender != m.ip || blocksByIp[m.ip].size() > 1);
        // The MAC form takes precedence over the sender form. The texts stay in module order, so
        // entry i describes modules[i].
        if (macsByIp[m.ip].size() > 1)
            texts << QTr("SearchFlags", "%1（MAC %2）").arg(ip, Q(MacToText(m.mac)));
        else if (doubtful)
            texts << QTr("SearchFlags", "%1（来自 %2）").arg(ip, Q(IpToText(m.sender)));
        else
            texts << ip;
    }
    return texts;
}

// Only answer conflicts and sender mismatches count; duplicate IPs or MACs and other-subnet flags
// do not.
bool Doubtful(const SearchFlags &flags) {
    return flags.conflictingAnswers || flags.senderMismatch;
}

QString DoubtfulAnswerQuestion(const std::vector<FoundModule> &modules, std::size_t index) {
    const FoundModule &m = modules.at(index);
    // The whole list is diagnosed again to get this entry's flags; `index` must be in range.
    const SearchFlags flags = DiagnoseSearch(modules).at(index);
    const QString ip = Q(IpToText(m.ip));
    const QString sender = m.sender == Ipv4Bytes{} ? ip : Q(IpToText(m.sender));
    QStringList why;
    if (flags.senderMismatch)
        why << QTr("SearchFlags", "这个应答来自 %1，不是来自 %2 本身").arg(sender, ip);
    if (flags.conflictingAnswers)
        why << QTr("SearchFlags", "%1 还有参数不同的应答（来源 %2）")
                   .arg(ip, Join(SendersOf(modules, m.ip)));
    return QTr("SearchFlags", "在这次搜索中，%1 的应答不可信：%2。可能有人冒充了这个模块；"
                              "窗口中的参数来自 %3 的应答，写入会把它们发给 %1。\n是否仍然发送？")
        .arg(ip, why.join(QTr("SearchFlags", "；")), sender);
}

// `macs` is the list MacsSharingAddress gives, joined with ", ".
QString SharedAddressQuestion(const QString &ip, const QStringList &macs) {
    return QTr("SearchFlags", "在这次搜索中，%1 由多个模块应答（MAC %2）：有模块用了同一个IP，"
                              "或有人冒充了它。发往这个地址的数据可能到达另一个模块。\n"
                              "是否仍然发送？")
        .arg(ip, macs.join(QStringLiteral(", ")));
}

// `flags` is indexed in step with `modules`, so it needs at least as many entries. One tooltip is
// made per module, empty when it has no flag; the summary stays empty unless some flag is set.
SearchFlagTexts DescribeSearchFlags(const std::vector<FoundModule> &modules,
                                    const std::vector<SearchFlags> &flags) {
    SearchFlagTexts texts;
    std::set<std::string> duplicateIps, duplicateMacs, conflicting, mismatched, otherSubnet;
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const FoundModule &m = modules[i];
        const std::string ip = IpToText(m.ip), mac = MacToText(m.mac);
        QStringList lines;
        if (flags[i].duplicateIp) {
            duplicateIps.insert(ip);
            lines << QTr("SearchFlags", "IP 重复：%1 由多个模块报告（MAC %2），发往它的命令不知会"
                                        "到哪一个。请给其中一个改一个不重复的IP。")
                         .arg(Q(ip), MacsSharingAddress(modules, i).join(QStringLiteral(", ")));
        }
        if (flags[i].duplicateMac) {
            duplicateMacs.insert(mac);
            lines << QTr("SearchFlags", "MAC 重复：%1 由多个模块报告，MAC 应当唯一。").arg(Q(mac));
        }
        if (flags[i].conflictingAnswers) {
            conflicting.insert(ip);
            lines << QTr("SearchFlags",
                         "应答不一致：%1 的应答互不相同（来源 %2），至少有一个不是模块"
                         "发的，可能有人冒充了它。")
                         .arg(Q(ip), Join(SendersOf(modules, m.ip)));
        }
        if (flags[i].senderMismatch) {
            mismatched.insert(ip);
            lines << QTr("SearchFlags",
                         "来源不符：这个应答来自 %1，不是来自它声称的 %2，可能是冒充的。")
                         .arg(Q(IpToText(m.sender)), Q(ip));
        }
        if (flags[i].otherSubnet) {
            otherSubnet.insert(ip);
            lines << QTr("SearchFlags",
                         "不在本机地址 %1/%2 的子网内：写入和命令可能到不了。请给这块"
                         "网卡加一个模块子网内的地址，再搜索。")
                         .arg(Q(IpToText(m.localAddress)), Q(IpToText(m.netmask)));
        }
        // Several problems of one entry share its tooltip, one per line, in the order checked
        // above.
        texts.toolTips << lines.join(QLatin1Char('\n'));
    }
    QStringList parts;
    if (!duplicateIps.empty())
        parts << QTr("SearchFlags", "IP 重复：%1").arg(Join(duplicateIps));
    if (!duplicateMacs.empty())
        parts << QTr("SearchFlags", "MAC 重复：%1").arg(Join(duplicateMacs));
    if (!conflicting.empty())
        parts << QTr("SearchFlags", "应答不一致：%1").arg(Join(conflicting));
    if (!mismatched.empty())
        parts << QTr("SearchFlags", "来源不符：%1").arg(Join(mismatched));
    if (!otherSubnet.empty())
        parts << QTr("SearchFlags", "不在本机子网：%1").arg(Join(otherSubnet));
    if (!parts.isEmpty())
        texts.summary = QTr("SearchFlags", "注意 – %1（详情见模块列表条目的提示）")
                            .arg(parts.join(QTr("SearchFlags", "；")));
    return texts;
}

} // namespace tolvane
