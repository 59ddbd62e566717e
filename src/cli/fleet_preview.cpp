#include "cli/fleet_preview.h"

#include <array>

#include "cli/fleet_desired_state.h"
#include "cli/write_preview.h"
#include "protocol/quote.h"
#include "settings/settings_diff.h"

namespace tolvane::cli {

namespace {

QString Q(const std::string &s) {
    return QString::fromStdString(s);
}

// What a module gets: the tables to send, the settings unless it holds them, and the reboot.
struct Planned {
    std::array<bool, 2> tables{};
    bool write = false;
    bool reboot = false;
    bool any() const { return tables[0] || tables[1] || write || reboot; }
};

// Which of a row's steps send something, given the rows read from the module to compare (a
// port not read is sent: its command count already differs, or every table is sent).
Planned PlanOf(const FleetRow &row, const FleetJob &job, const DownloadedTables &read) {
    Planned p;
    for (std::size_t i = 0; i < 2; ++i)
        p.tables[i] =
            !row.tables[i].empty() &&
            (!job.download[i] ||
             !TableDifferencesOnModule(read[i], row.tableRows[i], static_cast<int>(i) + 1).empty());
    p.write = job.write && !job.holdsWrite;
    p.reboot = row.reboot && (!job.rebootOnlyAfterChange || p.tables[0] || p.tables[1] || p.write);
    return p;
}

QString Describe(const FleetRow &row, const FleetJob &job, const Planned &planned, bool verify) {
    QStringList steps;
    for (std::size_t p = 0; p < 2; ++p)
        if (planned.tables[p])
            steps << QStringLiteral("上传端口%1指令表 %2（%3 行）%4")
                         .arg(p + 1)
                         .arg(Q(QuoteValue(row.tables[p])))
                         .arg(row.tableRows[p].size())
                         .arg(verify ? QStringLiteral("并读回核对") : QString());
    if (planned.write) {
        QStringList what;
        if (!row.params.empty())
            what << Q(QuoteValue(row.params));
        for (const auto &[name, value] : row.sets)
            what << Q(name + "=" + QuoteValue(value));
        steps << QStringLiteral("写入参数（%1）").arg(what.join(QStringLiteral("，")));
    }
    if (planned.reboot)
        steps << QStringLiteral("重启");
    const bool hasWork = job.write || !row.tables[0].empty() || !row.tables[1].empty();
    return QStringLiteral("第 %1 行 %2 %3：%4")
        .arg(row.line)
        .arg(job.mac, Q(job.ip.text()),
             !steps.isEmpty() ? steps.join(QStringLiteral("，"))
             : hasWork        ? QStringLiteral("没有改变。")
                              : QStringLiteral("无操作"));
}

} // namespace

ModulePreview PreviewModule(const FleetJob &job, const DownloadedTables &read,
                            const SettingsFields &before, const SettingsFields &after,
                            bool verify) {
    const FleetRow &row = *job.row;
    const Planned planned = PlanOf(row, job, read);
    ModulePreview preview;
    preview.lines << Describe(row, job, planned, verify);
    preview.changes = planned.any();
    if (!planned.any()) {
        preview.unchanged = job.write || !row.tables[0].empty() || !row.tables[1].empty();
        return preview;
    }
    std::vector<TablePreview> tables;
    for (std::size_t p = 0; p < 2; ++p)
        if (planned.tables[p]) {
            TablePreview t{
                static_cast<int>(p) + 1, before.ports[p].edtCmd_Count, row.tableRows[p].size(), {}};
            if (job.download[p])
                t.differences =
                    TableDifferencesOnModule(read[p], row.tableRows[p], static_cast<int>(p) + 1);
            tables.push_back(std::move(t));
        }
    const std::vector<FieldChange> changes =
        planned.write ? ChangedFields(before, after) : std::vector<FieldChange>{};
    preview.settings = changes;
    preview.tables = tables;
    QStringList lines = PreviewLines(changes, tables);
    // A block can differ where no field shows it (a byte the write sets to its fixed value): the
    // write is still sent, and the preview must not say that nothing changes.
    if (planned.write && changes.empty()) {
        lines.removeAll(QStringLiteral("  没有改变。"));
        lines.prepend(QStringLiteral("  参数块中没有字段显示的字节与模块的不同，写入会改写它们。"));
    }
    preview.lines << lines;
    return preview;
}

} // namespace tolvane::cli
