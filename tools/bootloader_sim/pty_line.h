#pragma once
// The simulated bootloader's end of the serial line: a pseudo-terminal pair. The program keeps
// the slave end open itself (a master whose slave was closed by every client reads EIO) and
// reads the client's line rate from it.
#include <string>

namespace tolvane::bootsim {

class PtyLine {
  public:
    PtyLine() = default;
    ~PtyLine();
    PtyLine(const PtyLine &) = delete;
    PtyLine &operator=(const PtyLine &) = delete;

    // Opens the pair, raw at 115200 baud; false with `error` set when the system refuses.
    bool Open(std::string &error);
    // The path a client opens, e.g. /dev/pts/7.
    const std::string &slavePath() const { return path_; }
    int master() const { return master_; }
    // The rate the client last set on the terminal, in bits per second (0 if unknown).
    int Baud() const;

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

} // namespace tolvane::bootsim
