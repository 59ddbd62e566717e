/*
 * Reads a four-part version from a note section of a 64-bit ELF file. FileVersionText checks the
 * ELF header and loads the section-name table. It walks the section headers to find the note
 * section by name, then checks the note's name and descriptor sizes and prints its four 16-bit
 * numbers as dotted text. Any failed read or mismatch gives an empty string. OwnFileVersionText
 * applies this to the running process's own image.
 */
#include "file_version.h"

#include <cstdint>
#include <cstring>
#include <elf.h>
#include <fstream>
#include <vector>

namespace tolvane {

namespace {

constexpr char kNoteSection[] = ".note.tolvane.version";
constexpr char kNoteName[] = "Tolvane";

// Reads one fixed-size record at an absolute offset; false when the file ends before sizeof out
// bytes.
template <typename T> bool ReadAt(std::ifstream &in, std::uint64_t offset, T &out) {
    in.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(in.read(reinterpret_cast<char *>(&out), sizeof out));
}

bool ReadBytes(std::ifstream &in, std::uint64_t offset, std::uint64_t size,
               std::vector<char> &out) {
    // Caps a table or section at 16 MiB (1 << 24 bytes), so a corrupt size cannot force a huge
    // allocation.
    if (size > (1u << 24))
        return false;
    out.resize(size);
    in.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(in.read(out.data(), static_cast<std::streamsize>(size)));
}

} // namespace

std::string FileVersionText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    Elf64_Ehdr header{};
    // Only 64-bit ELF with the standard section header size is accepted, and the name-table index
    // must name an existing section.
    if (!in || !ReadAt(in, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) ||
        header.e_shstrndx >= header.e_shnum)
        return {};
    Elf64_Shdr names{};
    if (!ReadAt(in, header.e_shoff + std::uint64_t{header.e_shstrndx} * sizeof(Elf64_Shdr), names))
        return {};
    std::vector<char> nameTable;
    if (!ReadBytes(in, names.sh_offset, names.sh_size, nameTable))
        return {};
    for (std::uint16_t i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr section{};
        if (!ReadAt(in, header.e_shoff + std::uint64_t{i} * sizeof(Elf64_Shdr), section))
            return {};
        if (section.sh_name >= nameTable.size() ||
            std::strncmp(&nameTable[section.sh_name], kNoteSection,
                         nameTable.size() - section.sh_name) != 0)
            continue;
        // namesz, descsz, type, then "Tolvane\0", then four 16-bit parts.
        std::vector<char> note;
        // 28 bytes: the 12-byte note header, the 8-byte name at 12, and the 8-byte descriptor at
        // 20.
        if (!ReadBytes(in, section.sh_offset, section.sh_size, note) || note.size() < 28)
            return {};
        std::uint32_t nameSize = 0, descSize = 0;
        std::memcpy(&nameSize, note.data(), 4);
        std::memcpy(&descSize, note.data() + 4, 4);
        if (nameSize != sizeof kNoteName || descSize != 8 ||
            std::memcmp(note.data() + 12, kNoteName, sizeof kNoteName) != 0)
            return {};
        std::uint16_t parts[4];
        std::memcpy(parts, note.data() + 20, sizeof parts);
        return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." +
               std::to_string(parts[2]) + "." + std::to_string(parts[3]);
    }
    return {};
}

std::string OwnFileVersionText() {
    return FileVersionText("/proc/self/exe");
}

} // namespace tolvane
