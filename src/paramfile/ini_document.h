#pragma once
// The lines of an INI file exactly as read, so that an edit changes only the lines it must and
// everything else is written back byte for byte.
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>
#include "problem/problem.h"

namespace tolvane::ini {

enum class Encoding { Utf8, Gb18030 };

class Document {
  public:
    static Document Parse(std::string_view bytes);
    std::string Serialize() const;

    Encoding encoding() const { return encoding_; }

    // Whether a section of that name is there (empty or not).
    bool HasSection(std::string_view section) const { return FindSection(section, 0).has_value(); }

    // The trimmed value of the first matching key in the first matching section.
    std::optional<std::string> Value(std::string_view section, std::string_view key) const;

    // Rewrites the key's line as "key=value", or adds it after the section's last key line,
    // or adds the section at the end. Throws a Failure (FileFailed) whose text is the line that
    // cannot be encoded.
    void SetValue(std::string_view section, std::string_view key, std::string_view value);

    // Removes every section of that name; false when there was none.
    bool EraseSection(std::string_view section);

  private:
    struct Line {
        std::string raw;  // bytes as in the file, without the line end
        std::string eol;  // "\r\n", "\n", or "" for a last line without one
        std::string text; // the line as UTF-8, for matching
    };

    std::optional<std::size_t> FindSection(std::string_view name, std::size_t from) const;
    std::size_t SectionEnd(std::size_t header) const;
    void InsertLine(std::size_t at, const std::string &text);
    std::string Encode(const std::string &text) const;

    bool bom_ = false;
    Encoding encoding_ = Encoding::Utf8;
    std::string newline_ = "\n"; // for lines we add: the file's own style
    std::vector<Line> lines_;
};

} // namespace tolvane::ini
