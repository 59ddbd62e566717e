/*
 * Holds the fixed configuration datagrams as byte tables, hands out copies of them, recognises
 * incoming requests by exact comparison and sorts any received datagram into a kind. The builders
 * and the Is* tests use the same tables, so a request built here is recognised here.
 * ClassifyDatagram tests sizes before contents and accepts table rows and upload answers only
 * while the matching transfer runs.
 */
#include "datagrams.h"

#include <algorithm>

#include "module_params.h"

namespace tolvane {

namespace {
const Bytes kSearch{0x55, 0xAA, 0x01, 0x04, 0x03, 0x0D, 0x0A};
const Bytes kReboot{0x55, 0xAA, 0x80, 0x04, 0x00, 0x06, 0x52,
                    0x45, 0x42, 0x4F, 0x4F, 0x54, 0x0D, 0x0A};
const Bytes kFactoryReset{0x55, 0xAA, 0x80, 0x04, 0x00, 0x06, 0x52,
                          0x45, 0xFF, 0xFF, 0xFF, 0xFF, 0x0D, 0x0A};
const Bytes kReceiveSuccess{0x55, 0xAA, 0x80, 0x04, 0x03, 0x0D, 0x0A};

// True only for a non-null buffer of exactly the expected length with equal bytes, so a longer
// datagram that merely starts with the table does not match.
bool Equals(const std::uint8_t *data, std::size_t size, const Bytes &expected) {
    return data != nullptr && size == expected.size() &&
           std::equal(expected.begin(), expected.end(), data);
}
} // namespace

Bytes SearchRequest() {
    return kSearch;
}
Bytes RebootRequest() {
    return kReboot;
}
Bytes FactoryResetRequest() {
    return kFactoryReset;
}
Bytes ReceiveSuccessReply() {
    return kReceiveSuccess;
}

bool IsSearchRequest(const std::uint8_t *d, std::size_t n) {
    return Equals(d, n, kSearch);
}
bool IsRebootRequest(const std::uint8_t *d, std::size_t n) {
    return Equals(d, n, kReboot);
}
bool IsFactoryResetRequest(const std::uint8_t *d, std::size_t n) {
    return Equals(d, n, kFactoryReset);
}

// The tests run in order and the first match wins: any 210-byte datagram is a search reply
// whatever it holds, and a 14-byte one needs only two bytes to be a RebootAck, which kReboot and
// kFactoryReset both satisfy.
DatagramKind ClassifyDatagram(const std::uint8_t *data, std::size_t size, TransferState state) {
    if (data == nullptr)
        return DatagramKind::Ignored;
    if (size == kModuleParamsSize)
        return DatagramKind::SearchReply;
    if (size == 14 && data[0] == 0x55 && data[7] == 0x45)
        return DatagramKind::RebootAck;
    if (Equals(data, size, kReceiveSuccess))
        return DatagramKind::ReceiveSuccess;
    // A 12-byte datagram counts only during a download and a 13-byte one only during an upload;
    // with both flags false they fall through to Ignored.
    if (size == 12 && state.downloadRunning)
        return DatagramKind::CommandTableRow;
    if (size == 13 && state.uploadRunning)
        return DatagramKind::UploadAnswer;
    return DatagramKind::Ignored;
}

} // namespace tolvane
