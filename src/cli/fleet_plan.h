#pragma once
// A fleet plan: one CSV row per module saying what it gets (parameter file, settings, command
// tables, reboot). Read and checked whole before anything is sent; no sockets here.
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command_table/command_row.h"
#include "protocol/mac_text.h"
#include "protocol/search_diagnosis.h"
#include "problem/problem.h"

namespace tolvane::cli {

struct FleetRow {
    std::size_t line = 0; // in the plan, counted from 1
    std::optional<MacBytes> mac;
    std::optional<Ipv4Bytes> ip; // when matched by the current address
    std::string params;          // path, relative names resolved; empty: none
    std::vector<std::pair<std::string, std::string>> sets; // NAME, VALUE in order
    std::array<std::string, 2> tables; // port 1 and port 2 table files; empty: none
    bool reboot = false;
    // Filled by CheckPlanFiles: the tables as they will be sent.
    std::array<CommandTable, 2> tableRows;

    // "00-00-00-22-36-78" or "192.168.0.7", as the row names its module.
    std::string target() const;
};

// Reads the plan's text. Relative file names are taken from `folder`. Checks the header
// (known columns, `mac` or `ip`), each value's form (MAC, IP, NAME=VALUE pairs of known
// fields with valid values, yes/no) and that no module is named twice. Throws a Failure
// (InvalidInput).
std::vector<FleetRow> ReadFleetPlan(std::string_view csv, const std::string &folder);

// Checks every file a row names and reads its tables. `allowDefaults`: a parameter file may
// lack sections; `wrap`: a table may hold values the module keeps by their low bits (UnfitCells),
// which the caller warns about. Throws a Failure (InvalidInput).
void CheckPlanFiles(std::vector<FleetRow> &rows, bool allowDefaults, bool wrap = false);

// --map OLD_MAC=NEW_MAC: the row of OLD_MAC goes to the module NEW_MAC instead (a spare in place
// of the module backed up). Each OLD must be a row's MAC, no module may be named twice after the
// mapping, and the plan must name its modules by MAC. Throws a Failure (InvalidInput) naming the
// mapping.
void ApplyMacMap(std::vector<FleetRow> &rows, const std::vector<std::string> &mappings);

// Which search answer each row stands for: its index in `found`, or none when no module
// answered for it. Throws a Failure (InvalidInput) when the answer is ambiguous (a MAC at two IPs,
// an IP claimed by different MACs), two rows name one module, or a row has a table2 for a module
// without a second port.
std::vector<std::optional<std::size_t>> MatchPlan(const std::vector<FleetRow> &rows,
                                                  const std::vector<FoundModule> &found);

} // namespace tolvane::cli
