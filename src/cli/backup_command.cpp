// tolvane-cli backup: one search, then every module's settings and command tables into a folder
// of its own, read in parallel by fleet's runner, and a plan that restores them through fleet.
#include <QDir>
#include <QFileInfo>
#include <QThreadPool>
#include <algorithm>
#include <mutex>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/answer_doubt.h"
#include "cli/backup_folder.h"
#include "cli/backup_staging.h"
#include "cli/cli_runner.h"
#include "cli/fleet_json.h"
#include "cli/fleet_plan.h"
#include "cli/fleet_report.h"
#include "cli/fleet_run.h"
#include "cli/report_path_check.h"
#include "cli/stop_signals.h"
#include "protocol/ipv4_text.h"
#include "protocol/mac_text.h"
#include "protocol/quote.h"
#include "protocol/search_diagnosis.h"
#include "settings/parameter_view.h"

namespace tolvane::cli {

namespace {

// Folders written at once; more only queue on the same disk's syncs.
constexpr int kWriterThreads = 4;

QString Q(const std::string &s) {
    return QString::fromStdString(s);
}

struct BackupOptions {
    QString dir;
    QStringList targets; // IPs or MACs; empty: every module found
    QString report;
    bool noTables = false, fast = false, force = false;
    bool json = false; // --format json: one document on standard output, nothing else there
    int jobs = 16;
    double timeoutSeconds = 10;
};

BackupOptions BackupOptionsOf(const ParsedArgs &args) {
    BackupOptions o;
    o.dir = args.positionals[0];
    o.targets = args.positionals.mid(1);
    o.report = args.text(QStringLiteral("--report"));
    o.noTables = args.has(QStringLiteral("--no-tables"));
    o.fast = args.has(QStringLiteral("--fast"));
    o.force = args.has(QStringLiteral("--force"));
    o.json = args.text(QStringLiteral("--format")) == QLatin1String("json");
    o.jobs = args.integer(QStringLiteral("--jobs")).value_or(o.jobs);
    o.timeoutSeconds = args.seconds(QStringLiteral("--timeout"), o.timeoutSeconds);
    return o;
}

// One module named on the command line, by its MAC or its current address.
struct Target {
    QString text;
    std::optional<MacBytes> mac;
    std::optional<Ipv4Bytes> ip;
    bool matches(const FoundModule &m) const { return mac ? m.mac == *mac : m.ip == *ip; }
};

// A module to back up: the first answer of its MAC at its address.
struct Chosen {
    std::size_t index; // in the search's answers
    std::string mac, ip;
};

FleetStepResult Failure(const Chosen &m, const char *step, int code, const QString &message) {
    return {m.mac, m.ip, step, code, message.toStdString(), 0};
}

// The rows to read from a port: the module's command count, refused above what a table file
// holds (a forged or damaged answer must not turn into a file fleet would send back).
std::optional<int> RowsToRead(const std::string &countText, int port, QString &problem) {
    bool ok = false;
    const int count = Q(countText).toInt(&ok);
    if (!ok || count < 0 || count > kMaxFileRows) {
        problem = QStringLiteral("端口%1的指令数量 %2 无效：一个指令表最多 %3 行，没有备份。")
                      .arg(port)
                      .arg(Q(QuoteValue(countText)))
                      .arg(kMaxFileRows);
        return std::nullopt;
    }
    return count;
}

// One entry per module in the order of its MAC: saved when its folder went into place, else
// failed with the first failure's message.
std::vector<FleetModuleJson> BackupJson(const std::vector<FleetStepResult> &results) {
    std::map<std::pair<std::string, std::string>, std::vector<FleetStepResult>> byModule;
    for (const FleetStepResult &r : results)
        byModule[{r.mac, r.ip}].push_back(r);
    std::vector<FleetModuleJson> entries;
    for (auto &[module, steps] : byModule) {
        FleetModuleJson m;
        m.mac = Q(module.first);
        m.ip = Q(module.second);
        m.target = m.mac.isEmpty() ? m.ip : m.mac;
        const bool saved = std::any_of(steps.begin(), steps.end(), [](const FleetStepResult &r) {
            return r.step == "save" && r.code == kDone;
        });
        const auto failed = std::find_if(steps.begin(), steps.end(),
                                         [](const FleetStepResult &r) { return r.code != kDone; });
        m.outcome =
            saved && failed == steps.end() ? QStringLiteral("saved") : QStringLiteral("failed");
        if (failed != steps.end())
            m.message = Q(failed->message);
        m.steps = std::move(steps);
        entries.push_back(std::move(m));
    }
    return entries;
}

} // namespace

int CliRunner::Backup(const ParsedArgs &args) {
    const BackupOptions o = BackupOptionsOf(args);
    std::vector<Target> targets;
    for (const QString &text : o.targets) {
        Target t{text, ParseMacText(text.trimmed().toStdString()),
                 ParseDottedIpv4(text.trimmed().toStdString(), {.mappedPrefix = false})};
        if (!t.mac && !t.ip)
            throw CliFailure(
                ProblemKind::InvalidInput,
                QStringLiteral("%1 既不是IPv4地址也不是MAC地址：应为如 192.168.0.10 或 "
                               "00-00-00-22-36-78。")
                    .arg(Q(QuoteValue(text.toStdString()))));
        if (t.ip)
            RequireOneHost(Ipv4Address{*t.ip});
        targets.push_back(t);
    }
    const std::string dir = o.dir.toStdString();
    if (!o.report.isEmpty()) {
        RequireReportApart(o.report.toStdString(),
                           {args.text(QStringLiteral("--trace")).toStdString()}, dir);
        RequireOutputFile(o.report);
    }
    // Before anything is read: a backup that cannot be written is not started.
    if (const auto problem = BackupFolderProblem(dir))
        throw tolvane::Failure(*problem);
    BackupStaging staging(dir);
    if (const auto problem = staging.lock())
        throw tolvane::Failure(*problem);

    RunSearch();
    const std::vector<FoundModule> found = FoundModules(session_.modules());
    std::vector<FleetStepResult> results;

    // Which answers to back up: those named, or every one; one per MAC and address.
    std::vector<Chosen> chosen;
    std::set<std::pair<MacBytes, Ipv4Bytes>> seen;
    for (std::size_t k = 0; k < found.size(); ++k) {
        const bool wanted =
            targets.empty() || std::any_of(targets.begin(), targets.end(),
                                           [&](const Target &t) { return t.matches(found[k]); });
        if (wanted && seen.insert({found[k].mac, found[k].ip}).second)
            chosen.push_back({k, MacToText(found[k].mac), IpToText(found[k].ip)});
    }
    for (const Target &t : targets)
        if (std::none_of(found.begin(), found.end(),
                         [&](const FoundModule &m) { return t.matches(m); })) {
            results.push_back({t.mac ? MacToText(*t.mac) : std::string(),
                               t.ip ? IpToText(*t.ip) : std::string(), "search", kNotFound,
                               "搜索没有找到模块。", 0});
        }
    if (found.empty() && targets.empty())
        throw CliFailure(ProblemKind::NotFound, QStringLiteral("搜索没有找到任何模块，没有备份。"));

    // A MAC at two addresses or an address of two MACs: reads might come from another module.
    std::vector<Chosen> sound;
    for (const Chosen &m : chosen) {
        std::set<Ipv4Bytes> ips;
        for (const FoundModule &f : found)
            if (MacToText(f.mac) == m.mac)
                ips.insert(f.ip);
        const auto macs = MacsClaiming(found, found[m.index].ip);
        if (ips.size() > 1)
            results.push_back(Failure(m, "search", kBadInput,
                                      QStringLiteral("这个 MAC 在多个地址应答，不知道该读哪个。")));
        else if (macs.size() > 1)
            results.push_back(Failure(m, "search", kBadInput,
                                      QStringLiteral("有 %1 个 MAC 不同的模块应答了这个地址，"
                                                     "读到的可能是别的模块。")
                                          .arg(macs.size())));
        else if (const auto doubt = AnswerDoubtText(found, found[m.index].ip, senders_))
            results.push_back(Failure(m, "search", kBadInput, *doubt));
        else
            sound.push_back(m);
    }

    // What is at DIR/<MAC> now: a link, a file or a folder with other files in it is not ours to
    // replace; an older backup of the MAC is replaced only when asked. Both known before any read.
    QStringList existing, foreign;
    for (const Chosen &m : sound) {
        const std::string path = JoinPath(dir, m.mac);
        struct stat st {};
        if (const auto why = WhyNotReplaceable(path))
            foreign << Q(QuoteValue(path) + " " + *why);
        else if (::lstat(path.c_str(), &st) == 0)
            existing << Q(path);
    }
    if (!foreign.isEmpty())
        throw CliFailure(
            ProblemKind::InvalidInput,
            QStringLiteral("备份目录中这些模块的位置上不是备份文件夹，不会替换它们：%1。"
                           "请把它们移走，或换一个目录。没有读取任何模块。")
                .arg(foreign.join(QStringLiteral("、"))));
    if (!existing.isEmpty() && !o.force)
        throw CliFailure(ProblemKind::InvalidInput,
                         QStringLiteral("备份目录中已有这些模块的备份：%1。要替换请加 "
                                        "--force，或换一个目录。没有读取任何模块。")
                             .arg(existing.join(QStringLiteral("、"))));
    if (const auto problem = staging.reservePlanSpace(BackupFoldersIn(dir).size() + sound.size()))
        throw tolvane::Failure(*problem);

    // Each module's settings come with its search answer; its tables are read by the runner.
    std::vector<FleetRow> noPlan(sound.size()); // the runner's jobs name a row; backups have none
    std::vector<FleetJob> jobs;
    std::map<std::string, ModuleBackup> backups; // by MAC, until its module is done
    std::map<std::string, std::string> ips;      // by MAC
    for (std::size_t i = 0; i < sound.size(); ++i) {
        const Chosen &m = sound[i];
        const ModuleParams &block = session_.modules().block(m.index);
        ModuleBackup backup;
        backup.mac = m.mac;
        ClearParameterView(backup.fields);
        if (!ShowModuleParams(block, backup.fields)) {
            results.push_back(Failure(m, "search", kFailed, Q(NoLayoutMessage(block.version()))));
            continue;
        }
        FleetJob job;
        job.row = &noPlan[i];
        job.ip = Ipv4Address{found[m.index].ip};
        job.mac = Q(m.mac);
        job.bindAddress = Q(backup.fields.UDP_RemoteIP);
        QString problem;
        for (int port = 1; port <= 2 && !o.noTables; ++port) {
            if (port == 2 && !HasSecondPort(block.version()))
                break;
            const auto rows = RowsToRead(backup.fields.ports[port - 1].edtCmd_Count, port, problem);
            if (!rows)
                break;
            if (*rows > 0)
                job.download[static_cast<std::size_t>(port - 1)] = *rows;
        }
        if (!problem.isEmpty()) {
            results.push_back(Failure(m, "search", kBadInput, problem));
            continue;
        }
        backups.emplace(m.mac, std::move(backup));
        ips.emplace(m.mac, m.ip);
        jobs.push_back(std::move(job));
    }

    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    FleetRun run(session_.endpoint(), std::move(jobs),
                 {o.fast ? Pace::Fast : Pace::Exact, o.jobs, false, o.timeoutSeconds},
                 [&](int done, int total, int failed) {
                     if (terminal)
                         err_ << QStringLiteral("\r模块 %1 / %2 完成，失败 %3")
                                     .arg(done)
                                     .arg(total)
                                     .arg(failed)
                              << "\x1b[K" << Qt::flush;
                 });
    // A module's folder is written as soon as its reads are done, on writer threads: each file
    // is synced, and the event loop must go on serving the other modules' transfers meanwhile.
    // It goes into place with the others and the plan only at the end.
    QThreadPool writers;
    writers.setMaxThreadCount(kWriterThreads);
    std::mutex savedLock;
    std::vector<FleetStepResult> written;
    run.setModuleDone([&](const FleetJob &job, const DownloadedTables &tables, bool failed,
                          std::vector<FleetStepResult> &) {
        const auto it = backups.find(job.mac.toStdString());
        ModuleBackup backup = std::move(it->second);
        backups.erase(it);
        if (failed)
            return;
        for (std::size_t p = 0; p < 2; ++p)
            if (job.download[p])
                backup.tables[p] = tables[p];
        writers.start([&, backup = std::move(backup), ip = job.ip.text()] {
            try {
                staging.add(backup.mac, StageModuleBackup(dir, backup));
            } catch (const std::exception &e) {
                const std::lock_guard lock(savedLock);
                written.push_back({backup.mac, ip, "save", kFailed, e.what(), 0});
            }
        });
    });
    transferHandler_ = [&run](const ReceivedDatagram &d) { run.onDatagram(d); };
    std::vector<FleetStepResult> steps;
    // Ctrl-C ends the reads; what has been read is still saved, with its plan. Until the plan is
    // in place a signal only ends the reads, so the swap below is never cut short.
    auto stopSignals = std::make_unique<StopSignals>([&run] { run.stop(); });
    try {
        steps = run.run();
    } catch (...) {
        transferHandler_ = nullptr;
        writers.waitForDone();
        throw;
    }
    transferHandler_ = nullptr;
    writers.waitForDone();
    if (terminal)
        err_ << "\r\x1b[K" << Qt::flush;
    if (stopSignals->caught())
        err_ << QStringLiteral("已中断：已读完的模块照常保存。\n");
    results.insert(results.end(), steps.begin(), steps.end());
    for (const auto &[mac, backup] : backups)
        written.push_back(
            {mac, ips.at(mac), "save", kFailed, "备份被中断：没有读完，没有保存。", 0});

    // Every folder written goes into place with the plan, or none does.
    const std::vector<std::string> staged = staging.added();
    std::string notSaved;
    try {
        staging.commit();
    } catch (const std::exception &e) {
        notSaved = std::string("没有保存：") + e.what() + "备份目录保持原样。";
    }
    stopSignals.reset();
    for (const std::string &mac : staged)
        written.push_back({mac, ips.at(mac), "save", notSaved.empty() ? kDone : kFailed,
                           notSaved.empty() ? "备份完成。" : notSaved, 0});
    // In the order of the modules, not of the writers.
    std::sort(written.begin(), written.end(),
              [](const FleetStepResult &a, const FleetStepResult &b) { return a.mac < b.mac; });
    results.insert(results.end(), written.begin(), written.end());

    for (const FleetStepResult &r : results)
        if (r.code != kDone) {
            QStringList who;
            for (const std::string &part : {r.mac, r.ip, r.step})
                if (!part.empty())
                    who << Q(part);
            err_ << who.join(QLatin1Char(' ')) << QStringLiteral("：") << Q(r.message) << '\n';
        }
    // The account is given in full even when the report cannot be written.
    int worst = WorstCode(results);
    if (!o.report.isEmpty()) {
        try {
            WriteFleetReport(o.report.toStdString(), results);
        } catch (const std::exception &e) {
            err_ << QString::fromUtf8(e.what()) << '\n';
            worst = std::max(worst, static_cast<int>(kFailed));
        }
    }
    std::set<std::string> failedModules;
    for (const FleetStepResult &r : results)
        if (r.code != kDone)
            failedModules.insert(r.mac + "/" + r.ip);
    const std::size_t saved = static_cast<std::size_t>(
        std::count_if(results.begin(), results.end(), [](const FleetStepResult &r) {
            return r.step == "save" && r.code == kDone;
        }));
    const QString plan = QDir(o.dir).filePath(QString::fromLatin1(kBackupPlanFile));
    if (o.json) {
        out_ << FleetJsonDocument(QStringLiteral("backup"), false, worst, BackupJson(results));
        return worst;
    }
    out_ << QStringLiteral("%1 个模块已备份到 %2，%3 个失败")
                .arg(saved)
                .arg(o.dir)
                .arg(failedModules.size())
         << (IsPlainFile(plan.toStdString())
                 ? QStringLiteral("；恢复：tolvane-cli fleet %1\n").arg(plan)
                 : QStringLiteral("。\n"));
    return worst;
}

} // namespace tolvane::cli
