#pragma once
// A process-wide recording of the serial traffic with a bootloader, for support: a text file,
// one line per frame written and per chunk received:
//
//   2026-12-16 19:30:00.123456 TX 115200 55 AA 01 ...
//
// (UTC time, TX to the bootloader or RX from it, the port's baud rate, the bytes in hex).
// Lines are appended with one write each, so several recorders in one process (each copy of
// the upgrade library has its own) can share a file.
//
// Off unless started; while off, recording costs one test of a pointer. Nothing here owns an
// object with a static destructor: the upgrade library that links it is unloaded at run time.
#include <QByteArray>
#include <QString>

#include "platform/trace_error.h"

namespace tolvane {

// The environment variable that names the window's trace file (the UDP capture); the upgrade
// library it loads reads it too, for the serial part.
constexpr char kTraceEnvironment[] = "TOLVANE_TRACE";

// The serial text file that goes with the capture file `traceFile`.
QString SerialTracePath(const QString &traceFile);

class SerialTrace {
  public:
    enum class Mode { Create, Append };
    // Create: empties the file and writes the line that explains the columns; Append: adds to
    // what is there. Throws a Failure (FileFailed) naming the file and the reason.
    static void Start(const QString &path, Mode mode);
    static void Stop();
    static bool active() { return fd_ >= 0; }

    static void Sent(qint32 baud, const QByteArray &frame) {
        if (fd_ >= 0)
            Write("TX", baud, frame);
    }
    static void Received(qint32 baud, const QByteArray &chunk) {
        if (fd_ >= 0)
            Write("RX", baud, chunk);
    }

  private:
    static void Write(const char *direction, qint32 baud, const QByteArray &bytes);
    static int fd_;
};

} // namespace tolvane
