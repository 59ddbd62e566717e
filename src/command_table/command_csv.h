#pragma once
// Command tables as CSV (RFC 4180), for register maps kept in spreadsheets. Columns:
// order,name,slave,register,type and, when importing, an optional sixth column length.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "command_table/command_row.h"
#include "problem/problem.h"

namespace tolvane {

// One record of a CSV and the line it starts on, counted from 1.
struct CsvRecord {
    std::size_t line;
    std::vector<std::string> fields;
};

// The RFC 4180 records of a UTF-8 text (a byte-order mark accepted; CRLF or LF line ends),
// blank lines skipped, the formula apostrophe (see below) removed from each field. Throws
// a Failure (InvalidInput) naming the line.
std::vector<CsvRecord> ReadCsvRecords(std::string_view csv);

// A field as the export writes it: behind an apostrophe where a spreadsheet would run it as a
// formula, and quoted where it holds a comma, a quote or a line break.
std::string CsvField(const std::string &text);

// Header line, then one line per row with the texts as held (no renumbering). UTF-8 without
// a byte-order mark, CRLF line ends, a field quoted when it holds a comma, a quote or a line
// break.
std::string CommandTableToCsv(const CommandTable &table);

// Rows from a CSV of the export's columns. The header line is required; a UTF-8 byte-order
// mark is accepted; blank lines are skipped. The order column is ignored (rows are numbered by
// position). The slave and register addresses must be whole decimal numbers; an empty type
// becomes "只读", and "只读", "读写" and "0" (what a file gives for a missing type) are kept.
// Without a length, the register address is kept as written; a length N (a whole number, at
// least 1) gives N rows with register addresses A, A + 1, …, A + N - 1 in plain decimal, as
// the editor's continuous length does. A name holding a line break, no rows at all, or more
// than 101 rows (what a file holds) is refused, and so is a name with a control character
// (tab excepted). One leading apostrophe before =, +, - or @ (after any further apostrophes) is
// removed, so an exported table comes back exactly. Throws a Failure (InvalidInput).
CommandTable CommandTableFromCsv(std::string_view csv);

} // namespace tolvane
