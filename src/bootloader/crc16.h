#pragma once
// CRC-16/MODBUS, the checksum that protects every bootloader frame.
#include <cstddef>
#include <cstdint>

namespace tolvane::iap {

// Polynomial 0x8005 reflected (0xA001), initial value 0xFFFF, reflected in and out, no final
// XOR. Check value: 0x4B37 for the nine ASCII digits "123456789". Frames carry it low byte
// first in their last two bytes.
std::uint16_t Crc16Modbus(const std::uint8_t *data, std::size_t size);

} // namespace tolvane::iap
