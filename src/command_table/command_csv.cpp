/*
 * Converts command tables to and from CSV text. Export writes the header and one line per row,
 * through CsvField. Import first checks UTF-8 and splits records in ParseCsvRecords, then checks
 * the header's width and names, and finally validates each row and appends it with
 * Command_Append_Record. Formula protection is symmetric: Defused on export and Undefused on every
 * imported field. Every import error is a Failure naming the CSV line and, where known, the
 * column.
 */
#include "command_csv.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

#include "command_table/command_table.h"
#include "paramfile/text_encoding.h"
#include "protocol/trim.h"

namespace tolvane {

namespace {

// Export writes this exactly; import accepts it ignoring case and surrounding spaces or tabs.
const char kHeader[] = "order,name,slave,register,type";
// The type text the file reader gives a row with no Reg_Type key; import keeps it unchanged.
const char kTypeFileDefault[] = "0";

// The enum values index both a record's fields and kColumnNames; error messages show the column
// counted from 1.
enum Column { kOrderCol, kNameCol, kSlaveCol, kRegisterCol, kTypeCol, kLengthCol };
constexpr std::array<std::string_view, 6> kColumnNames = {"order",    "name", "slave",
                                                          "register", "type", "length"};

// A spreadsheet runs a cell that begins with one of these as a formula.
bool LooksLikeFormula(std::string_view cell) {
    // Leading apostrophes are skipped first, so "''=A1" still counts as a formula; an
    // all-apostrophe or empty cell does not.
    const auto first = cell.find_first_not_of('\'');
    return first != std::string_view::npos &&
           std::string_view("=+-@").find(cell[first]) != std::string_view::npos;
}

// One leading apostrophe keeps a spreadsheet from running the cell; it is also added before
// apostrophes that precede such a character, so the import's stripping of one gives the text
// back exactly.
std::string Defused(const std::string &cell) {
    // Negative numbers match too: "-5" is exported as "'-5".
    return LooksLikeFormula(cell) ? "'" + cell : cell;
}

std::string Undefused(std::string cell) {
    // Only an apostrophe that protects a formula character is removed; "'abc" comes back
    // unchanged.
    if (cell.starts_with('\'') && LooksLikeFormula(std::string_view(cell).substr(1)))
        cell.erase(0, 1);
    return cell;
}

} // namespace

std::string CsvField(const std::string &text) {
    std::string field = Defused(text);
    // Quoting is decided on the defused text, and inner quotes are doubled, e.g. a"b,c becomes
    // "a""b,c".
    if (field.find_first_of(",\"\r\n") == std::string::npos)
        return field;
    std::string out = "\"";
    for (char c : field) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

namespace {

[[noreturn]] void Fail(std::size_t line, const std::string &what) {
    throw Failure(ProblemKind::InvalidInput, "CSV 第 " + std::to_string(line) + " 行：" + what);
}

[[noreturn]] void FailAt(std::size_t line, Column column, const std::string &what) {
    throw Failure(ProblemKind::InvalidInput, "CSV 第 " + std::to_string(line) + " 行，第 " +
                                                 std::to_string(column + 1) + " 列（" +
                                                 std::string(kColumnNames[column]) + "）：" + what);
}

// RFC 4180 records; line ends may be CRLF or LF. Blank lines give no record.
std::vector<CsvRecord> ParseCsvRecords(std::string_view text) {
    std::vector<CsvRecord> records;
    std::size_t line = 1;
    std::size_t i = 0;
    while (i < text.size()) {
        CsvRecord record{line, {}};
        std::string field;
        bool lineEnded = false;
        while (!lineEnded) {
            // Inside quotes, commas and line breaks are text. The line counter still advances on
            // each LF, so the next record gets the right line, while an unclosed quote is reported
            // on the line it opened.
            if (i < text.size() && text[i] == '"') {
                const std::size_t openedOn = line;
                ++i;
                for (;;) {
                    if (i >= text.size())
                        Fail(openedOn,
                             "引号没有闭合（字段以 \" 开始，但到文件末尾都没有结束的 \"）");
                    if (text[i] == '"') {
                        if (i + 1 < text.size() && text[i + 1] == '"') {
                            field += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    if (text[i] == '\n')
                        ++line;
                    field += text[i++];
                }
                // After the closing quote only a comma, LF, CRLF, a final CR or the end of text
                // may follow.
                if (i < text.size() && text[i] != ',' && text[i] != '\n' &&
                    !(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') &&
                    !(text[i] == '\r' && i + 1 == text.size()))
                    Fail(line, "结束的引号后面只能是逗号或换行");
            } else {
                // A CR ends the field only before LF or at the end of text; a lone CR inside a
                // line stays part of the field.
                while (i < text.size() && text[i] != ',' && text[i] != '\n' &&
                       !(text[i] == '\r' && (i + 1 == text.size() || text[i + 1] == '\n'))) {
                    if (text[i] == '"')
                        Fail(line, "引号只能出现在用引号括起来的字段中（字段中的 \" 要写成 \"\"）");
                    field += text[i++];
                }
            }
            // Every field, header cells included, loses its protecting apostrophe here.
            record.fields.push_back(Undefused(std::move(field)));
            field.clear();
            if (i < text.size() && text[i] == ',') {
                ++i;
                continue;
            }
            if (i < text.size() && text[i] == '\r')
                ++i;
            if (i < text.size() && text[i] == '\n')
                ++i;
            ++line;
            lineEnded = true;
        }
        // A record of one empty field is skipped. That is an empty line, or a line holding only ""
        // in quotes; a line of just "," has two fields and is kept.
        const bool blank = record.fields.size() == 1 && record.fields[0].empty();
        if (!blank)
            records.push_back(std::move(record));
    }
    return records;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    // ASCII letters only; UTF-8 bytes of other characters pass unchanged.
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A whole decimal number as the editor's conversion takes it, without blanks or a plus sign.
std::optional<std::int32_t> WholeNumber(const std::string &text) {
    std::int32_t value = 0;
    const char *end = text.data() + text.size();
    // from_chars takes no leading blanks, but it would take no '+' either only for some types, so
    // '+' is refused here. An out-of-range value such as "2147483648" gives an error code and
    // yields nullopt.
    if (text.empty() || text.front() == '+')
        return std::nullopt;
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

std::int32_t NumberAt(const CsvRecord &r, Column column) {
    const std::string &text = r.fields[column];
    const auto value = WholeNumber(text);
    if (!value)
        FailAt(r.line, column,
               "“" + text +
                   "” 不是整数（只能写数字，负数前加 “-”，范围 -2147483648 到 2147483647）");
    return *value;
}

std::size_t CheckHeader(const CsvRecord &header) {
    const std::size_t n = header.fields.size();
    // Five or six columns, each in the fixed order of kColumnNames.
    bool ok = n == 5 || n == 6;
    for (std::size_t c = 0; ok && c < n; ++c)
        ok = Lower(Trim(header.fields[c], blanks::kSpaceTab)) == kColumnNames[c];
    if (!ok)
        Fail(header.line, std::string("表头应为 “") + kHeader + "”，可再加第 6 列 “length”");
    return n;
}

} // namespace

std::string CommandTableToCsv(const CommandTable &table) {
    std::string out = std::string(kHeader) + "\r\n";
    for (const CommandRow &r : table)
        out += CsvField(r.order) + ',' + CsvField(r.name) + ',' + CsvField(r.slaveAddress) + ',' +
               CsvField(r.regAddress) + ',' + CsvField(r.regType) + "\r\n";
    return out;
}

std::vector<CsvRecord> ReadCsvRecords(std::string_view csv) {
    encoding::DropUtf8Bom(csv);
    if (!encoding::IsValidUtf8(csv))
        throw Failure(ProblemKind::InvalidInput,
                      "CSV 不是 UTF-8 文本（请在电子表格中另存为 “CSV UTF-8”）");
    return ParseCsvRecords(csv);
}

CommandTable CommandTableFromCsv(std::string_view csv) {
    const std::vector<CsvRecord> records = ReadCsvRecords(csv);
    if (records.empty())
        throw Failure(ProblemKind::InvalidInput,
                      std::string("CSV 是空的：第 1 行应为表头 “") + kHeader + "”");
    const std::size_t columns = CheckHeader(records.front());

    CommandTable table;
    for (std::size_t k = 1; k < records.size(); ++k) {
        const CsvRecord &r = records[k];
        // Every data row must have exactly as many fields as the header.
        if (r.fields.size() != columns)
            Fail(r.line, "有 " + std::to_string(r.fields.size()) + " 列，表头有 " +
                             std::to_string(columns) + " 列");
        CommandFields fields;
        fields.name = r.fields[kNameCol];
        if (fields.name.find_first_of("\r\n") != std::string::npos)
            FailAt(r.line, kNameCol, "名称中不能有换行");
        // Control characters would reach the file and the module's display unseen.
        for (const char c : fields.name)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
                FailAt(r.line, kNameCol,
                       "名称中有控制字符（代码 " + std::to_string(static_cast<int>(c)) +
                           "），只能有可见字符、空格和制表符");
        fields.slaveAddress = r.fields[kSlaveCol];
        // The slave address is only checked as a number; the text is kept as written, e.g. "007".
        NumberAt(r, kSlaveCol);
        const std::string &reg = r.fields[kRegisterCol];
        // Widened to 64 bits so first + i cannot overflow: register 2147483647 with length 2 gives
        // "2147483647" and "2147483648".
        const std::int64_t first = NumberAt(r, kRegisterCol);
        fields.regType = r.fields[kTypeCol];
        if (fields.regType.empty())
            fields.regType = kTypeReadOnly;
        else if (fields.regType != kTypeReadOnly && fields.regType != kTypeReadWrite &&
                 fields.regType != kTypeFileDefault)
            FailAt(r.line, kTypeCol,
                   "类型 “" + fields.regType + "” 无效，只能是 “只读”、“读写” 或留空（只读）");

        // An empty length cell in a six-column file acts as no length.
        if (columns == 6 && !r.fields[kLengthCol].empty()) {
            const std::int32_t length = NumberAt(r, kLengthCol);
            if (length < 1)
                FailAt(r.line, kLengthCol, "连续长度至少为 1");
            // The table never exceeds 101 rows here, so the subtraction cannot wrap; with 100
            // rows, a length of 2 exceeds the remaining 1 and fails.
            if (static_cast<std::size_t>(length) > kMaxFileRows - table.size())
                Fail(r.line, "指令表超过 101 行，文件最多只能保存 101 行");
            for (std::int32_t i = 0; i < length; ++i)
                Command_Append_Record(table, fields, std::to_string(first + i));
        } else {
            if (table.size() >= kMaxFileRows)
                Fail(r.line, "指令表超过 101 行，文件最多只能保存 101 行");
            Command_Append_Record(table, fields, reg);
        }
    }
    // A header with no data rows is refused.
    if (table.empty())
        throw Failure(ProblemKind::InvalidInput, "CSV 中没有指令行（表头之后至少要有一行）");
    return table;
}

} // namespace tolvane
