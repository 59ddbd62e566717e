// tolvane-cli fleet: a plan of many modules checked whole, then applied in parallel.
#include <QFileInfo>
#include <algorithm>
#include <map>
#include <set>
#include <unistd.h>

#include "cli/answer_doubt.h"
#include "cli/backup_plan_check.h"
#include "cli/cli_runner.h"
#include "cli/fleet_desired_state.h"
#include "cli/fleet_json.h"
#include "cli/fleet_plan.h"
#include "cli/fleet_preview.h"
#include "cli/fleet_report.h"
#include "cli/fleet_run.h"
#include "cli/fleet_selection.h"
#include "cli/report_path_check.h"
#include "protocol/quote.h"
#include "protocol/search_diagnosis.h"
#include "paramfile/input_file.h"
#include "paramfile/input_file_check.h"
#include "paramfile/parameter_file.h"
#include "settings/parameter_view.h"
#include "settings/settings_diff.h"

namespace tolvane::cli {

namespace {

// The size limit handed to ReadInputFile for the plan: 1 << 20 = 1048576 bytes; any problem the
// read reports stops the command before the plan is parsed.
constexpr std::size_t kMaxPlanBytes = 1 << 20;

// QString::fromStdString reads the bytes as UTF-8, which keeps the Chinese texts and file names
// intact.
QString Q(const std::string &s) {
    return QString::fromStdString(s);
}

// Defaults apply when an option is absent: 16 parallel jobs and a 10 second timeout.
struct FleetOptions {
    QString plan;
    QString report;
    bool fast = false, verify = false, dryRun = false, allowDefaults = false;
    bool skipMissing = false, alwaysWrite = false;
    bool json = false; // --format json: one document on standard output, nothing else there
    bool wrap = false; // values that do not fit their bytes are sent by their low bits
    QStringList maps;  // --map OLD_MAC=NEW_MAC
    QStringList only;  // --only MAC|IP
    int jobs = 16;
    double timeoutSeconds = 10;
};

// Requires at least one positional argument, the plan path. --format switches to JSON only when
// its text is exactly "json"; any other value keeps the plain output.
FleetOptions FleetOptionsOf(const ParsedArgs &args) {
    FleetOptions o;
    o.plan = args.positionals[0];
    o.report = args.text(QStringLiteral("--report"));
    o.fast = args.has(QStringLiteral("--fast"));
    o.verify = args.has(QStringLiteral("--verify"));
    o.dryRun = args.has(QStringLiteral("--dry-run"));
    o.allowDefaults = args.has(QStringLiteral("--allow-defaults"));
    o.wrap = args.has(QStringLiteral("--wrap"));
    o.maps = args.texts(QStringLiteral("--map"));
    o.only = args.texts(QStringLiteral("--only"));
    o.skipMissing = args.has(QStringLiteral("--skip-missing"));
    o.alwaysWrite = args.has(QStringLiteral("--always-write"));
    o.json = args.text(QStringLiteral("--format")) == QLatin1String("json");
    o.jobs = args.integer(QStringLiteral("--jobs")).value_or(o.jobs);
    o.timeoutSeconds = args.seconds(QStringLiteral("--timeout"), o.timeoutSeconds);
    return o;
}

// The order matters: --map rewrites MACs before the backup folder check and before --only, so both
// see the mapped MACs; the file check runs last and only on the rows that were kept.
std::vector<FleetRow> ReadCheckedPlan(const FleetOptions &o) {
    const std::string path = o.plan.toStdString();
    const InputFileRead read = ReadInputFile(path, kMaxPlanBytes);
    // An unreadable, oversized or otherwise bad plan file is thrown as the Failure that
    // InputFileProblem describes.
    if (const auto problem = InputFileProblem(path, read))
        throw Failure(*problem);
    // What is wrong with the plan is InvalidInput: exit 2.
    const std::string folder = QFileInfo(o.plan).absolutePath().toStdString();
    // The plan's absolute folder is passed with the bytes; the same folder is then given to the
    // backup folder check.
    std::vector<FleetRow> rows = ReadFleetPlan(read.bytes, folder);
    std::vector<std::string> maps;
    for (const QString &map : o.maps)
        maps.push_back(map.toStdString());
    ApplyMacMap(rows, maps);
    CheckPlanMatchesBackupFolders(rows, folder);
    std::vector<std::string> only;
    for (const QString &target : o.only)
        only.push_back(target.toStdString());
    // Rows left out are not checked further: their files are not what this run sends.
    KeepOnlyRows(rows, only);
    // --allow-defaults and --wrap decide here which plan files pass.
    CheckPlanFiles(rows, o.allowDefaults, o.wrap);
    return rows;
}

// The block a row's settings give the module, built before anything is sent; `fields` ends
// as the settings written, and `unfit` lists the values that do not fit their bytes.
std::optional<ModuleParams> BlockToWrite(const FleetRow &row, const ModuleParams &current,
                                         SettingsFields &fields, std::vector<UnfitValue> &unfit) {
    // A row with neither a params file nor set entries yields no block, so its job has no write
    // and only its tables or reboot remain.
    if (row.params.empty() && row.sets.empty())
        return std::nullopt;
    // Every error becomes InvalidInput naming the plan line and the column at fault; the lambda
    // always throws.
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
        // Restored whether or not a file was loaded; a set entry for the MAC, applied below, still
        // wins.
        fields.edtModule_MAC = ownMac;
    } catch (const std::exception &e) {
        fail("params", e.what());
    }
    try {
        // Set entries run after the params file, so a set value overrides the same field from the
        // file.
        for (const auto &[name, value] : row.sets)
            SetFieldFromText(fields, *FindField(name), value);
        // The tables sent before the write set the command counts; the write must keep them.
        for (std::size_t p = 0; p < 2; ++p)
            if (!row.tables[p].empty())
                fields.ports[p].edtCmd_Count = std::to_string(row.tableRows[p].size());
        // Computed against the module's current block; the caller gathers these across rows and
        // checks them before any step is sent.
        unfit = UnfitValues(current, fields);
        return BuildModuleParams(current, fields);
    } catch (const std::exception &e) {
        // The column reported follows what the row has: only a params file gives "params", only
        // sets gives "set", both give "params 或 set". A failure loading the params file is caught
        // by the first handler, not this one.
        fail(row.sets.empty() ? "params" : row.params.empty() ? "set" : "params 或 set", e.what());
    }
    return std::nullopt;
}

// The rows no module answered for, as JSON entries.
std::vector<FleetModuleJson> MissingJson(const std::vector<FleetRow> &rows,
                                         const std::vector<std::optional<std::size_t>> &match) {
    // `match` must have one entry per row; an empty entry means the search found no module for
    // that row. A row without a MAC or IP gets an empty text there.
    std::vector<FleetModuleJson> entries;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!match[i]) {
            FleetModuleJson m;
            m.line = static_cast<int>(rows[i].line);
            m.target = Q(rows[i].target());
            m.mac = rows[i].mac ? Q(MacToText(*rows[i].mac)) : QString();
            m.ip = rows[i].ip ? Q(IpToText(*rows[i].ip)) : QString();
            m.outcome = QStringLiteral("missing");
            m.message = QStringLiteral("搜索没有找到模块");
            entries.push_back(std::move(m));
        }
    return entries;
}

// A job's entry before its outcome: the row, the module and the fields its write changes.
FleetModuleJson JobJson(const FleetJob &job) {
    // Outcome, message, settings, tables and steps are left for the caller to fill.
    FleetModuleJson m;
    m.line = static_cast<int>(job.row->line);
    m.target = Q(job.row->target());
    m.mac = job.mac;
    m.ip = Q(job.ip.text());
    return m;
}

// A job's entry after the run: failed when a step failed, changed when a step sent something
// that changes the module, with the fields written and the tables uploaded (the rows that
// differed, where the module's table was read first).
FleetModuleJson RunJson(const FleetJob &job, const DownloadedTables &held,
                        const SettingsFields &before, const SettingsFields &after,
                        std::vector<FleetStepResult> steps) {
    FleetModuleJson m = JobJson(job);
    // A step counts as sent only when some result for it finished with kDone and was not marked
    // unchanged.
    const auto sent = [&](const std::string &step) {
        return std::any_of(steps.begin(), steps.end(), [&](const FleetStepResult &r) {
            return r.step == step && r.code == kDone && !r.unchanged;
        });
    };
    // The first step that did not finish with kDone decides the failed outcome and supplies the
    // message.
    const auto failed = std::find_if(steps.begin(), steps.end(),
                                     [](const FleetStepResult &r) { return r.code != kDone; });
    // Settings are listed only when the write step really sent something.
    if (sent("write"))
        m.settings = ChangedFields(before, after);
    // A table entry appears only when the row names a table file for that port and its upload
    // step, "table1" or "table2", was sent.
    for (std::size_t p = 0; p < 2; ++p)
        if (!job.row->tables[p].empty() && sent("table" + std::to_string(p + 1))) {
            TablePreview t{static_cast<int>(p) + 1,
                           before.ports[p].edtCmd_Count,
                           job.row->tableRows[p].size(),
                           {}};
            // Row differences exist only when the module's table was downloaded first; otherwise
            // the entry carries just the counts.
            if (job.download[p])
                t.differences = TableDifferencesOnModule(held[p], job.row->tableRows[p],
                                                         static_cast<int>(p) + 1);
            m.tables.push_back(std::move(t));
        }
    // Separates "unchanged", where the row asked for something the module already had, from
    // "no-op", where the row asked for nothing.
    const bool hasWork =
        job.write || !job.row->tables[0].empty() || !job.row->tables[1].empty() || job.row->reboot;
    // Precedence is failed, then changed, then unchanged, then no-op: a write that finished but
    // was marked unchanged, with no tables or reboot, gives "unchanged".
    m.outcome = failed != steps.end() ? QStringLiteral("failed")
                : sent("write") || sent("table1") || sent("table2") || sent("reboot")
                    ? QStringLiteral("changed")
                : hasWork ? QStringLiteral("unchanged")
                          : QStringLiteral("no-op");
    if (failed != steps.end())
        m.message = Q(failed->message);
    m.steps = std::move(steps);
    return m;
}

} // namespace

int CliRunner::Fleet(const ParsedArgs &args) {
    const FleetOptions o = FleetOptionsOf(args);
    // The report path is checked before the plan is even read.
    if (!o.report.isEmpty())
        RequireOutputFile(o.report);
    std::vector<FleetRow> rows = ReadCheckedPlan(o);
    // RequireReportApart receives the report path together with every path this run reads: the
    // plan, the trace, and each row's params and table files.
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
    // Each plan IP must pass RequireOneHost; its failure is rethrown as InvalidInput naming the
    // plan line and the ip column.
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

    // The search runs only after the plan has passed every check above.
    RunSearch();
    const std::vector<FoundModule> found = FoundModules(session_.modules());
    // One entry per row: the index of its module in `found`, or empty.
    const std::vector<std::optional<std::size_t>> match = MatchPlan(rows, found);
    // Any doubt about a matched module's answer stops the whole run as InvalidInput before any job
    // is built.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (match[i])
            if (const auto doubt = AnswerDoubtText(found, found[*match[i]].ip, senders_))
                throw CliFailure(ProblemKind::InvalidInput, QStringLiteral("计划第 %1 行（%2）：%3")
                                                                .arg(rows[i].line)
                                                                .arg(Q(rows[i].target()), *doubt));
    // Each unmatched row becomes a "search" result with kNotFound, carrying the row's MAC and IP
    // text, or empty strings where the row has none.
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
    // Without --skip-missing, the report holds only the missing rows, the JSON lists only them,
    // and the run ends with NotFound before anything is sent.
    if (!missing.empty() && !o.skipMissing) {
        if (!o.report.isEmpty())
            WriteFleetReport(o.report.toStdString(), missing);
        if (o.json)
            out_ << FleetJsonDocument(QStringLiteral("fleet"), o.dryRun, kNotFound,
                                      MissingJson(rows, match));
        throw CliFailure(ProblemKind::NotFound,
                         QStringLiteral("搜索没有找到计划中的模块：%1。没有发送任何数据。")
                             .arg(missingRows.join(QStringLiteral("、"))));
    }
    // With --skip-missing the absent rows are only reported on standard error, and the jobs below
    // cover the found modules.
    if (!missing.empty())
        err_ << QStringLiteral("搜索没有找到计划中的模块：%1。--skip-missing：只设置找到的模块。\n")
                    .arg(missingRows.join(QStringLiteral("、")));

    // jobs, before and after get one element per matched row in the same order, so index k names
    // the same module in all three; the dry run and the JSON rely on this.
    std::vector<FleetJob> jobs;
    // For --dry-run: each module's fields now and after its write.
    std::vector<SettingsFields> before, after;
    std::vector<NamedWrap> unfit; // of every row, said before anything is sent
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!match[i])
            continue;
        const ModuleParams &block = session_.modules().block(*match[i]);
        SettingsFields fields;
        // Cleared first so no field keeps a value from the previous module; a block version
        // without a known layout fails the command.
        ClearParameterView(fields);
        if (!ShowModuleParams(block, fields))
            throw CliFailure(ProblemKind::Failed, QStringLiteral("计划第 %1 行：%2")
                                                      .arg(rows[i].line)
                                                      .arg(Q(NoLayoutMessage(block.version()))));
        // Copied before BlockToWrite changes `fields`.
        before.push_back(fields);
        FleetJob job;
        job.row = &rows[i];
        // The address and MAC come from the search answer, not from the plan row; the bind address
        // is the module's current UDP_RemoteIP.
        job.ip = Ipv4Address{found[*match[i]].ip};
        job.mac = Q(MacToText(found[*match[i]].mac));
        job.bindAddress = Q(fields.UDP_RemoteIP);
        std::vector<UnfitValue> unfitFields;
        job.write = BlockToWrite(rows[i], block, fields, unfitFields);
        // `after` starts as the current settings and, when there is a write, shows the block that
        // would be written.
        after.push_back(before.back());
        if (job.write)
            ShowModuleParams(*job.write, after.back());
        const std::string where = "计划第 " + std::to_string(rows[i].line) + " 行：";
        for (const NamedWrap &v : Named(unfitFields, where))
            unfit.push_back(v);
        // Tables with such values passed the plan check only with --wrap.
        for (std::size_t p = 0; p < 2; ++p)
            for (const NamedWrap &v : Named(UnfitCells(rows[i].tableRows[p]),
                                            where + "table" + std::to_string(p + 1) + " "))
                unfit.push_back(v);
        // Desired state: what the module already holds is not sent again; a table whose row
        // count is the module's is read first to find out.
        if (!o.alwaysWrite) {
            // With --always-write this section is skipped and holdsWrite, download and
            // rebootOnlyAfterChange keep whatever FleetJob defaults to.
            job.holdsWrite = job.write && ModuleHoldsBlock(block, *job.write);
            // Whether each table is read first depends on how the module's command count compares
            // with the table's rows, as RowsToCompare decides.
            for (std::size_t p = 0; p < 2; ++p)
                if (!rows[i].tables[p].empty())
                    job.download[p] = RowsToCompare(CommandCountOf(block, static_cast<int>(p) + 1),
                                                    rows[i].tableRows[p]);
            job.rebootOnlyAfterChange =
                job.write || !rows[i].tables[0].empty() || !rows[i].tables[1].empty();
        }
        jobs.push_back(std::move(job));
    }
    // Before anything is sent, reads included.
    RequireFit(unfit, o.wrap);

    // Progress is drawn only when standard error is a terminal, so redirected output gets no
    // control sequences.
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    const FleetRun::Options runOptions{o.fast ? Pace::Fast : Pace::Exact, o.jobs, o.verify,
                                       o.timeoutSeconds};
    // Runs jobs on the session's endpoint with the progress line on a terminal.
    const auto runJobs = [&](std::vector<FleetJob> work, const FleetRun::ModuleDone &done) {
        FleetRun fleet(session_.endpoint(), std::move(work), runOptions,
                       [&](int finished, int total, int failed) {
                           // "\r" returns to the start of the line and "\x1b[K" erases what is
                           // left of the previous text, so the count is redrawn in place.
                           if (terminal)
                               err_ << QStringLiteral("\r模块 %1 / %2 完成，失败 %3")
                                           .arg(finished)
                                           .arg(total)
                                           .arg(failed)
                                    << "\x1b[K" << Qt::flush;
                       });
        // A done callback is installed only when one was given; the real run without JSON passes
        // an empty one.
        if (done)
            fleet.setModuleDone(done);
        // Datagrams received during the run go to this local FleetRun; the handler is cleared on
        // both the normal and the exception path so it never outlives `fleet`.
        transferHandler_ = [&fleet](const ReceivedDatagram &d) { fleet.onDatagram(d); };
        std::vector<FleetStepResult> results;
        try {
            results = fleet.run();
        } catch (...) {
            transferHandler_ = nullptr;
            throw;
        }
        transferHandler_ = nullptr;
        // Erases the progress line before results are printed.
        if (terminal)
            err_ << "\r\x1b[K" << Qt::flush;
        return results;
    };
    const auto printFailures = [&](const std::vector<FleetStepResult> &results) {
        for (const FleetStepResult &r : results)
            if (r.code != kDone)
                err_ << QStringLiteral("%1 %2 %3：%4\n")
                            .arg(Q(r.mac), Q(r.ip), Q(r.step), Q(r.message));
    };

    if (o.dryRun) {
        // Reading changes nothing on a module: the tables whose row counts match are read, so
        // the preview can say whether they would be sent.
        std::vector<FleetRow> noPlan(jobs.size());
        std::vector<FleetJob> reads;
        for (std::size_t k = 0; k < jobs.size(); ++k)
            if (jobs[k].download[0] || jobs[k].download[1]) {
                FleetJob read = jobs[k];
                read.row = &noPlan[k];
                read.write.reset();
                reads.push_back(std::move(read));
            }
        // Filled by the done callback; a module that was not read gets an empty entry when looked
        // up with operator[].
        std::map<QString, DownloadedTables> tables; // by MAC
        std::vector<FleetStepResult> readResults;
        if (!reads.empty())
            readResults = runJobs(std::move(reads),
                                  [&](const FleetJob &job, const DownloadedTables &read, bool,
                                      std::vector<FleetStepResult> &) { tables[job.mac] = read; });
        printFailures(readResults);
        // The MACs with any read step that did not finish with kDone; these modules cannot be
        // previewed.
        const std::set<QString> failed = [&] {
            std::set<QString> macs;
            for (const FleetStepResult &r : readResults)
                if (r.code != kDone)
                    macs.insert(Q(r.mac));
            return macs;
        }();
        int unchanged = 0;
        std::vector<FleetModuleJson> entries = MissingJson(rows, match);
        for (std::size_t k = 0; k < jobs.size(); ++k) {
            const FleetJob &job = jobs[k];
            FleetModuleJson entry = JobJson(job);
            // A failed read gives a failed entry with that module's steps, and a line in the plain
            // output.
            if (failed.contains(job.mac)) {
                entry.outcome = QStringLiteral("failed");
                entry.steps = StepsOf(readResults, job.mac.toStdString(), job.ip.text());
                entry.message = QStringLiteral("读取指令表失败，不知道会改变什么。");
                entries.push_back(std::move(entry));
                if (o.json)
                    continue;
                out_ << QStringLiteral("第 %1 行 %2 %3：读取指令表失败，不知道会改变什么。\n")
                            .arg(job.row->line)
                            .arg(job.mac, Q(job.ip.text()));
                continue;
            }
            const ModulePreview preview =
                PreviewModule(job, tables[job.mac], before[k], after[k], o.verify);
            // Precedence is would-change, then unchanged, then no-op.
            entry.outcome = preview.changes     ? QStringLiteral("would-change")
                            : preview.unchanged ? QStringLiteral("unchanged")
                                                : QStringLiteral("no-op");
            entry.settings = preview.settings;
            entry.tables = preview.tables;
            entries.push_back(std::move(entry));
            unchanged += preview.unchanged ? 1 : 0;
            if (!o.json)
                out_ << preview.lines.join(QLatin1Char('\n')) << '\n';
        }
        // The exit code covers the missing rows and the reads together.
        std::vector<FleetStepResult> all = missing;
        all.insert(all.end(), readResults.begin(), readResults.end());
        if (o.json) {
            out_ << FleetJsonDocument(QStringLiteral("fleet"), true, WorstCode(all), entries);
            return WorstCode(all);
        }
        // Counts finished "download" steps; each bool adds 0 or 1.
        std::size_t tablesRead = 0;
        for (const FleetStepResult &r : readResults)
            tablesRead += r.step.starts_with("download") && r.code == kDone;
        out_ << QStringLiteral("共 %1 个模块").arg(jobs.size())
             << (unchanged > 0 ? QStringLiteral("，%1 个没有改变").arg(unchanged) : QString())
             << (tablesRead > 0
                     ? QStringLiteral(
                           "；--dry-run：只读取了 %1 个指令表以比较，没有写入任何数据。\n")
                           .arg(tablesRead)
                     : QStringLiteral("；--dry-run：没有发送任何数据。\n"));
        return WorstCode(all);
    }

    // Starts with the missing rows, which are only present under --skip-missing.
    std::vector<FleetStepResult> results = missing;
    // For the JSON: each job as planned and the rows its module held before the upload.
    const std::vector<FleetJob> planned = o.json ? jobs : std::vector<FleetJob>{};
    std::map<QString, DownloadedTables> held; // by MAC
    FleetRun::ModuleDone keepReads;
    // Only the JSON keeps what was downloaded, for the table differences in RunJson.
    if (o.json)
        keepReads = [&held](const FleetJob &job, const DownloadedTables &read, bool,
                            std::vector<FleetStepResult> &) { held[job.mac] = read; };
    const std::vector<FleetStepResult> steps = runJobs(std::move(jobs), keepReads);
    results.insert(results.end(), steps.begin(), steps.end());
    printFailures(steps);
    if (!o.report.isEmpty())
        WriteFleetReport(o.report.toStdString(), results);
    const std::vector<std::string> unchanged = UnchangedModules(steps);
    if (o.json) {
        std::vector<FleetModuleJson> entries = MissingJson(rows, match);
        // planned[k] pairs with before[k] and after[k]; a module whose tables were not read gets
        // an empty `held` entry.
        for (std::size_t k = 0; k < planned.size(); ++k)
            entries.push_back(
                RunJson(planned[k], held[planned[k].mac], before[k], after[k],
                        StepsOf(steps, planned[k].mac.toStdString(), planned[k].ip.text())));
        out_ << FleetJsonDocument(QStringLiteral("fleet"), false, WorstCode(results), entries);
        return WorstCode(results);
    }
    for (const std::string &module : unchanged)
        out_ << QStringLiteral("%1：没有改变。\n").arg(Q(module));
    // Keyed by MAC and IP, so a module with several failed steps is counted once; missing rows
    // count as failed here too.
    std::set<std::string> failed;
    for (const FleetStepResult &r : results)
        if (r.code != kDone)
            failed.insert(r.mac + " " + r.ip);
    // Done is rows minus failed: 10 rows with 1 missing under --skip-missing and 1 failing module
    // give 8.
    out_ << QStringLiteral("%1 个模块完成，%2 个失败。完成的模块中 %3 个没有改变。\n")
                .arg(static_cast<int>(rows.size() - failed.size()))
                .arg(failed.size())
                .arg(unchanged.size());
    return WorstCode(results);
}

} // namespace tolvane::cli
