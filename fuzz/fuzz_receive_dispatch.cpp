// The settings tab's receive path without widgets: each datagram is classified as the window
// classifies it; a search reply is stored and shown in the fields (and rebuilt into a write
// block, as the write button does), table rows and upload answers go to the running transfer.
//
// Input: one flags byte, then datagrams, each as [length][meta][length bytes].
//   flags bit 0: a download runs (count from flags bits 4-7), bit 1: an upload runs,
//         bit 2: fast pace.
//   meta  bit 0: the datagram comes from the selected module, bit 1: a timer tick before it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "protocol/datagrams.h"
#include "protocol/module_params.h"
#include "protocol/module_store.h"
#include "command_table/table_transfer.h"
#include "settings/parameter_view.h"
#include "settings/settings_fields.h"

using namespace tolvane;

namespace {

// A module list longer than this is emptied: the window's list grows, but never without end
// within one input.
constexpr std::size_t kMaxModules = 32;

const CommandTable kUploadTable = {
    {"0", "温度", "1", "100", "只读"},
    {"1", "speed", "2", "40001", "读写"},
    {"2", "", "247", "65535", "0"},
};

void ShowReply(ModuleStore &store, const ModuleParams &block) {
    if (store.size() >= kMaxModules)
        store.clear();
    const std::size_t index = store.add(block);
    (void)store.find(Ipv4Address{store.block(index).ip(offs::Ip)});

    SettingsFields fields;
    if (!ShowModuleParams(store.block(index), fields)) {
        (void)NoLayoutMessage(block.version());
        return;
    }
    ModuleParams written;
    try {
        written = BuildModuleParams(store.block(index), fields);
    } catch (const Failure &) {
        return;
    }
    // Writing back what is shown must not change what is shown: a write without edits must
    // not alter the module's settings. The write sets the configuration socket itself
    // (UDP_RemoteIP), and a hidden port 2 is not written.
    SettingsFields reshown;
    if (!ShowModuleParams(written, reshown))
        std::abort();
    for (const FieldInfo &field : SettingsFieldTable()) {
        if (field.name == "UDP_RemoteIP" || (field.port == 2 && !fields.port2Visible))
            continue;
        if (FieldDisplayText(fields, field) != FieldDisplayText(reshown, field))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint8_t flags = data[0];
    const Pace pace = (flags & 0x04) ? Pace::Fast : Pace::Exact;
    const std::string countText = std::to_string(flags >> 4);

    ModuleStore store;
    TableDownload download;
    TableUpload upload;
    CommandTable downloaded;
    if (flags & 0x01)
        download.start(1 + ((flags >> 3) & 1), countText, pace);
    if (flags & 0x02) {
        upload.start(1 + ((flags >> 3) & 1), pace);
        (void)upload.tick(kUploadTable);
    }

    fuzz::ForEachRecord(
        data, size, 1, [&](std::uint8_t meta, const std::uint8_t *datagram, std::size_t length) {
            if (meta & 0x02) {
                if (download.running())
                    (void)download.tick(countText);
                if (upload.running())
                    (void)upload.tick(kUploadTable);
            }
            const bool fromModule = meta & 0x01;
            const Bytes bytes(datagram, datagram + length);
            switch (ClassifyDatagram(datagram, length, {download.running(), upload.running()})) {
            case DatagramKind::SearchReply:
                ShowReply(store, *ModuleParams::fromBytes(datagram, length));
                break;
            case DatagramKind::CommandTableRow:
                if (const TransferStep step = download.onAnswer(bytes, fromModule); step.row)
                    downloaded.push_back(*step.row);
                break;
            case DatagramKind::UploadAnswer:
                (void)upload.onAnswer(bytes, fromModule, kUploadTable);
                break;
            case DatagramKind::RebootAck:
            case DatagramKind::ReceiveSuccess:
            case DatagramKind::Ignored:
                break;
            }
        });
    return 0;
}
