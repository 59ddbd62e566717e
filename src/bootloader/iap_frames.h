#pragma once
// Frames of the serial bootloader protocol (in-application programming), both directions.
//
// Every frame starts with 0D 0A and ends with the CRC-16/MODBUS of all bytes before it, low
// byte first. Byte 2 is the command (01 write, 02 read, 04 reboot, 05 reset). Multi-byte fields
// are little-endian, except the block number in the block acknowledgement (big-endian).
//
// The tool sends: write-mode and read-mode requests, reboot and reset commands, block frames
// and block requests. The bootloader answers: write-mode and read-mode acknowledgements, block
// acknowledgements and block replies. Builders and recognisers for both sides live here, so the
// tool and the simulated bootloader speak from one definition.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tolvane::iap {

using Bytes = std::vector<std::uint8_t>;

// ---- Integrity ---------------------------------------------------------------------------

// Appends the CRC of everything in `frame` so far, low byte first.
void AppendCrc(Bytes &frame);

// True when the last two bytes hold the CRC of the bytes before them (high byte last). Fewer
// than two bytes hold no CRC and are never valid.
bool HasValidCrc(const std::uint8_t *data, std::size_t size);
inline bool HasValidCrc(const Bytes &b) {
    return HasValidCrc(b.data(), b.size());
}

// ---- Frames the tool sends ----------------------------------------------------------------

// What a write-mode or read-mode request announces.
struct ModeRequest {
    std::uint32_t startAddress = 0;
    std::uint16_t blockSize = 0;
    std::uint32_t blockCount = 0;
};

// Write-mode request, 16 bytes:
//   0D 0A 01 08 | start address (4, LE) | block size (2, LE) | block count (4, LE) | CRC (2)
Bytes WriteModeRequest(const ModeRequest &request);

// Read-mode request, 16 bytes: as the write-mode request with command 02.
//   0D 0A 02 08 | start address (4, LE) | block size (2, LE) | block count (4, LE) | CRC (2)
Bytes ReadModeRequest(const ModeRequest &request);

// Reboot command, fixed: 0D 0A 04 08, ten zero bytes, 64 69.
Bytes RebootCommand();

// Reset command, fixed: 0D 0A 05 08, ten zero bytes, 99 AA.
Bytes ResetCommand();

// Block frame, B + 9 bytes for a block of B bytes:
//   0D 0A 01 | B + 4 (2, LE) | block number (2, LE) | B data bytes | CRC (2)
// The length field counts what follows it: block number, data and CRC.
Bytes BlockFrame(std::uint16_t blockNumber, const std::uint8_t *blockData, std::uint16_t blockSize);

// Block request, 8 bytes: 0D 0A 02 02 | block number (2, LE) | CRC (2)
Bytes BlockRequest(std::uint16_t blockNumber);

// ---- Recognising the tool's frames (bootloader side) ------------------------------------

// The request's fields when `data` is a valid 16-byte write-mode (command 01) or read-mode
// (command 02) request with sub-code 08.
std::optional<ModeRequest> ParseWriteModeRequest(const std::uint8_t *data, std::size_t size);
std::optional<ModeRequest> ParseReadModeRequest(const std::uint8_t *data, std::size_t size);

bool IsRebootCommand(const std::uint8_t *data, std::size_t size);
bool IsResetCommand(const std::uint8_t *data, std::size_t size);

// A valid block frame: command 01 and a length field equal to size - 5.
struct BlockFrameView {
    std::uint16_t blockNumber = 0;
    const std::uint8_t *data = nullptr; // points into the parsed buffer
    std::uint16_t blockSize = 0;
};
std::optional<BlockFrameView> ParseBlockFrame(const std::uint8_t *data, std::size_t size);

// The block number of a valid 8-byte block request (0D 0A 02 02).
std::optional<std::uint16_t> ParseBlockRequest(const std::uint8_t *data, std::size_t size);

// ---- Replies the bootloader sends --------------------------------------------------------

// Write-mode acknowledgement, 6 bytes: 0D 0A 01 01 | CRC (2)
Bytes WriteModeAck();

// Read-mode acknowledgement, 6 bytes: 0D 0A 02 02 | CRC (2)
Bytes ReadModeAck();

// Block acknowledgement, 8 bytes: 0D 0A 01 04 | block number (2, BIG-endian) | CRC (2)
Bytes BlockAck(std::uint16_t blockNumber);

// Block reply, B + 8 bytes: six header bytes | B data bytes | CRC (2). The bootloader echoes
// the block request's first six bytes as the header (0D 0A 02 02 and the block number, LE).
Bytes BlockReply(const std::uint8_t header[6], const std::uint8_t *blockData,
                 std::uint16_t blockSize);

// ---- Recognising replies (tool side) ------------------------------------------------------
// Bytes 0 and 1 of a reply are never examined; every reply must carry a valid CRC.

// Exactly 6 bytes, bytes 2-3 = 01 01, valid CRC.
bool IsWriteModeAck(const std::uint8_t *data, std::size_t size);

// Exactly 6 bytes, bytes 2-3 = 02 02, valid CRC.
bool IsReadModeAck(const std::uint8_t *data, std::size_t size);

// The acknowledged block number (byte 4 * 256 + byte 5) of a valid chunk with bytes 2-3 =
// 01 04. Its length is not compared with anything (at least 6 bytes to hold the fields).
std::optional<std::uint16_t> BlockAckNumber(const std::uint8_t *data, std::size_t size);
// A block acknowledgement damaged on the line: its length and first four bytes, but a CRC that
// fails. Text from the bootloader never has these codes.
bool IsSpoiledBlockAck(const std::uint8_t *data, std::size_t size);

// Exactly blockSize + 8 bytes with a valid CRC; the header is not examined.
bool IsBlockReply(const std::uint8_t *data, std::size_t size, std::uint16_t blockSize);

// The block number a block reply's header echoes, when its first four bytes are those of a
// block request (0D 0A 02 02); nothing when the header holds something else.
std::optional<std::uint16_t> EchoedBlockNumber(const std::uint8_t *data, std::size_t size);

} // namespace tolvane::iap
