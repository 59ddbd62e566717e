#include "bootloader/crc16.h"

namespace tolvane::iap {

std::uint16_t Crc16Modbus(const std::uint8_t *data, std::size_t size) {
    // Bit by bit: frames are at most about 1 KB, so a table buys nothing here.
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            const bool carry = (crc & 1U) != 0;
            crc = static_cast<std::uint16_t>(crc >> 1);
            if (carry)
                crc ^= 0xA001;
        }
    }
    return crc;
}

} // namespace tolvane::iap
