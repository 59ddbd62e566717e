#pragma once
// What fleet and backup print with --format json: one entry per module with its outcome and what
// differed, for scripts and the Ansible modules. The keys are part of the command line's
// interface: add keys, never rename or drop one.
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <string>
#include <vector>

#include "cli/fleet_report.h"
#include "cli/write_preview.h"
#include "settings/settings_diff.h"

namespace tolvane::cli {

// One module of a fleet run or preview.
struct FleetModuleJson {
    int line = 0; // the plan's line; 0 for none
    QString target, mac, ip;
    // "changed", "unchanged", "would-change", "failed", "missing" or "no-op" (the row gives the
    // module nothing).
    QString outcome;
    std::vector<FieldChange> settings; // each field the write changes (or would)
    std::vector<TablePreview> tables;  // each table sent (or that would be)
    std::vector<FleetStepResult> steps;
    QString message; // why it failed or was not found
};

// {"name": …, "old": …, "new": …}
QJsonArray SettingsJson(const std::vector<FieldChange> &changes);
// {"port": 1, "rows_now": "3", "rows_after": 4, "differences": [...]}
QJsonArray TablesJson(const std::vector<TablePreview> &tables);
// {"step": …, "result": …, "message": …, "seconds": …}
QJsonArray StepsJson(const std::vector<FleetStepResult> &steps);
QJsonObject ModuleJson(const FleetModuleJson &module);

// The steps of one module (by MAC and IP) among a run's results, in order.
std::vector<FleetStepResult> StepsOf(const std::vector<FleetStepResult> &results,
                                     const std::string &mac, const std::string &ip);

// {"command": …, "dry_run": …, "exit_code": …, "modules": [...], "summary": {outcome: count}}
QByteArray FleetJsonDocument(const QString &command, bool dryRun, int exitCode,
                             const std::vector<FleetModuleJson> &modules);

} // namespace tolvane::cli
