#include "table_file_commands.h"

#include <cstdio>
#include <string>

#include "cli/cli_runner.h"
#include "command_table/command_csv.h"
#include "command_table/command_file.h"
#include "command_table/command_table.h"
#include "paramfile/input_file_check.h"
#include "paramfile/file_replace.h"
#include "paramfile/ini_file.h"
#include "platform/language.h"

namespace tolvane::cli {

namespace {

QString Q(const std::string &s) {
    return QString::fromStdString(s);
}

std::string Quoted(const QString &path) {
    return "“" + path.toStdString() + "”";
}

// The whole content of an input file; a file that is missing, not a regular file or cannot be
// read is bad input.
std::string ReadInputFile(const QString &path) {
    constexpr std::size_t kMaxTableFileBytes = 64u << 20; // far beyond 255 rows of any file
    InputFileRead read = tolvane::ReadInputFile(path.toStdString(), kMaxTableFileBytes);
    if (const auto problem = InputFileReadProblem(path.toStdString(), read))
        throw Failure(*problem);
    return std::move(read.bytes);
}

void WriteStdout(const std::string &bytes, QTextStream &out) {
    out.flush();
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
        std::fflush(stdout) != 0)
        throw CliFailure(ProblemKind::Failed, QTr("cli", "无法写入标准输出"));
}

int Export(const QString &file, const std::optional<QString> &csvPath, QTextStream &out) {
    ReadInputFile(file); // the window reads a missing file as an empty table; here it is a fault
    CommandTable table;
    Cmd_Read_from_file(table, file.toStdString());
    if (table.empty())
        throw CliFailure(ProblemKind::InvalidInput,
                         QTr("cli", "文件 %1 中没有指令表（节 [0] 中没有 Cmd_Order，请检查文件）")
                             .arg(Q(Quoted(file))));
    const std::string csv = CommandTableToCsv(table);
    if (!csvPath) {
        WriteStdout(csv, out);
        return kDone;
    }
    // A file that cannot be written (a FileFailed problem) ends as any other failure, with exit 1.
    ini::ReplaceFile(ini::OpenForEdit(csvPath->toStdString()), csv);
    out << QTr("cli", "已导出 %1 行指令到 %2。\n").arg(table.size()).arg(Q(Quoted(*csvPath)));
    return kDone;
}

int Import(const QString &csvPath, const QString &file, bool optimize, QTextStream &out) {
    const std::string csv = ReadInputFile(csvPath);
    CommandTable table;
    try {
        table = CommandTableFromCsv(csv);
    } catch (const Failure &e) {
        throw CliFailure(ProblemKind::InvalidInput, Q(Quoted(csvPath) + "：" + e.what()));
    }
    Cmd_Sort(table);
    if (optimize)
        Cmd_Optimization(table); // the CSV check made every address a number
    Cmd_Write_to_File(table, file.toStdString());
    out << QTr("cli", "已写入 %1 行指令到 %2。\n").arg(table.size()).arg(Q(Quoted(file)));
    return kDone;
}

} // namespace

int RunTableFileCommand(const ParsedArgs &args, QTextStream &out) {
    const QStringList &names = args.positionals;
    if (args.command->name == QLatin1String("table-export")) {
        const std::optional<QString> csv =
            names.size() > 1 ? std::optional(names[1]) : std::nullopt;
        if (csv)
            RequireOutputFile(*csv);
        return Export(names[0], csv, out);
    }
    RequireOutputFile(names[1]);
    return Import(names[0], names[1], args.has(QStringLiteral("--optimize")), out);
}

} // namespace tolvane::cli
