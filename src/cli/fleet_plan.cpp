/*
 * Turns a fleet plan CSV into FleetRow values and checks it before anything is sent. ReadFleetPlan
 * checks the header and every cell, including the parameter names and values in the set column.
 * ApplyMacMap rewrites MAC targets from --map pairs. CheckPlanFiles loads and checks the parameter
 * and table files each row names, and fills each row's tableRows. MatchPlan pairs each row with at
 * most one module from a search answer. Every fault throws a Failure of kind InvalidInput, naming
 * the plan line, and where it can, the column.
 */
#include "cli/fleet_plan.h"

#include <algorithm>
#include <map>
#include <set>

#include "cli/table_to_upload.h"
#include "cli/unfit_report.h"
#include "command_table/command_csv.h"
#include "protocol/ipv4_text.h"
#include "protocol/mac_text.h"
#include "protocol/module_params.h"
#include "protocol/quote.h"
#include "protocol/trim.h"
#include "command_table/table_transfer.h"
#include "paramfile/input_file_check.h"
#include "settings/parameter_view.h"
#include "settings/settings_fields.h"

namespace tolvane::cli {

namespace {

// The header names a plan may use, compared after trimming and lowercasing.
enum class Column { Mac, Ip, Params, Set, Table1, Table2, Reboot };
const std::map<std::string, Column> kColumns = {
    {"mac", Column::Mac},      {"ip", Column::Ip},         {"params", Column::Params},
    {"set", Column::Set},      {"table1", Column::Table1}, {"table2", Column::Table2},
    {"reboot", Column::Reboot}};

// A plan's cells and pairs lose spaces and tabs at their ends, nothing else.
std::string TrimCell(std::string_view s) {
    return std::string(Trim(s, blanks::kSpaceTab));
}

// Only ASCII A–Z are lowered and all other bytes stay as they are, so "MAC" and "Yes" match but
// letters outside ASCII are left unchanged.
std::string Lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Where a plan's fault is: line, column number and name.
struct Place {
    std::size_t line;
    std::size_t column; // from 0
    std::string name;
};

// The column is stored from 0 and reported from 1, so the first column appears as "第 1 列".
[[noreturn]] void Fail(const Place &at, const std::string &what) {
    throw Failure(ProblemKind::InvalidInput, "计划第 " + std::to_string(at.line) + " 行，第 " +
                                                 std::to_string(at.column + 1) + " 列（" + at.name +
                                                 "）：" + what);
}

// A plan's cell is typed by a person: plain dotted decimal, no socket-layer prefix.
constexpr Ipv4TextRules kPlanIpRules{.mappedPrefix = false};

// An empty name stays empty, meaning no file. A name that starts with '/', or any name when there
// is no folder, is returned as given. Otherwise the folder is put in front, so "a.ini" with the
// folder "plans" becomes "plans/a.ini".
std::string Resolve(const std::string &name, const std::string &folder) {
    if (name.empty() || name.front() == '/' || folder.empty())
        return name;
    return folder + "/" + name;
}

// NAME=VALUE pairs separated by ";", each field known and its value one the field takes.
std::vector<std::pair<std::string, std::string>> ParseSets(const std::string &text,
                                                           const Place &at) {
    std::vector<std::pair<std::string, std::string>> sets;
    // A scratch settings object, cleared first, lets SetFieldFromText reject a bad value now
    // rather than at write time. What it ends up holding is thrown away.
    SettingsFields probe;
    ClearParameterView(probe);
    std::size_t start = 0;
    // Using "<=" lets the last piece after the final ';' be read. For example, "A=1;;B=2" splits
    // into "A=1", "", "B=2", and the empty piece is skipped; an empty cell gives no pairs.
    while (start <= text.size()) {
        auto end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string pair = TrimCell(std::string_view(text).substr(start, end - start));
        start = end + 1;
        if (pair.empty())
            continue;
        const auto eq = pair.find('=');
        // A piece with no '=', or with a name FindField does not know, fails with the usage hint.
        const FieldInfo *field =
            eq == std::string::npos ? nullptr : FindField(TrimCell(pair.substr(0, eq)));
        if (!field)
            Fail(at, QuoteValue(pair) + " 应为 名称=值，名称是参数字段，如 edtModule_IP");
        // Only the ends of the whole pair were trimmed, so "A = 1" keeps " 1" as its value.
        const std::string value = pair.substr(eq + 1);
        try {
            SetFieldFromText(probe, *field, value);
        } catch (const Failure &e) {
            // A value the field rejects is reported again with the plan's line and column.
            Fail(at, e.what());
        }
        // The name kept is the field's own name from FindField, not the text as typed.
        sets.emplace_back(field->name, value);
    }
    return sets;
}

} // namespace

// Works in two passes. First every mapping is parsed: each old MAC may appear only once, and some
// plan row must name it. Then the rows are rewritten, and two rows that now target the same MAC
// are refused. Each MAC is looked up only once, so "A=B" with "B=C" sends A to B, not on to C.
void ApplyMacMap(std::vector<FleetRow> &rows, const std::vector<std::string> &mappings) {
    std::map<MacBytes, MacBytes> map;
    for (const std::string &mapping : mappings) {
        const auto fail = [&](const std::string &what) {
            throw Failure(ProblemKind::InvalidInput, "--map " + QuoteValue(mapping) + "：" + what);
        };
        const auto eq = mapping.find('=');
        const auto from =
            eq == std::string::npos ? std::nullopt : ParseMacText(TrimCell(mapping.substr(0, eq)));
        const auto to =
            eq == std::string::npos ? std::nullopt : ParseMacText(TrimCell(mapping.substr(eq + 1)));
        if (!from || !to)
            fail("应为 旧MAC=新MAC，如 00-00-00-22-36-78=00-00-00-22-36-99");
        if (!map.emplace(*from, *to).second)
            fail("旧 MAC " + MacToText(*from) + " 已经映射过一次");
        const bool named = std::any_of(rows.begin(), rows.end(),
                                       [&](const FleetRow &r) { return r.mac == *from; });
        // Picks the message: if the plan has no rows or targets by MAC, the old MAC is simply
        // absent; otherwise the plan targets by ip, where --map does not apply.
        if (!named)
            fail(rows.empty() || rows.front().mac
                     ? "计划中没有 MAC 为 " + MacToText(*from) + " 的行"
                     : "计划按 ip 列找模块，--map 只用于 mac 列");
    }
    std::map<MacBytes, std::size_t> lineOf;
    for (FleetRow &row : rows) {
        if (!row.mac)
            continue;
        if (const auto it = map.find(*row.mac); it != map.end())
            row.mac = it->second;
        // For example, rows 2 and 3 target A and B, and --map A=B turns row 2 into B, so it now
        // collides with row 3.
        const auto [seen, added] = lineOf.emplace(*row.mac, row.line);
        if (!added)
            throw Failure(ProblemKind::InvalidInput,
                          "--map 之后，模块 " + MacToText(*row.mac) + " 同时是计划第 " +
                              std::to_string(seen->second) + " 行和第 " + std::to_string(row.line) +
                              " 行的目标，一个模块只能有一行");
    }
}

std::string FleetRow::target() const {
    return mac ? MacToText(*mac) : IpToText(ip.value_or(Ipv4Bytes{}));
}

std::vector<FleetRow> ReadFleetPlan(std::string_view csv, const std::string &folder) {
    std::vector<CsvRecord> records;
    try {
        // CSV syntax errors get the "计划：" prefix so they read as faults in the plan.
        records = ReadCsvRecords(csv);
    } catch (const Failure &e) {
        throw Failure(ProblemKind::InvalidInput, std::string("计划：") + e.what());
    }
    if (records.empty())
        throw Failure(ProblemKind::InvalidInput,
                      "计划是空的：第 1 行应为表头，如 “mac,params,set,table1,table2,reboot”");
    const CsvRecord &header = records.front();
    std::vector<Column> columns;
    std::vector<std::string> names;
    for (std::size_t c = 0; c < header.fields.size(); ++c) {
        // The Place for a header fault keeps the header text as typed, but the name kept for later
        // messages is the trimmed, lowercased one.
        const std::string name = Lower(TrimCell(header.fields[c]));
        const auto known = kColumns.find(name);
        const Place at{header.line, c, header.fields[c]};
        if (known == kColumns.end())
            Fail(at, "不认识的列，只能是 mac、ip、params、set、table1、table2、reboot");
        if (std::find(columns.begin(), columns.end(), known->second) != columns.end())
            Fail(at, "这一列出现了两次");
        columns.push_back(known->second);
        names.push_back(name);
    }
    const bool byMac = std::find(columns.begin(), columns.end(), Column::Mac) != columns.end();
    const bool byIp = std::find(columns.begin(), columns.end(), Column::Ip) != columns.end();
    // Exactly one of mac and ip must be present: having both or neither fails.
    if (byMac == byIp)
        throw Failure(
            ProblemKind::InvalidInput,
            "计划第 " + std::to_string(header.line) +
                " 行：表头要有 mac 或 ip 列之一（按 MAC 或按当前地址找模块），且只能有一个");
    if (records.size() == 1)
        throw Failure(ProblemKind::InvalidInput, "计划中没有模块：表头之后至少要有一行");

    std::vector<FleetRow> rows;
    std::map<std::string, std::size_t> lineOfTarget;
    for (std::size_t k = 1; k < records.size(); ++k) {
        const CsvRecord &r = records[k];
        // Every data row must have as many fields as the header; short or long rows are not
        // padded.
        if (r.fields.size() != columns.size())
            throw Failure(ProblemKind::InvalidInput,
                          "计划第 " + std::to_string(r.line) + " 行：有 " +
                              std::to_string(r.fields.size()) + " 列，表头有 " +
                              std::to_string(columns.size()) + " 列");
        FleetRow row;
        row.line = r.line;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const Place at{r.line, c, names[c]};
            const std::string value = TrimCell(r.fields[c]);
            switch (columns[c]) {
            case Column::Mac:
                row.mac = ParseMacText(value);
                if (!row.mac)
                    Fail(at, QuoteValue(value) +
                                 " 不是 MAC 地址，应为六组十六进制数，如 00-00-00-22-36-78");
                break;
            case Column::Ip:
                row.ip = ParseDottedIpv4(value, kPlanIpRules);
                if (!row.ip)
                    Fail(at, QuoteValue(value) + " 不是有效的IPv4地址，应为四段 0–255 的数字");
                break;
            case Column::Params:
                row.params = Resolve(value, folder);
                break;
            case Column::Set:
                // The raw field is passed here because ParseSets trims each pair itself.
                row.sets = ParseSets(r.fields[c], at);
                break;
            case Column::Table1:
            case Column::Table2:
                // table1 fills slot 0 and table2 fills slot 1; the same index is used in
                // CheckPlanFiles.
                row.tables[columns[c] == Column::Table1 ? 0 : 1] = Resolve(value, folder);
                break;
            case Column::Reboot: {
                const std::string word = Lower(value);
                if (word != "yes" && word != "no" && !word.empty())
                    Fail(at, QuoteValue(value) + " 无效，只能是 yes 或 no（空着即 no）");
                // Any casing of "yes" turns reboot on; "no" or an empty cell leaves it off.
                row.reboot = word == "yes";
                break;
            }
            }
        }
        // Duplicates are found by the target's text, and the fault points at the mac or ip column,
        // whichever the plan uses.
        const auto [seen, added] = lineOfTarget.emplace(row.target(), row.line);
        if (!added) {
            const std::size_t column = static_cast<std::size_t>(
                std::find(columns.begin(), columns.end(), byMac ? Column::Mac : Column::Ip) -
                columns.begin());
            Fail({r.line, column, names[column]}, "模块 " + row.target() + " 已在第 " +
                                                      std::to_string(seen->second) +
                                                      " 行，一个模块只能有一行");
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Checks the rows in order and stops at the first fault, so rows checked before it already have
// their tableRows filled.
void CheckPlanFiles(std::vector<FleetRow> &rows, bool allowDefaults, bool wrap) {
    for (FleetRow &row : rows) {
        const auto fail = [&](const char *column, const std::string &what) {
            throw Failure(ProblemKind::InvalidInput,
                          "计划第 " + std::to_string(row.line) + " 行，列 " + column + "：" + what);
        };
        if (!row.params.empty()) {
            if (const auto problem = ParameterFileProblem(row.params))
                fail("params", problem->text);
            const std::vector<std::string> missing = MissingParameterSections(row.params);
            // Missing sections are refused only without allowDefaults; the file's own problems are
            // refused either way.
            if (!missing.empty() && !allowDefaults) {
                std::string names;
                for (const std::string &section : missing)
                    names += (names.empty() ? "[" : "、[") + section + "]";
                fail("params", "参数文件 " + QuoteValue(row.params) + " 缺少 " + names +
                                   " 节：写入会把这些字段设为默认值。确实要这样做请加 "
                                   "--allow-defaults。");
            }
        }
        for (std::size_t p = 0; p < 2; ++p) {
            if (row.tables[p].empty())
                continue;
            const char *column = p == 0 ? "table1" : "table2";
            CommandTable &table = row.tableRows[p];
            if (const auto problem = ReadTableToUpload(row.tables[p], table))
                fail(column, problem->text);
            // A module may file rows by their order number: gaps would leave empty rows.
            if (const auto out = FindOrderOutOfSequence(table))
                fail(column, out->text + "请先在窗口中打开并“保存”（重新编号）该文件。");
            // A slave address above 255 or a register address above 65535 would reach another
            // slave or register.
            const std::vector<UnfitCell> unfit = UnfitCells(table);
            // Unfit cells are refused unless wrap is set; with wrap they pass unchanged here.
            if (!unfit.empty() && !wrap)
                fail(column, UnfitRefusal(Named(unfit)));
        }
    }
}

// A row with no answering module gets nullopt, and that is not an error here. Any row that did
// match must pass four checks, or the whole match fails.
std::vector<std::optional<std::size_t>> MatchPlan(const std::vector<FleetRow> &rows,
                                                  const std::vector<FoundModule> &found) {
    std::vector<std::optional<std::size_t>> match(rows.size());
    std::map<MacBytes, std::size_t> rowOfModule;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const FleetRow &row = rows[i];
        const std::string where =
            "计划第 " + std::to_string(row.line) + " 行（" + row.target() + "）：";
        std::set<Ipv4Bytes> ips;
        for (std::size_t k = 0; k < found.size(); ++k) {
            // Each row from ReadFleetPlan has exactly one of mac and ip, so the row is matched by
            // whichever one it has.
            const bool hit = row.mac ? found[k].mac == *row.mac : found[k].ip == *row.ip;
            if (!hit)
                continue;
            ips.insert(found[k].ip);
            // The first matching answer is kept; ips still gathers the addresses of every matching
            // answer.
            if (!match[i])
                match[i] = k;
        }
        if (!match[i])
            continue;
        // Only a MAC row can gather more than one address, since an IP row matches a single
        // address.
        if (ips.size() > 1) {
            std::string list;
            for (const Ipv4Bytes &ip : ips)
                list += (list.empty() ? "" : "、") + IpToText(ip);
            throw Failure(ProblemKind::InvalidInput,
                          where + "这个 MAC 在多个地址应答：" + list + "，不知道该发往哪个");
        }
        // Checks the chosen address: if the list MacsClaiming returns for it holds more than one
        // MAC, the row is refused.
        const auto macs = MacsClaiming(found, found[*match[i]].ip);
        if (macs.size() > 1) {
            std::string list;
            for (const MacBytes &mac : macs)
                list += (list.empty() ? "" : "、") + MacToText(mac);
            throw Failure(ProblemKind::InvalidInput,
                          where + "有 " + std::to_string(macs.size()) +
                              " 个 MAC 不同的模块应答了地址 " + IpToText(found[*match[i]].ip) +
                              "：" + list + "。命令可能到达别的模块，没有发送任何数据");
        }
        // This catches two rows that reach the same module by different routes, for example two ip
        // rows naming two addresses that the same MAC answered.
        const auto [other, added] = rowOfModule.emplace(found[*match[i]].mac, i);
        if (!added)
            throw Failure(ProblemKind::InvalidInput, where + "与第 " +
                                                         std::to_string(rows[other->second].line) +
                                                         " 行是同一个模块");
        const std::uint16_t version = found[*match[i]].version;
        // A table2 is refused when HasSecondPort says the module's version has no second port.
        if (!row.tables[1].empty() && !HasSecondPort(version))
            throw Failure(ProblemKind::InvalidInput,
                          where + "这个模块（V" + std::to_string(version) +
                              "）只有端口1，不能上传 table2。请删去这一行的 table2，"
                              "没有发送任何数据");
    }
    return match;
}

} // namespace tolvane::cli
