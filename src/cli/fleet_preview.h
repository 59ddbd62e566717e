#pragma once
// What fleet --dry-run prints of one module: what it would get, or that it already holds its
// row, and below it each field and table row that would change.
#include <QStringList>

#include "cli/fleet_run.h"
#include "cli/write_preview.h"
#include "settings/settings_diff.h"
#include "settings/settings_fields.h"

namespace tolvane::cli {

struct ModulePreview {
    QStringList lines;      // the headline "第 N 行 MAC IP：...", then the changes
    bool unchanged = false; // the row gives the module something, and it holds all of it
    bool changes = false;   // a step would send something that changes the module
    // The same as data: the fields the write would change and the tables it would send.
    std::vector<FieldChange> settings;
    std::vector<TablePreview> tables;
};

// `read` holds the rows read from the ports that `job` compares; `before` and `after` are the
// module's fields now and after the write the row would send.
ModulePreview PreviewModule(const FleetJob &job, const DownloadedTables &read,
                            const SettingsFields &before, const SettingsFields &after, bool verify);

} // namespace tolvane::cli
