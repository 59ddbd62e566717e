#pragma once
// Command-table files as the tool saves them (a section per row, five keys each), for tests
// that need a table of some size with varied rows.
#include <QByteArray>
#include <QString>

namespace tolvane::testing {

// Row i: order number i * orderStep, slave 1 + i % slaves, register firstRegister +
// registerStep * i, 读写 where readWrite(i) says so and 只读 otherwise, named "r<i>" or unnamed.
struct TableRows {
    int rows = 0;
    int orderStep = 1;
    int slaves = 3;
    int firstRegister = 4000;
    int registerStep = 7;
    bool named = true;
    bool (*readWrite)(int row) = [](int row) { return row % 2 != 0; };
};

inline QByteArray CommandTableFile(const TableRows &t) {
    QByteArray text;
    for (int i = 0; i < t.rows; ++i)
        text += QStringLiteral("[%1]\nCmd_Order=%2\nReg_Name=%3\nSlave_Address=%4\nReg_Address=%5\n"
                               "Reg_Type=%6\n")
                    .arg(i)
                    .arg(i * t.orderStep)
                    .arg(t.named ? QStringLiteral("r%1").arg(i) : QString())
                    .arg(1 + i % t.slaves)
                    .arg(t.firstRegister + t.registerStep * i)
                    .arg(t.readWrite(i) ? QStringLiteral("读写") : QStringLiteral("只读"))
                    .toUtf8();
    return text;
}

} // namespace tolvane::testing
