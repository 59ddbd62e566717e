/*
 * Pins the CRC-16/Modbus routine to the standard check value, to empty input and to the two fixed
 * 14-byte commands.
 */
#include "bootloader/crc16.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using tolvane::iap::Crc16Modbus;

TEST(Crc16Modbus, CheckValueOfTheNineDigits) {
    const char *digits = "123456789";
    EXPECT_EQ(Crc16Modbus(reinterpret_cast<const std::uint8_t *>(digits), std::strlen(digits)),
              0x4B37);
}

TEST(Crc16Modbus, NothingLeavesTheInitialValue) {
    EXPECT_EQ(Crc16Modbus(nullptr, 0), 0xFFFF);
}

TEST(Crc16Modbus, FixedCommandsCarryTheirCrc) {
    const std::uint8_t reboot[14] = {0x0D, 0x0A, 0x04, 0x08};
    const std::uint8_t reset[14] = {0x0D, 0x0A, 0x05, 0x08};
    // Bytes four to thirteen stay zero, and each result goes out low byte first.
    EXPECT_EQ(Crc16Modbus(reboot, 14), 0x6964); // sent as 64 69
    EXPECT_EQ(Crc16Modbus(reset, 14), 0xAA99);  // sent as 99 AA
}

} // namespace
