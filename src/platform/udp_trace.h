#pragma once
// A process-wide recording of every UDP datagram the endpoint sends or receives, for support:
// a capture file that Wireshark and tshark open. Each datagram gets made-up IPv4 and UDP headers
// with its real addresses and ports, around its real bytes, at the time it was sent or taken in.
//
// Off unless started; while off, recording costs one test of a pointer.
#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include "platform/trace_error.h"

namespace tolvane {

// Checks a trace's two files, the capture `captureFile` and its serial text beside it
// (SerialTracePath), as every other output is checked (OutputFileProblem), before either is
// created or emptied. Throws a Failure (FileFailed) naming the file that cannot be one.
void CheckTraceFiles(const QString &captureFile);

class UdpTrace {
  public:
    // Creates (or empties) `path` and records from now on. Throws a Failure (FileFailed) for
    // what OpenTraceFile refuses.
    static void Start(const QString &path);
    // Flushes and closes the file; nothing is recorded afterwards.
    static void Stop();
    static bool active() { return recorder_ != nullptr; }

    // One datagram as it went over the wire. Does nothing while off.
    static void Record(const QHostAddress &from, quint16 fromPort, const QHostAddress &to,
                       quint16 toPort, const QByteArray &payload) {
        if (recorder_)
            Write(from, fromPort, to, toPort, payload);
    }

  private:
    struct Recorder;
    static void Write(const QHostAddress &from, quint16 fromPort, const QHostAddress &to,
                      quint16 toPort, const QByteArray &payload);
    static Recorder *recorder_;
};

} // namespace tolvane
