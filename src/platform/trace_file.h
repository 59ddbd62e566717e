#pragma once
// Opening a trace file. A trace is asked for by name on a command line or in the environment,
// so the name may be anything: the open never blocks (a FIFO without a reader would hang the
// program before its first datagram) and takes only a regular file that may be written.
#include <QString>

namespace tolvane {

// A descriptor open for appending to `path` (each write lands whole at the end, so several
// recorders can share a file), created when missing (mode 0644 under the umask); `empty`
// empties what is there. Throws a Failure (FileFailed) naming the
// file, leaving it as it was, for a FIFO, a device, a folder or anything else that is not a
// regular file, and for a file whose write bits are all clear (the system would let root write
// it, but the user made it read-only).
int OpenTraceFile(const QString &path, bool empty);

} // namespace tolvane
