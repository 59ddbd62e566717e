// tolvane-cli fleet: a plan of many modules checked whole, then applied in parallel.
#include <QFileInfo>
#include <set>
#include <unistd.h>

#include "cli/answer_doubt.h"
#include "cli/backup_plan_check.h"
#include "cli/cli_runner.h"
#include "cli/fleet_plan.h"
#include "cli/fleet_report.h"
#include "cli/fleet_run.h"
#include "cli/report_path_check.h"
#include "cli/write_preview.h"
#include "protocol/quote.h"
#include "protocol/search_diagnosis.h"
#include "paramfile/input_file.h"
#include "paramfile/input_file_check.h"
#include "paramfile/parameter_file.h"
#include "settings/parameter_view.h"
#include "settings/settings_diff.h"
#include "settings/wrapped_addresses.h"

namespace tolvane::cli {

namespace {

constexpr std::size_t kMaxPlanBytes = 1 << 20;

QString Q(const std::string &s) {
    return QString::fromStdString(s);
}

struct FleetOptions {
    QString plan;
    QString report;
    bool fast = false, verify = false, dryRun = false, allowDefaults = false;
    QStringList maps; // --map OLD_MAC=NEW_MAC
    int jobs = 16;
    double timeoutSeconds = 10;
};

FleetOptions FleetOptionsOf(const ParsedArgs &args) {
    FleetOptions o;
    o.plan = args.positionals[0];
    o.report = args.text(QStringLiteral("--report"));
    o.fast = args.has(QStringLiteral("--fast"));
    o.verify = args.has(QStringLiteral("--verify"));
    o.dryRun = args.has(QStringLiteral("--dry-run"));
    o.allowDefaults = args.has(QStringLiteral("--allow-defaults"));
    o.maps = args.texts(QStringLiteral("--map"));
    o.jobs = args.integer(QStringLiteral("--jobs")).value_or(o.jobs);
    o.timeoutSeconds = args.seconds(QStringLiteral("--timeout"), o.timeoutSeconds);
    return o;
}

std::vector<FleetRow> ReadCheckedPlan(const FleetOptions &o) {
    const std::string path = o.plan.toStdString();
    const InputFileRead read = ReadInputFile(path, kMaxPlanBytes);
    if (const auto problem = InputFileProblem(path, read))
        throw Failure(*problem);
    // What is wrong with the plan is InvalidInput: exit 2.
    const std::string folder = QFileInfo(o.plan).absolutePath().toStdString();
    std::vector<FleetRow> rows = ReadFleetPlan(read.bytes, folder);
    std::vector<std::string> maps;
    for (const QString &map : o.maps)
        maps.push_back(map.toStdString());
    ApplyMacMap(rows, maps);
    CheckPlanMatchesBackupFolders(rows, folder);
    CheckPlanFiles(rows, o.allowDefaults);
    return rows;
}

// The block a row's settings give the module, built before anything is sent; `fields` ends
// as the settings written.
std::optional<ModuleParams> BlockToWrite(const FleetRow &row, const ModuleParams &current,
                                         SettingsFields &fields) {
    if (row.params.empty() && row.sets.empty())
        return std::nullopt;
    const auto fail = [&](const char *column, const char *what) {
        throw CliFailure(
            ProblemKind::InvalidInput,
            QStringLiteral("计划第 %1 行，列 %2：%3").arg(row.line).arg(column).arg(what));
    };
    try {
        // A module keeps its own MAC: a parameter file saved from another module (a backup
        // restored onto a spare, one file for a whole line) would give two modules one MAC.
        // The set column still changes it when asked.
        const std::string ownMac = fields.edtModule_MAC;
        if (!row.params.empty())
            LoadParameterFile(row.params, fields);
        fields.edtModule_MAC = ownMac;
    } catch (const std::exception &e) {
        fail("params", e.what());
    }
    try {
        for (const auto &[name, value] : row.sets)
            SetFieldFromText(fields, *FindField(name), value);
        // The tables sent before the write set the command counts; the write must keep them.
        for (std::size_t p = 0; p < 2; ++p)
            if (!row.tables[p].empty())
                fields.ports[p].edtCmd_Count = std::to_string(row.tableRows[p].size());
        return BuildModuleParams(current, fields);
    } catch (const std::exception &e) {
        fail(row.sets.empty() ? "params" : row.params.empty() ? "set" : "params 或 set", e.what());
    }
    return std::nullopt;
}

QString Describe(const FleetRow &row, const FleetJob &job, bool verify) {
    QStringList steps;
    for (std::size_t p = 0; p < 2; ++p)
        if (!row.tables[p].empty())
            steps << QStringLiteral("上传端口%1指令表 %2（%3 行）%4")
                         .arg(p + 1)
                         .arg(Q(QuoteValue(row.tables[p])))
                         .arg(row.tableRows[p].size())
                         .arg(verify ? QStringLiteral("并读回核对") : QString());
    if (job.write) {
        QStringList what;
        if (!row.params.empty())
            what << Q(QuoteValue(row.params));
        for (const auto &[name, value] : row.sets)
            what << Q(name + "=" + QuoteValue(value));
        steps << QStringLiteral("写入参数（%1）").arg(what.join(QStringLiteral("，")));
    }
    if (row.reboot)
        steps << QStringLiteral("重启");
    return QStringLiteral("第 %1 行 %2 %3：%4")
        .arg(row.line)
        .arg(job.mac, Q(job.ip.text()),
             steps.isEmpty() ? QStringLiteral("无操作") : steps.join(QStringLiteral("，")));
}

} // namespace

int CliRunner::Fleet(const ParsedArgs &args) {
    const FleetOptions o = FleetOptionsOf(args);
    if (!o.report.isEmpty())
        RequireOutputFile(o.report);
    std::vector<FleetRow> rows = ReadCheckedPlan(o);
    if (!o.report.isEmpty()) {
        // Every file the plan names, the plan itself and the trace.
        std::vector<std::string> used{o.plan.toStdString(),
                                      args.text(QStringLiteral("--trace")).toStdString()};
        for (const FleetRow &row : rows) {
            used.push_back(row.params);
            used.insert(used.end(), row.tables.begin(), row.tables.end());
        }
        RequireReportApart(o.report.toStdString(), used);
    }
    for (const FleetRow &row : rows)
        if (row.ip) {
            try {
                RequireOneHost(Ipv4Address{*row.ip});
            } catch (const Failure &e) {
                throw CliFailure(ProblemKind::InvalidInput,
                                 QStringLiteral("计划第 %1 行，列 ip：%2")
                                     .arg(row.line)
                                     .arg(Q(e.problem().text)));
            }
        }

    RunSearch();
    const std::vector<FoundModule> found = FoundModules(session_.modules());
    const std::vector<std::optional<std::size_t>> match = MatchPlan(rows, found);
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (match[i])
            if (const auto doubt = AnswerDoubtText(found, found[*match[i]].ip, senders_))
                throw CliFailure(ProblemKind::InvalidInput, QStringLiteral("计划第 %1 行（%2）：%3")
                                                                .arg(rows[i].line)
                                                                .arg(Q(rows[i].target()), *doubt));
    std::vector<FleetStepResult> missing;
    QStringList missingRows;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!match[i]) {
            missingRows
                << QStringLiteral("第 %1 行（%2）").arg(rows[i].line).arg(Q(rows[i].target()));
            missing.push_back({rows[i].mac ? MacToText(*rows[i].mac) : std::string(),
                               rows[i].ip ? IpToText(*rows[i].ip) : std::string(), "search",
                               kNotFound, "搜索没有找到模块", 0});
        }
    if (!missing.empty()) {
        if (!o.report.isEmpty())
            WriteFleetReport(o.report.toStdString(), missing);
        throw CliFailure(ProblemKind::NotFound,
                         QStringLiteral("搜索没有找到计划中的模块：%1。没有发送任何数据。")
                             .arg(missingRows.join(QStringLiteral("、"))));
    }

    std::vector<FleetJob> jobs;
    // For --dry-run: each module's fields now and after its write, and its tables' row counts.
    std::vector<SettingsFields> before, after;
    std::vector<std::vector<TablePreview>> tablePreviews;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ModuleParams &block = session_.modules().block(*match[i]);
        SettingsFields fields;
        ClearParameterView(fields);
        if (!ShowModuleParams(block, fields))
            throw CliFailure(ProblemKind::Failed, QStringLiteral("计划第 %1 行：%2")
                                                      .arg(rows[i].line)
                                                      .arg(Q(NoLayoutMessage(block.version()))));
        before.push_back(fields);
        tablePreviews.emplace_back();
        for (std::size_t p = 0; p < 2; ++p)
            if (!rows[i].tables[p].empty())
                tablePreviews.back().push_back({static_cast<int>(p) + 1,
                                                fields.ports[p].edtCmd_Count,
                                                rows[i].tableRows[p].size()});
        FleetJob job;
        job.row = &rows[i];
        job.ip = Ipv4Address{found[*match[i]].ip};
        job.mac = Q(MacToText(found[*match[i]].mac));
        job.bindAddress = Q(fields.UDP_RemoteIP);
        job.write = BlockToWrite(rows[i], block, fields);
        after.push_back(before.back());
        if (job.write)
            ShowModuleParams(*job.write, after.back());
        // An address part above 255 is stored by its low 8 bits: say so before it is sent.
        for (const WrappedAddress &w : WrappedAddresses(fields))
            err_ << QStringLiteral("警告：计划第 %1 行：%2 %3 有超出 0–255 的段，模块将存为 %4。\n")
                        .arg(rows[i].line)
                        .arg(Q(w.field->name), Q(QuoteValue(w.typed)), Q(w.stored));
        jobs.push_back(std::move(job));
    }
    if (o.dryRun) {
        for (std::size_t i = 0; i < rows.size(); ++i)
            out_ << Describe(rows[i], jobs[i], o.verify) << '\n'
                 << PreviewLines(ChangedFields(before[i], after[i]), tablePreviews[i])
                        .join(QLatin1Char('\n'))
                 << '\n';
        out_ << QStringLiteral("共 %1 个模块；--dry-run：没有发送任何数据。\n").arg(rows.size());
        return kDone;
    }

    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    FleetRun fleet(session_.endpoint(), std::move(jobs),
                   {o.fast ? Pace::Fast : Pace::Exact, o.jobs, o.verify, o.timeoutSeconds},
                   [&](int done, int total, int failed) {
                       if (terminal)
                           err_ << QStringLiteral("\r模块 %1 / %2 完成，失败 %3")
                                       .arg(done)
                                       .arg(total)
                                       .arg(failed)
                                << "\x1b[K" << Qt::flush;
                   });
    transferHandler_ = [&fleet](const ReceivedDatagram &d) { fleet.onDatagram(d); };
    std::vector<FleetStepResult> results;
    try {
        results = fleet.run();
    } catch (...) {
        transferHandler_ = nullptr;
        throw;
    }
    transferHandler_ = nullptr;
    if (terminal)
        err_ << "\r\x1b[K" << Qt::flush;

    for (const FleetStepResult &r : results)
        if (r.code != kDone)
            err_
                << QStringLiteral("%1 %2 %3：%4\n").arg(Q(r.mac), Q(r.ip), Q(r.step), Q(r.message));
    if (!o.report.isEmpty())
        WriteFleetReport(o.report.toStdString(), results);
    const int worst = WorstCode(results);
    int failedModules = 0;
    {
        std::set<std::string> failed;
        for (const FleetStepResult &r : results)
            if (r.code != kDone)
                failed.insert(r.mac);
        failedModules = static_cast<int>(failed.size());
    }
    out_ << QStringLiteral("%1 个模块完成，%2 个失败。\n")
                .arg(static_cast<int>(rows.size()) - failedModules)
                .arg(failedModules);
    return worst;
}

} // namespace tolvane::cli
