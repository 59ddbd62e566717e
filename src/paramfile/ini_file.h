#pragma once
// INI profile routines. Each call opens the file, does its one job and closes it again; no state
// is kept between calls.
//
// Matching: section and key names compare case-insensitively (ASCII) after trimming blanks.
// A line "key=value" splits at its first '='; lines starting with ';' are comments. Only the
// first section of a name is looked at, and within it the first line of a key.
//
// Writing: an existing key's line is rewritten as "KEY=value" with the key spelled as that write
// spells it (upper case for the upper-casing routines) and its own line end kept. A new key goes
// after the last key line of its section; a new section goes at the end of the file. All other
// bytes stay as they were: other lines, comments, blank lines, line ends, a UTF-8 BOM, and a
// GB18030 encoding (the file stays GB18030). New files are UTF-8 with LF line ends.
//
// A write replaces the file in one step (temporary file, fsync, rename), keeping its permission
// bits, so a failure leaves the file exactly as before. Reads never fail: a missing or
// unreadable file gives the defaults. IniFileEdit makes many writes the same way and replaces
// the file once for all of them.
#include <cstdint>
#include <stdexcept>
#include <string>
#include "paramfile/file_replace.h"
#include "paramfile/ini_document.h"
#include "problem/problem.h"

namespace tolvane {

// The key's value with blanks around it trimmed; def when the file, section or key is missing or
// the value is empty or only blanks.
std::string IniReadString(const std::string &file, const std::string &section,
                          const std::string &key, const std::string &def);

// The key's value as a signed decimal integer; def when missing or not an int32_t.
std::int32_t IniReadInteger(const std::string &file, const std::string &section,
                            const std::string &key, std::int32_t def);

// The same two reads on a file already read and parsed, for readers that take many keys from
// one file.
std::string IniReadString(const ini::Document &doc, const std::string &section,
                          const std::string &key, const std::string &def);
std::int32_t IniReadInteger(const ini::Document &doc, const std::string &section,
                            const std::string &key, std::int32_t def);

// These store the key upper-cased (ASCII a-z only).
void IniWriteString(const std::string &file, const std::string &section, const std::string &key,
                    const std::string &value);
void IniWriteInteger(const std::string &file, const std::string &section, const std::string &key,
                     std::int32_t value);
void IniWriteBool(const std::string &file, const std::string &section, const std::string &key,
                  bool value); // "1" or "0"

// Stores the key exactly as passed.
void IniWriteStringAsIs(const std::string &file, const std::string &section, const std::string &key,
                        const std::string &value);

// Removes every section of that name: its header, keys and the comments inside it. Comments
// that directly precede the next section stay with that section. A missing file or section
// is left alone.
void IniEraseSection(const std::string &file, const std::string &section);

// Several writes to one file that must land together: each does to the file's text in memory
// what the routine of the same name does to the file, and Commit() replaces the file once. Until
// then, and when anything fails, the file is as it was: a save interrupted or refused half-way
// never leaves some keys new and others old under the file's name.
class IniFileEdit {
  public:
    // Reads the file now. Throws a Failure (FileFailed) when it exists but cannot be read.
    explicit IniFileEdit(const std::string &file);

    // Each throws a Failure (FileFailed) naming the file, changing nothing, for what the single
    // routine would refuse.
    void WriteString(const std::string &section, const std::string &key, const std::string &value);
    void WriteInteger(const std::string &section, const std::string &key, std::int32_t value);
    void WriteBool(const std::string &section, const std::string &key, bool value);
    void WriteStringAsIs(const std::string &section, const std::string &key,
                         const std::string &value);
    void EraseSection(const std::string &section);

    // Replaces the file with every write made; nothing is written when nothing changed.
    void Commit();

  private:
    ini::EditTarget target_;
    ini::Document doc_;
    bool changed_ = false;
};

} // namespace tolvane
