/*
 * Builds the JSON text that fleet and backup print, from one FleetModuleJson record per module.
 * ModuleJson turns each record into an object and gets its settings, tables and steps arrays from
 * SettingsJson, TablesJson and StepsJson. StepsOf picks one module's step results out of a whole
 * run's list, in the order they were recorded, so a caller can fill a record's steps.
 * FleetJsonDocument wraps the module objects with the command, dry-run flag, exit code and a count
 * per outcome. No state is kept between calls.
 */
#include "cli/fleet_json.h"

#include <QJsonDocument>
#include <map>

namespace tolvane::cli {

namespace {

// QString::fromStdString reads the bytes as UTF-8, so the Chinese texts in names, values and
// messages come through as characters.
QString Q(const std::string &s) {
    return QString::fromStdString(s);
}

} // namespace

QJsonArray SettingsJson(const std::vector<FieldChange> &changes) {
    QJsonArray array;
    for (const FieldChange &c : changes)
        array.append(QJsonObject{{QStringLiteral("name"), Q(c.name)},
                                 {QStringLiteral("old"), Q(c.before)},
                                 {QStringLiteral("new"), Q(c.after)}});
    return array;
}

QJsonArray TablesJson(const std::vector<TablePreview> &tables) {
    QJsonArray array;
    for (const TablePreview &t : tables) {
        QJsonArray differences;
        for (const std::string &d : t.differences)
            differences.append(Q(d));
        // rows_now is written as a string, taken from the text in rowsNow, while rows_after is
        // written as a number.
        array.append(QJsonObject{{QStringLiteral("port"), t.port},
                                 {QStringLiteral("rows_now"), Q(t.rowsNow)},
                                 {QStringLiteral("rows_after"), static_cast<int>(t.rowsAfter)},
                                 {QStringLiteral("differences"), differences}});
    }
    return array;
}

QJsonArray StepsJson(const std::vector<FleetStepResult> &steps) {
    QJsonArray array;
    for (const FleetStepResult &r : steps)
        array.append(QJsonObject{{QStringLiteral("step"), Q(r.step)},
                                 {QStringLiteral("result"), Q(ResultWord(r))},
                                 {QStringLiteral("message"), Q(r.message)},
                                 {QStringLiteral("seconds"), r.seconds}});
    return array;
}

QJsonObject ModuleJson(const FleetModuleJson &m) {
    QJsonObject o{{QStringLiteral("target"), m.target},
                  {QStringLiteral("mac"), m.mac},
                  {QStringLiteral("ip"), m.ip},
                  {QStringLiteral("outcome"), m.outcome},
                  {QStringLiteral("settings"), SettingsJson(m.settings)},
                  {QStringLiteral("tables"), TablesJson(m.tables)},
                  {QStringLiteral("steps"), StepsJson(m.steps)},
                  {QStringLiteral("message"), m.message}};
    // A record with no plan line has no "line" key at all; it is not written as 0.
    if (m.line > 0)
        o.insert(QStringLiteral("line"), m.line);
    return o;
}

// A step belongs to a module only when both its MAC text and its IP text match; a match on only
// one of them is not enough.
std::vector<FleetStepResult> StepsOf(const std::vector<FleetStepResult> &results,
                                     const std::string &mac, const std::string &ip) {
    std::vector<FleetStepResult> steps;
    for (const FleetStepResult &r : results)
        if (r.mac == mac && r.ip == ip)
            steps.push_back(r);
    return steps;
}

QByteArray FleetJsonDocument(const QString &command, bool dryRun, int exitCode,
                             const std::vector<FleetModuleJson> &modules) {
    QJsonArray array;
    // Only outcomes that some module has get a key. For example, two "changed" modules and one
    // "failed" module give the summary {"changed": 2, "failed": 1}.
    std::map<QString, int> counts;
    for (const FleetModuleJson &m : modules) {
        array.append(ModuleJson(m));
        ++counts[m.outcome];
    }
    QJsonObject summary;
    for (const auto &[outcome, count] : counts)
        summary.insert(outcome, count);
    // The document is indented JSON text.
    return QJsonDocument(QJsonObject{{QStringLiteral("command"), command},
                                     {QStringLiteral("dry_run"), dryRun},
                                     {QStringLiteral("exit_code"), exitCode},
                                     {QStringLiteral("modules"), array},
                                     {QStringLiteral("summary"), summary}})
        .toJson(QJsonDocument::Indented);
}

} // namespace tolvane::cli
