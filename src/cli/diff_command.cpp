// tolvane-cli diff, and the preview of write --dry-run: which fields a parameter file or a
// write would change, and how two parameter or command-table files differ, before anything is
// sent.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "cli/cli_runner.h"
#include "cli/fleet_json.h"
#include "cli/write_preview.h"
#include "command_table/command_file.h"
#include "command_table/table_diff.h"
#include "paramfile/input_file_check.h"
#include "paramfile/parameter_file.h"
#include "protocol/ipv4_text.h"
#include "protocol/quote.h"
#include "settings/parameter_view.h"
#include "settings/settings_diff.h"

namespace tolvane::cli {

namespace {

QString Q(const std::string &s) {
    return QString::fromStdString(s);
}

// What a file holds: settings (one of the sections "Net", "PORT1", "PORT2"), a command table
// (row "0"), or both, since the two kinds share one file without touching each other.
struct FileContent {
    bool settings = false;
    CommandTable table;
    bool holdsTable() const { return !table.empty(); }
    QString kindName() const {
        if (settings && holdsTable())
            return QStringLiteral("参数和指令表文件");
        return settings ? QStringLiteral("参数文件") : QStringLiteral("指令表文件");
    }
};

FileContent ContentOf(const std::string &path) {
    FileContent content;
    content.settings = MissingParameterSections(path).size() < 3;
    Cmd_Read_from_file(content.table, path);
    return content;
}

QJsonArray ToJson(const std::vector<std::string> &lines) {
    QJsonArray array;
    for (const std::string &line : lines)
        array.append(Q(line));
    return array;
}

SettingsFields LoadedFields(const std::string &path) {
    SettingsFields fields;
    ClearParameterView(fields);
    LoadParameterFile(path, fields);
    return fields;
}

} // namespace

int CliRunner::PreviewWrite(const Ipv4Address &module, const SettingsFields &fields) {
    SettingsFields now;
    ClearParameterView(now);
    ShowModuleParams(*current_, now);
    SettingsFields after;
    try {
        after = FieldsAfterWrite(*current_, fields);
    } catch (const Failure &e) {
        throw CliFailure(ProblemKind::InvalidInput,
                         QString::fromUtf8(e.what()) + QStringLiteral("没有发送任何数据。"));
    }
    const std::vector<FieldChange> changes = ChangedFields(now, after);
    if (json_) {
        out_ << QJsonDocument(QJsonObject{{QStringLiteral("command"), QStringLiteral("write")},
                                          {QStringLiteral("dry_run"), true},
                                          {QStringLiteral("ip"), Q(module.text())},
                                          {QStringLiteral("mac"), Q(now.edtModule_MAC)},
                                          {QStringLiteral("settings"), SettingsJson(changes)},
                                          {QStringLiteral("sent"), false}})
                    .toJson(QJsonDocument::Indented);
        return kDone;
    }
    out_ << QString::fromStdString(module.text()) << QStringLiteral("：\n")
         << PreviewLines(changes, {}).join(QLatin1Char('\n')) << '\n'
         << QStringLiteral("没有发送任何数据。\n");
    return kDone;
}

int CliRunner::Diff(const ParsedArgs &args) {
    const QString first = args.positionals[0];
    const QString second = args.positionals[1];
    // Against a live module: what writing the file would change there. A section the file
    // lacks shows as the defaults it would load; a value that does not fit shows as the module
    // would hold it, with a warning.
    if (Ipv4Address::FromText(first.trimmed().toStdString()))
        return Write(ModuleArgument(first), second, {}, true, true, true);

    const std::string a = first.toStdString(), b = second.toStdString();
    for (const std::string &path : {a, b})
        if (const auto problem = InputFileProblem(path))
            throw Failure(*problem);
    const FileContent contentA = ContentOf(a), contentB = ContentOf(b);
    for (const auto &[path, content] : {std::pair{&a, &contentA}, std::pair{&b, &contentB}})
        if (!content->settings && !content->holdsTable())
            throw CliFailure(ProblemKind::InvalidInput,
                             QStringLiteral("%1 既不是参数文件（没有 [Net]、[PORT1]、"
                                            "[PORT2] 节）也不是指令表文件（没有 [0] 节）。")
                                 .arg(Q(QuoteValue(*path))));
    // Files with nothing in common are two different things, not two versions of one.
    if (!(contentA.settings && contentB.settings) &&
        !(contentA.holdsTable() && contentB.holdsTable()))
        throw CliFailure(
            ProblemKind::InvalidInput,
            QStringLiteral("%1 是%2，%3 是%4：只能比较同一种文件。")
                .arg(Q(QuoteValue(a)), contentA.kindName(), Q(QuoteValue(b)), contentB.kindName()));
    const bool settings = contentA.settings || contentB.settings;
    const bool tables = contentA.holdsTable() || contentB.holdsTable();
    std::vector<std::string> lines;
    std::vector<FieldChange> fieldChanges;
    if (contentA.settings && contentB.settings) {
        fieldChanges = ChangedFields(LoadedFields(a), LoadedFields(b));
        for (const FieldChange &change : fieldChanges)
            lines.push_back(ChangeLine(change));
    } else if (settings) {
        const std::string &holder = contentA.settings ? a : b;
        const std::string &other = contentA.settings ? b : a;
        lines.push_back("参数: " + QuoteValue(holder) + " 有参数节（[Net]、[PORT1]、[PORT2]），" +
                        QuoteValue(other) + " 没有");
    }
    if (tables) {
        // A file without a table compares as an empty one: each row the other holds is named.
        // Beside settings, the table's lines say that they are the table's.
        const std::string prefix = settings ? "指令表 " : "";
        for (const std::string &line : TableDifferences(contentA.table, contentB.table))
            lines.push_back(prefix + line);
    }
    if (json_) {
        out_ << QJsonDocument(QJsonObject{{QStringLiteral("command"), QStringLiteral("diff")},
                                          {QStringLiteral("a"), first},
                                          {QStringLiteral("b"), second},
                                          {QStringLiteral("settings"), SettingsJson(fieldChanges)},
                                          {QStringLiteral("differences"), ToJson(lines)}})
                    .toJson(QJsonDocument::Indented);
        return kDone;
    }
    for (const std::string &line : lines)
        out_ << Q(line) << '\n';
    if (lines.empty())
        out_ << QStringLiteral("没有不同。\n");
    return kDone;
}

} // namespace tolvane::cli
