#include "cli/fleet_desired_state.h"

#include <algorithm>

#include "command_table/table_diff.h"
#include "command_table/table_transfer.h"

namespace tolvane::cli {

namespace {

// A row as a module that stored it at `position` reads it back: the upload frame's bytes in a
// read reply, so low bits and type texts become what the module would hold.
CommandRow AsReadBack(const CommandRow &row, std::size_t position, int port) {
    const std::uint8_t selector = PortSelectorOf(port);
    const Bytes frame = UploadFrame(row, selector);
    const Bytes reply{0x55,     0xAA,     static_cast<std::uint8_t>(position),
                      frame[3], frame[4], frame[5],
                      frame[6], frame[7], 0x00,
                      selector, 0x0D,     0x0A};
    return *RowFromDownloadReply(reply);
}

// Order and name carry nothing the module keeps: the place of a row is its position.
CommandRow Placed(CommandRow row, std::size_t position) {
    row.order = std::to_string(position);
    row.name.clear();
    return row;
}

} // namespace

bool ModuleHoldsBlock(const ModuleParams &module, const ModuleParams &toWrite) {
    ModuleParams answered = module;
    if (const auto layout = LayoutForVersion(module.version())) {
        const std::size_t remoteIp =
            offs::socket(PlacesOf(*layout).configSocket) + offs::SockRemoteIp;
        answered.setIp(remoteIp, toWrite.ip(remoteIp));
    }
    return answered == toWrite;
}

std::optional<int> RowsToCompare(std::uint8_t moduleCount, const CommandTable &table) {
    if (table.size() != moduleCount)
        return std::nullopt;
    return static_cast<int>(table.size());
}

std::uint8_t CommandCountOf(const ModuleParams &block, int port) {
    return block.u8(offs::s7(port) + offs::S7CmdCount);
}

std::vector<std::string> TableDifferencesOnModule(const CommandTable &read,
                                                  const CommandTable &planned, int port) {
    CommandTable held, wanted;
    for (std::size_t i = 0; i < read.size(); ++i)
        held.push_back(Placed(read[i], i));
    for (std::size_t i = 0; i < planned.size(); ++i)
        wanted.push_back(Placed(AsReadBack(planned[i], i, port), i));
    return TableDifferences(held, wanted);
}

} // namespace tolvane::cli
