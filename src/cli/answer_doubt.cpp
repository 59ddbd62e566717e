/*
 * Turns the search answers' doubts into command behaviour: one function narrows the session's
 * modules to what the --sender addresses allow, and the other words a DoubtAbout finding as a
 * refusal with advice.
 */
#include "cli/answer_doubt.h"

#include <QStringList>
#include <algorithm>

#include "cli/cli_runner.h"
#include "protocol/module_answers.h"

namespace tolvane::cli {

namespace {

// Joins the dotted addresses with the Chinese enumeration comma for the messages below.
QString Addresses(const std::vector<Ipv4Bytes> &addresses) {
    QStringList texts;
    for (const Ipv4Bytes &a : addresses)
        texts << QString::fromStdString(IpToText(a));
    return texts.join(QStringLiteral("、"));
}

} // namespace

void BelieveNamedSenders(DeviceSession &session, const std::vector<Ipv4Bytes> &senders) {
    if (senders.empty())
        return;
    const std::vector<FoundModule> found = FoundModules(session.modules());
    std::vector<Ipv4Bytes> silent;
    // A named sender is silent when no found answer came from it; all silent senders are named in
    // one error, before anything is retained.
    for (const Ipv4Bytes &sender : senders)
        if (std::none_of(found.begin(), found.end(),
                         [&](const FoundModule &m) { return m.sender == sender; }))
            silent.push_back(sender);
    if (!silent.empty())
        throw CliFailure(ProblemKind::InvalidInput,
                         QStringLiteral("--sender：搜索中没有来自 %1 的应答，没有发送任何数据。"
                                        "请用 search --format csv 查看各应答的来源（sender 列）。")
                             .arg(Addresses(silent)));
    // The session keeps only what AnswersThatCount picks from the found answers for these senders.
    session.RetainModules(AnswersThatCount(found, senders));
}

std::optional<QString> AnswerDoubtText(const std::vector<FoundModule> &found, const Ipv4Bytes &ip,
                                       const std::vector<Ipv4Bytes> &senders) {
    const std::optional<AnswerDoubt> doubt = DoubtAbout(found, ip, senders);
    if (!doubt)
        return std::nullopt;
    const QString module = QString::fromStdString(IpToText(ip));
    QStringList why;
    // Up to two reasons are joined with a semicolon: answers from addresses other than the
    // module's, and answers whose parameter blocks differ.
    if (!doubt->foreignSenders.empty())
        why << QStringLiteral("声称是 %1 的应答来自 %2")
                   .arg(module, Addresses(doubt->foreignSenders));
    if (doubt->differingBlocks)
        why << QStringLiteral("这些应答的参数互不相同（来源 %1）").arg(Addresses(doubt->senders));
    return QStringLiteral("不能确定哪个应答是模块 %1 的：%2。可能有人冒充了这个模块，没有发送"
                          "任何数据。请用 search --format csv 查看各应答的来源（sender 列），"
                          "确认哪个是真正的模块后加 --sender 来源地址 重试（只采用它的应答）。")
        .arg(module, why.join(QStringLiteral("；")));
}

} // namespace tolvane::cli
