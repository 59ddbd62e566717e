#pragma once
// Configuration datagrams exchanged with modules, and how received ones are told apart.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvane {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kModulePort = 1501;
constexpr std::uint16_t kToolPort = 10006;
constexpr const char *kBroadcastAddress = "255.255.255.255";
constexpr const char *kStartupBindAddress = "127.0.0.1";

Bytes SearchRequest();
Bytes RebootRequest();
Bytes FactoryResetRequest();
Bytes ReceiveSuccessReply();

enum class DatagramKind {
    SearchReply,     // 210 bytes: a module's block
    RebootAck,       // 14 bytes, 55 at 0 and 45 at 7
    ReceiveSuccess,  // exactly 55 AA 80 04 03 0D 0A
    CommandTableRow, // 12 bytes while a table download runs
    UploadAnswer,    // 13 bytes while a table upload runs
    Ignored,
};

struct TransferState {
    bool downloadRunning = false; // a command table download (module -> tool) is under way
    bool uploadRunning = false;   // a command table upload (tool -> module) is under way
};

DatagramKind ClassifyDatagram(const std::uint8_t *data, std::size_t size, TransferState state);
inline DatagramKind ClassifyDatagram(const Bytes &b, TransferState state) {
    return ClassifyDatagram(b.data(), b.size(), state);
}

bool IsSearchRequest(const std::uint8_t *data, std::size_t size);
bool IsRebootRequest(const std::uint8_t *data, std::size_t size);
bool IsFactoryResetRequest(const std::uint8_t *data, std::size_t size);

} // namespace tolvane
