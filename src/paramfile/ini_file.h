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
// unreadable file gives the defaults.
#include <cstdint>
#include <stdexcept>
#include <string>
#include "problem/problem.h"

namespace tolvane {

namespace ini {
class Document;
}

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

} // namespace tolvane
