#pragma once
// Collects the chunks a serial port delivers, turning the event loop until `count` arrived or
// `limitMs` passed (a safety net only).
#include <QByteArray>
#include <QEventLoop>
#include <QTimer>
#include <vector>

#include "platform/serial_port.h"

namespace tolvane::testing {

inline std::vector<QByteArray> CollectChunks(SerialPort &port, std::size_t count,
                                             int limitMs = 3000) {
    std::vector<QByteArray> chunks;
    QEventLoop loop;
    const auto c =
        QObject::connect(&port, &SerialPort::chunkReceived, &loop, [&](const QByteArray &chunk) {
            chunks.push_back(chunk);
            if (chunks.size() >= count)
                loop.quit();
        });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(c);
    return chunks;
}

} // namespace tolvane::testing
