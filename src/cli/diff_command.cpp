// tolvane-cli diff, and the preview of write --dry-run: which fields a parameter file or a
// write would change, and how two parameter or command-table files differ, before anything is
// sent.
#include "cli/cli_runner.h"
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

enum class FileKind { Parameters, Table, Neither };

// A parameter file has one of its sections; a command-table file has row "0".
FileKind KindOf(const std::string &path) {
    if (MissingParameterSections(path).size() < 3)
        return FileKind::Parameters;
    CommandTable table;
    Cmd_Read_from_file(table, path);
    return table.empty() ? FileKind::Neither : FileKind::Table;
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
    out_ << QString::fromStdString(module.text()) << QStringLiteral("：\n")
         << PreviewLines(ChangedFields(now, after), {}).join(QLatin1Char('\n')) << '\n'
         << QStringLiteral("没有发送任何数据。\n");
    return kDone;
}

int CliRunner::Diff(const ParsedArgs &args) {
    const QString first = args.positionals[0];
    const QString second = args.positionals[1];
    // Against a live module: what writing the file would change there. A section the file
    // lacks shows as the defaults it would load.
    if (Ipv4Address::FromText(first.trimmed().toStdString()))
        return Write(ModuleArgument(first), second, {}, true, true);

    const std::string a = first.toStdString(), b = second.toStdString();
    for (const std::string &path : {a, b})
        if (const auto problem = InputFileProblem(path))
            throw Failure(*problem);
    const FileKind kindA = KindOf(a), kindB = KindOf(b);
    for (const auto &[path, kind] : {std::pair{a, kindA}, std::pair{b, kindB}})
        if (kind == FileKind::Neither)
            throw CliFailure(ProblemKind::InvalidInput,
                             QStringLiteral("%1 既不是参数文件（没有 [Net]、[PORT1]、"
                                            "[PORT2] 节）也不是指令表文件（没有 [0] 节）。")
                                 .arg(Q(QuoteValue(path))));
    if (kindA != kindB)
        throw CliFailure(ProblemKind::InvalidInput,
                         QStringLiteral("%1 是%2，%3 是%4：只能比较同一种文件。")
                             .arg(Q(QuoteValue(a)),
                                  kindA == FileKind::Parameters ? QStringLiteral("参数文件")
                                                                : QStringLiteral("指令表文件"),
                                  Q(QuoteValue(b)),
                                  kindB == FileKind::Parameters ? QStringLiteral("参数文件")
                                                                : QStringLiteral("指令表文件")));
    std::vector<std::string> lines;
    if (kindA == FileKind::Parameters) {
        for (const FieldChange &change : ChangedFields(LoadedFields(a), LoadedFields(b)))
            lines.push_back(ChangeLine(change));
    } else {
        CommandTable tableA, tableB;
        Cmd_Read_from_file(tableA, a);
        Cmd_Read_from_file(tableB, b);
        lines = TableDifferences(tableA, tableB);
    }
    for (const std::string &line : lines)
        out_ << Q(line) << '\n';
    if (lines.empty())
        out_ << QStringLiteral("没有不同。\n");
    return kDone;
}

} // namespace tolvane::cli
