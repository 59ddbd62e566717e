#pragma once
// A real folder in the system's temporary folder for each test, removed afterwards, with
// whole-file helpers. Paths are UTF-8 strings, as the file routines take them, on every
// platform.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <stdexcept>
#include <string>

namespace tolvane::test {

// A UTF-8 path as the standard library's path (which would read a plain string in the ANSI code
// page on Windows).
inline std::filesystem::path Native(const std::string &utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string Utf8(const std::filesystem::path &path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

class TempFolder {
  public:
    TempFolder() {
        std::random_device random;
        const auto base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
            const auto candidate = base / ("paramfile-" + std::to_string(random()));
            if (std::filesystem::create_directory(candidate))
                dir_ = candidate;
        }
        if (dir_.empty())
            throw std::runtime_error("no temporary folder could be made");
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    std::string path(const std::string &name) const { return Utf8(dir_ / Native(name)); }
    const std::filesystem::path &dir() const { return dir_; }

    std::string write(const std::string &name, const std::string &bytes) const {
        const std::string p = path(name);
        std::ofstream(Native(p), std::ios::binary) << bytes;
        return p;
    }

    // Names in the folder, to catch temporary files left behind.
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto &e : std::filesystem::directory_iterator(dir_))
            out.insert(Utf8(e.path().filename()));
        return out;
    }

  private:
    std::filesystem::path dir_;
};

inline std::string ReadBytes(const std::string &path) {
    std::ifstream in(Native(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Clears every write permission bit: a read-only file (on Windows its read-only attribute).
inline void MakeReadOnly(const std::string &path) {
    using std::filesystem::perms;
    std::filesystem::permissions(Native(path),
                                 perms::owner_read | perms::group_read | perms::others_read);
}

} // namespace tolvane::test
