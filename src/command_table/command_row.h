#pragma once
// One polling command of a serial port's command table. Every field is text, kept exactly as
// typed, read from a file or built from a datagram; it becomes a number only where an
// operation needs one (ordering, sending).
#include <string>
#include <vector>

namespace tolvane {

inline constexpr const char *kTypeReadOnly = "只读";
inline constexpr const char *kTypeReadWrite = "读写";

struct CommandRow {
    std::string order;        // "指令编号", file key Cmd_Order
    std::string name;         // "名称", Reg_Name
    std::string slaveAddress; // "从站地址", Slave_Address
    std::string regAddress;   // "寄存器地址", Reg_Address
    std::string regType;      // "寄存器类型", Reg_Type

    bool operator==(const CommandRow &) const = default;
};

using CommandTable = std::vector<CommandRow>;

} // namespace tolvane
