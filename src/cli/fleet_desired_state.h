#pragma once
// Whether a module already holds what a plan row would give it: fleet applies desired state and
// sends a block or a table only where the module's differs. Plain rules, no sockets here.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command_table/command_row.h"
#include "protocol/module_params.h"

namespace tolvane::cli {

// True when the module's block (its search answer) already is the block a write would send.
// Byte for byte, but for the configuration socket's RemoteIp: a module answers a search with the
// searcher's own address there (where the tool binds to reach it), while a write always puts
// the fixed 255.255.255.255 there, so those four bytes say nothing about what the module holds.
bool ModuleHoldsBlock(const ModuleParams &module, const ModuleParams &toWrite);

// How many rows of a port to read to learn whether the module holds `table`: the table's length
// when the module's command count equals it; none when the count already differs, so the table
// is sent without a read.
std::optional<int> RowsToCompare(std::uint8_t moduleCount, const CommandTable &table);

// The module's command count of serial port 1 or 2, as its block states it.
std::uint8_t CommandCountOf(const ModuleParams &block, int port);

// How the rows read from a port differ from the table a plan would upload there, as a reviewer
// reads them ("行数: N → M", "第 i 行: module → plan"); empty when the module holds the table.
// Both sides are taken as the module keeps them: position, slave address, register address and
// type as the upload frame carries them (low bits; "读写" or any other text, read-only). The
// module keeps no names, and a row's place is its order number, so neither is compared.
std::vector<std::string> TableDifferencesOnModule(const CommandTable &read,
                                                  const CommandTable &planned, int port);

} // namespace tolvane::cli
