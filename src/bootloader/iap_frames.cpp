/*
 * Builds each frame as a byte vector: the CR LF start, the command and a sub-code, then
 * little-endian fields through PutLe16 and PutLe32, and AppendCrc last because it covers
 * everything already pushed. The recognisers check length, start bytes, codes and CRC before
 * reading fields back with GetLe16 and GetLe32. Mode requests and the fixed control commands share
 * one 16-byte layout through ModeFrame and ControlCommand. Control commands are recognised by
 * rebuilding the expected frame and comparing every byte.
 */
#include "bootloader/iap_frames.h"

#include "bootloader/crc16.h"

#include <algorithm>

namespace tolvane::iap {

namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kWrite = 0x01;
constexpr std::uint8_t kRead = 0x02;
constexpr std::uint8_t kReboot = 0x04;
constexpr std::uint8_t kReset = 0x05;
// Mode requests and both control commands carry this sub-code in byte 3; replies use other
// sub-codes.
constexpr std::uint8_t kModeSubCode = 0x08;
constexpr std::uint8_t kBlockRequestSubCode = 0x02;
constexpr std::uint8_t kBlockAckSubCode = 0x04;
// 4 header bytes, 4-byte start address, 2-byte block size, 4-byte block count and 2 CRC bytes.
constexpr std::size_t kModeRequestSize = 16;
constexpr std::size_t kModeAckSize = 6;
// 4 header bytes, 2-byte block number and 2 CRC bytes.
constexpr std::size_t kBlockRequestSize = 8;

// Low byte first: 0x1234 pushes 0x34 and then 0x12.
void PutLe16(Bytes &b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutLe32(Bytes &b, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
        b.push_back(static_cast<std::uint8_t>((v >> shift) & 0xFF));
}

std::uint16_t GetLe16(const std::uint8_t *p) {
    // p[1] is promoted to int before the shift, so the high byte is not lost before the cast.
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t GetLe32(const std::uint8_t *p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Looks only at the first two bytes; each caller checks the length it needs.
bool HasStart(const std::uint8_t *data, std::size_t size) {
    return size >= 2 && data[0] == kCr && data[1] == kLf;
}

Bytes ModeFrame(std::uint8_t command, const ModeRequest &r) {
    Bytes f{kCr, kLf, command, kModeSubCode};
    PutLe32(f, r.startAddress);
    PutLe16(f, r.blockSize);
    PutLe32(f, r.blockCount);
    AppendCrc(f);
    return f;
}

Bytes ControlCommand(std::uint8_t command) {
    // Fourteen bytes with zeros from index 4 onwards, so the CRC brings the command to 16 bytes,
    // the same length as a mode request.
    Bytes f(14, 0x00); // sized first: growing a short vector trips a GCC 12 false warning
    f[0] = kCr;
    f[1] = kLf;
    f[2] = command;
    f[3] = kModeSubCode;
    AppendCrc(f);
    return f;
}

std::optional<ModeRequest> ParseModeFrame(std::uint8_t command, const std::uint8_t *data,
                                          std::size_t size) {
    if (size != kModeRequestSize || !HasStart(data, size) || data[2] != command ||
        data[3] != kModeSubCode || !HasValidCrc(data, size))
        return std::nullopt;
    return ModeRequest{GetLe32(data + 4), GetLe16(data + 8), GetLe32(data + 10)};
}

bool IsControlCommand(std::uint8_t command, const std::uint8_t *data, std::size_t size) {
    // The whole expected frame is rebuilt, CRC included, so a wrong length, any differing byte or
    // a damaged CRC rejects the data.
    const Bytes expected = ControlCommand(command);
    return size == expected.size() && std::equal(expected.begin(), expected.end(), data);
}

} // namespace

void AppendCrc(Bytes &frame) {
    const std::uint16_t crc = Crc16Modbus(frame.data(), frame.size());
    PutLe16(frame, crc);
}

bool HasValidCrc(const std::uint8_t *data, std::size_t size) {
    if (size < 2)
        return false;
    // The low byte is at size-2 and the high byte at size-1, the order AppendCrc writes.
    const std::uint16_t received =
        static_cast<std::uint16_t>(data[size - 1] * 256 + data[size - 2]);
    return Crc16Modbus(data, size - 2) == received;
}

Bytes WriteModeRequest(const ModeRequest &request) {
    return ModeFrame(kWrite, request);
}

Bytes ReadModeRequest(const ModeRequest &request) {
    return ModeFrame(kRead, request);
}

Bytes RebootCommand() {
    return ControlCommand(kReboot);
}

Bytes ResetCommand() {
    return ControlCommand(kReset);
}

Bytes BlockFrame(std::uint16_t blockNumber, const std::uint8_t *blockData,
                 std::uint16_t blockSize) {
    Bytes f{kCr, kLf, kWrite};
    // B data bytes plus 3 header bytes, 2 length bytes, 2 block-number bytes and 2 CRC bytes.
    f.reserve(static_cast<std::size_t>(blockSize) + 9);
    // For B = 512 the length field is 516 and the finished frame is 521 bytes.
    PutLe16(f, static_cast<std::uint16_t>(blockSize + 4));
    PutLe16(f, blockNumber);
    f.insert(f.end(), blockData, blockData + blockSize);
    AppendCrc(f);
    return f;
}

Bytes BlockRequest(std::uint16_t blockNumber) {
    Bytes f{kCr, kLf, kRead, kBlockRequestSubCode};
    PutLe16(f, blockNumber);
    AppendCrc(f);
    return f;
}

std::optional<ModeRequest> ParseWriteModeRequest(const std::uint8_t *data, std::size_t size) {
    return ParseModeFrame(kWrite, data, size);
}

std::optional<ModeRequest> ParseReadModeRequest(const std::uint8_t *data, std::size_t size) {
    return ParseModeFrame(kRead, data, size);
}

bool IsRebootCommand(const std::uint8_t *data, std::size_t size) {
    return IsControlCommand(kReboot, data, size);
}

bool IsResetCommand(const std::uint8_t *data, std::size_t size) {
    return IsControlCommand(kReset, data, size);
}

std::optional<BlockFrameView> ParseBlockFrame(const std::uint8_t *data, std::size_t size) {
    // Nine bytes is a frame with an empty block; anything shorter cannot hold the header and the
    // CRC.
    if (size < 9 || !HasStart(data, size) || data[2] != kWrite || !HasValidCrc(data, size))
        return std::nullopt;
    // The length field must count what follows it: a 521-byte frame must carry 516.
    if (GetLe16(data + 3) != size - 5)
        return std::nullopt;
    // The view points into the caller's buffer and is usable only while that buffer lives; 521
    // bytes give a 512-byte block.
    return BlockFrameView{GetLe16(data + 5), data + 7, static_cast<std::uint16_t>(size - 9)};
}

std::optional<std::uint16_t> ParseBlockRequest(const std::uint8_t *data, std::size_t size) {
    if (size != kBlockRequestSize || !HasStart(data, size) || data[2] != kRead ||
        data[3] != kBlockRequestSubCode || !HasValidCrc(data, size))
        return std::nullopt;
    return GetLe16(data + 4);
}

Bytes WriteModeAck() {
    Bytes f{kCr, kLf, kWrite, 0x01};
    AppendCrc(f);
    return f;
}

Bytes ReadModeAck() {
    Bytes f{kCr, kLf, kRead, 0x02};
    AppendCrc(f);
    return f;
}

Bytes BlockAck(std::uint16_t blockNumber) {
    Bytes f{kCr, kLf, kWrite, kBlockAckSubCode};
    // Big-endian, unlike the other fields: block 0x0102 gives the bytes 01 02.
    f.push_back(static_cast<std::uint8_t>(blockNumber >> 8));
    f.push_back(static_cast<std::uint8_t>(blockNumber & 0xFF));
    AppendCrc(f);
    return f;
}

Bytes BlockReply(const std::uint8_t header[6], const std::uint8_t *blockData,
                 std::uint16_t blockSize) {
    Bytes f(header, header + 6);
    // Six header bytes, B data bytes and 2 CRC bytes.
    f.reserve(static_cast<std::size_t>(blockSize) + 8);
    f.insert(f.end(), blockData, blockData + blockSize);
    AppendCrc(f);
    return f;
}

bool IsWriteModeAck(const std::uint8_t *data, std::size_t size) {
    // The start bytes are not checked; only the length, the codes and the CRC are.
    return size == kModeAckSize && data[2] == kWrite && data[3] == 0x01 && HasValidCrc(data, size);
}

bool IsReadModeAck(const std::uint8_t *data, std::size_t size) {
    return size == kModeAckSize && data[2] == kRead && data[3] == 0x02 && HasValidCrc(data, size);
}

std::optional<std::uint16_t> BlockAckNumber(const std::uint8_t *data, std::size_t size) {
    if (size < 6 || data[2] != kWrite || data[3] != kBlockAckSubCode || !HasValidCrc(data, size))
        return std::nullopt;
    // Read back high byte first, matching BlockAck: 01 02 gives block 258.
    return static_cast<std::uint16_t>(data[4] * 256 + data[5]);
}

bool IsSpoiledBlockAck(const std::uint8_t *data, std::size_t size) {
    // Exactly a block acknowledgement's shape, with the start bytes checked, but with a CRC that
    // fails.
    return size == 8 && HasStart(data, size) && data[2] == kWrite && data[3] == kBlockAckSubCode &&
           !HasValidCrc(data, size);
}

bool IsBlockReply(const std::uint8_t *data, std::size_t size, std::uint16_t blockSize) {
    return size == static_cast<std::size_t>(blockSize) + 8 && HasValidCrc(data, size);
}

std::optional<std::uint16_t> EchoedBlockNumber(const std::uint8_t *data, std::size_t size) {
    // The CRC is not checked here; only the start bytes and the block-request codes are.
    if (size < 6 || !HasStart(data, size) || data[2] != kRead || data[3] != kBlockRequestSubCode)
        return std::nullopt;
    return GetLe16(data + 4);
}

} // namespace tolvane::iap
