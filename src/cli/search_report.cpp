/*
 * Prints the modules a search found as text, CSV or JSON on the output stream, each with its
 * diagnosis flags. Advice for problems and for dropped answers then goes to the error stream.
 * FoundModules and DiagnoseSearch yield parallel vectors, so flags[i] belongs to found[i].
 * SearchAdvice groups flagged answers by address so that each problem is told once.
 */
#include "cli/search_report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <map>
#include <set>

#include "cli/cli_runner.h"
#include "protocol/search_diagnosis.h"
#include "platform/language.h"

namespace tolvane::cli {

namespace {

QString Q(const std::string &s) {
    return QString::fromStdString(s);
}

// The address an answer came from; empty when unknown.
std::string SenderText(const FoundModule &m) {
    return m.sender == Ipv4Bytes{} ? std::string() : IpToText(m.sender);
}

} // namespace

QStringList SearchAdvice(const std::vector<FoundModule> &found,
                         const std::vector<SearchFlags> &flags) {
    QStringList err;
    // Each map collects, per IP or MAC, the other values seen with it. The sets sort and
    // deduplicate them, so two MACs behind one IP are listed once each however many answers
    // carried them.
    std::map<std::string, std::set<std::string>> macsByIp, ipsByMac, sendersByIp, foreignByIp;
    std::set<std::string> otherSubnet;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const std::string ip = IpToText(found[i].ip), mac = MacToText(found[i].mac);
        if (flags[i].duplicateIp)
            macsByIp[ip].insert(mac);
        if (flags[i].duplicateMac)
            ipsByMac[mac].insert(ip);
        if (flags[i].conflictingAnswers)
            sendersByIp[ip].insert(SenderText(found[i]));
        if (flags[i].senderMismatch)
            foreignByIp[ip].insert(SenderText(found[i]));
        // insert(...).second is true only the first time an IP is seen. A module answering through
        // several local addresses therefore gets one other-subnet line, naming the first local
        // address met.
        if (flags[i].otherSubnet && otherSubnet.insert(ip).second)
            err << QTr("cli", "other-subnet: 模块 %1 不在本机地址 %2/%3 的子网内，发往它的"
                              "写入和命令可能到不了。请给这块网卡加一个模块子网内的地址"
                              "（或把电脑接到模块所在的网段），再搜索。")
                       .arg(Q(ip), Q(IpToText(found[i].localAddress)),
                            Q(IpToText(found[i].netmask)));
    }
    const auto join = [](const std::set<std::string> &items) {
        QStringList list;
        for (const std::string &item : items)
            list << Q(item);
        return list.join(QStringLiteral(", "));
    };
    // The four grouped advices follow all per-answer other-subnet lines, each group in ascending
    // key order as std::map iterates.
    for (const auto &[ip, macs] : macsByIp)
        err << QTr("cli", "duplicate-ip: %1 由多个模块报告（MAC %2）：发往这个地址的命令不知会"
                          "到哪一个。请只连接其中一个，给它改一个不重复的IP，再连接下一个。")
                   .arg(Q(ip), join(macs));
    for (const auto &[mac, ips] : ipsByMac)
        err << QTr("cli", "duplicate-mac: %1 由多个模块报告（IP %2）：MAC 应当唯一，交换机会把"
                          "数据报送错模块。请检查这些模块的 MAC 设置。")
                   .arg(Q(mac), join(ips));
    for (const auto &[ip, senders] : sendersByIp)
        err << QTr("cli", "conflicting-answers: %1 的应答互不相同（来源 %2）：至少有一个不是"
                          "模块发的，可能有人冒充了它。对它的命令会被拒绝；确认哪个来源是"
                          "真正的模块后，加 --sender 来源地址。")
                   .arg(Q(ip), join(senders));
    for (const auto &[ip, senders] : foreignByIp)
        err << QTr("cli", "sender-mismatch: 声称是 %1 的应答来自 %2：模块从自己的地址应答，"
                          "这个应答可能是冒充的。对它的命令会被拒绝；确认这个来源可信后，"
                          "加 --sender 来源地址。")
                   .arg(Q(ip), join(senders));
    return err;
}

namespace {

// A CSV cell: quoted when it holds a separator, a quote or a line break.
QString CsvCell(const QString &text) {
    // Example: a"b becomes "a""b", with inner quotes doubled and the whole cell enclosed.
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

SearchFormat SearchFormatNamed(const QString &name) {
    if (name == QLatin1String("csv"))
        return SearchFormat::Csv;
    if (name == QLatin1String("json"))
        return SearchFormat::Json;
    // Any other name falls back to text.
    return SearchFormat::Text;
}

void PrintSearchReport(const ModuleStore &modules, quint64 dropped, SearchFormat format,
                       QTextStream &out, QTextStream &err) {
    const std::vector<FoundModule> found = FoundModules(modules);
    const std::vector<SearchFlags> flags = DiagnoseSearch(found);
    // The CSV header is printed even when nothing was found.
    if (format == SearchFormat::Csv)
        out << "ip,mac,version,local_address,netmask,flags,sender\n";
    QJsonArray array;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const FoundModule &m = found[i];
        const QString ip = Q(IpToText(m.ip)), mac = Q(MacToText(m.mac));
        // origin is indexed with i, the position in found, so each row takes the local address and
        // netmask stored at that same position.
        const QString local = Q(modules.origin(i).address);
        const QString netmask = Q(modules.origin(i).netmask);
        const QString sender = Q(SenderText(m));
        switch (format) {
        case SearchFormat::Text:
            // Flags only when there are some: scripts reading three columns keep working.
            out << ip << ' ' << mac << " V" << m.version;
            if (flags[i].any())
                out << ' ' << Q(FlagNames(flags[i], " "));
            out << '\n';
            break;
        case SearchFormat::Csv:
            // CSV flags are joined by semicolons so they stay in one cell; a module without flags
            // gets an empty cell.
            out << ip << ',' << mac << ',' << m.version << ',' << CsvCell(local) << ','
                << CsvCell(netmask) << ',' << CsvCell(Q(FlagNames(flags[i], ";"))) << ','
                << CsvCell(sender) << '\n';
            break;
        case SearchFormat::Json: {
            QJsonArray flagList;
            // Names are joined with commas and split again, dropping empty parts, so a module
            // without flags gets an empty array.
            for (const QString &name :
                 Q(FlagNames(flags[i], ",")).split(QLatin1Char(','), Qt::SkipEmptyParts))
                flagList.append(name);
            array.append(QJsonObject{{QStringLiteral("ip"), ip},
                                     {QStringLiteral("mac"), mac},
                                     {QStringLiteral("version"), m.version},
                                     {QStringLiteral("local_address"), local},
                                     {QStringLiteral("netmask"), netmask},
                                     {QStringLiteral("flags"), flagList},
                                     {QStringLiteral("sender"), sender},
                                     {QStringLiteral("dropped"), static_cast<qint64>(dropped)}});
            break;
        }
        }
    }
    // The array is written once after the loop, so an empty search still prints an empty array.
    if (format == SearchFormat::Json)
        out << QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
    // Output is flushed before any advice goes to err, so on a shared terminal the list comes
    // first.
    out.flush();
    for (const QString &line : SearchAdvice(found, flags))
        err << line << '\n';
    if (dropped > 0)
        err << QTr("cli", "dropped: 有 %1 个应答来得太快，来不及接收而丢弃了，上面的列表不全。"
                          "请稍等片刻再搜索一次，或用 --from 只从模块所在网段的本机地址搜索"
                          "（应答越少越不会丢）。")
                   .arg(dropped)
            << '\n';
}

} // namespace tolvane::cli
