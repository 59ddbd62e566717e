/*
 * Parses an INI file into lines that keep their raw bytes and line end beside a UTF-8 copy used
 * for matching, so Serialize writes untouched lines back byte for byte. Every lookup classifies
 * lines again: FindSection locates a header, SectionEnd the next header, and Value, SetValue and
 * EraseSection work inside that span. A file that is not valid UTF-8 as a whole is treated as
 * GB18030, and lines that are added or rewritten are converted back by Encode, which throws before
 * anything changes.
 */
#include "ini_document.h"

#include "protocol/trim.h"
#include "text_encoding.h"

namespace tolvane::ini {

namespace {

std::string_view Trim(std::string_view s) {
    return tolvane::Trim(s, blanks::kLine);
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Names compare after trimming and ignoring ASCII case only, so " Main " matches "main" but other
// bytes must match exactly.
bool SameName(std::string_view a, std::string_view b) {
    a = Trim(a);
    b = Trim(b);
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

enum class Kind { Blank, Comment, Header, Key, Other };

struct Parsed {
    Kind kind = Kind::Other;
    std::string_view name;  // section or key name, trimmed
    std::string_view value; // key value, trimmed
};

// The trimmed line is tried in this order: blank, ';' comment, '[' header, then the first '='
// splitting key from value; anything else is Other. A header name ends at the first ']' or the
// line end, so "[ Main ] x" gives "Main", and "a = b=c" gives key "a", value "b=c".
Parsed Classify(std::string_view text) {
    const std::string_view t = Trim(text);
    if (t.empty())
        return {Kind::Blank, {}, {}};
    if (t.front() == ';')
        return {Kind::Comment, {}, {}};
    if (t.front() == '[') {
        const std::size_t close = t.find(']');
        const std::string_view inner =
            close == std::string_view::npos ? t.substr(1) : t.substr(1, close - 1);
        return {Kind::Header, Trim(inner), {}};
    }
    const std::size_t eq = t.find('=');
    if (eq == std::string_view::npos)
        return {Kind::Other, {}, {}};
    return {Kind::Key, Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))};
}

} // namespace

Document Document::Parse(std::string_view bytes) {
    Document d;
    d.bom_ = encoding::DropUtf8Bom(bytes);
    // Validity of the whole file decides, so one invalid UTF-8 byte anywhere makes every line
    // decode as GB18030.
    d.encoding_ = encoding::IsValidUtf8(bytes) ? Encoding::Utf8 : Encoding::Gb18030;
    bool haveNewline = false;
    std::size_t pos = 0;
    // '\n' and '\r' never occur inside a GB18030 character, so splitting the raw bytes is safe.
    while (pos < bytes.size()) {
        Line line;
        // A '\r' just before '\n' joins the line end, while a lone '\r' stays in raw; input ending
        // in a line break gives no empty last line, and empty input gives no lines.
        const std::size_t nl = bytes.find('\n', pos);
        if (nl == std::string_view::npos) {
            line.raw = bytes.substr(pos);
            pos = bytes.size();
        } else {
            std::size_t end = nl;
            if (end > pos && bytes[end - 1] == '\r') {
                --end;
                line.eol = "\r\n";
            } else {
                line.eol = "\n";
            }
            line.raw = bytes.substr(pos, end - pos);
            pos = nl + 1;
        }
        line.text = d.encoding_ == Encoding::Utf8 ? line.raw : encoding::Gb18030ToUtf8(line.raw);
        // The first line end found sets the style for added lines; a file with none keeps the
        // default "\n".
        if (!haveNewline && !line.eol.empty()) {
            d.newline_ = line.eol;
            haveNewline = true;
        }
        d.lines_.push_back(std::move(line));
    }
    return d;
}

std::string Document::Serialize() const {
    std::string out;
    if (bom_)
        out += encoding::kUtf8Bom;
    for (const Line &line : lines_) {
        out += line.raw;
        out += line.eol;
    }
    return out;
}

std::optional<std::size_t> Document::FindSection(std::string_view name, std::size_t from) const {
    for (std::size_t i = from; i < lines_.size(); ++i) {
        const Parsed p = Classify(lines_[i].text);
        if (p.kind == Kind::Header && SameName(p.name, name))
            return i;
    }
    return std::nullopt;
}

std::size_t Document::SectionEnd(std::size_t header) const {
    for (std::size_t i = header + 1; i < lines_.size(); ++i)
        if (Classify(lines_[i].text).kind == Kind::Header)
            return i;
    return lines_.size();
}

// Only the first section with this name is searched, even when the file repeats it.
std::optional<std::string> Document::Value(std::string_view section, std::string_view key) const {
    const auto header = FindSection(section, 0);
    if (!header)
        return std::nullopt;
    const std::size_t end = SectionEnd(*header);
    for (std::size_t i = *header + 1; i < end; ++i) {
        const Parsed p = Classify(lines_[i].text);
        if (p.kind == Kind::Key && SameName(p.name, key))
            return std::string(p.value);
    }
    return std::nullopt;
}

std::string Document::Encode(const std::string &text) const {
    if (encoding_ == Encoding::Utf8)
        return text;
    auto bytes = encoding::Utf8ToGb18030(text);
    if (!bytes)
        throw Failure(ProblemKind::FileFailed, text);
    return *bytes;
}

void Document::InsertLine(std::size_t at, const std::string &text) {
    Line line{Encode(text), newline_, text};
    // A last line read without a line end gets newline_ so the added line does not join it on
    // disk; Encode already ran when building line, so a throw leaves this untouched.
    if (at > 0 && lines_[at - 1].eol.empty())
        lines_[at - 1].eol = newline_;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

void Document::SetValue(std::string_view section, std::string_view key, std::string_view value) {
    const std::string text = std::string(key) + "=" + std::string(value);
    const auto header = FindSection(section, 0);
    if (!header) {
        // Encode both before changing anything, so a failure leaves the document as it was.
        const std::string headerText = "[" + std::string(section) + "]";
        Encode(headerText);
        Encode(text);
        InsertLine(lines_.size(), headerText);
        InsertLine(lines_.size(), text);
        return;
    }
    const std::size_t end = SectionEnd(*header);
    // Starting at the header puts a key into a keyless section right after its header; otherwise
    // it goes after the last key, ahead of trailing blanks and comments.
    std::size_t lastKey = *header;
    for (std::size_t i = *header + 1; i < end; ++i) {
        const Parsed p = Classify(lines_[i].text);
        if (p.kind != Kind::Key)
            continue;
        if (SameName(p.name, key)) {
            // The line end is kept, and Encode runs before text changes, so a throw leaves the
            // line as it was.
            lines_[i].raw = Encode(text);
            lines_[i].text = text;
            return;
        }
        lastKey = i;
    }
    InsertLine(lastKey + 1, text);
}

bool Document::EraseSection(std::string_view section) {
    bool erased = false;
    std::size_t from = 0;
    while (const auto header = FindSection(section, from)) {
        const std::size_t end = SectionEnd(*header);
        std::size_t cut = end;
        // The blank and comment run ending the section is split at its first comment: blanks
        // before it go, the comment onward stays. E.g. [a], x=1, blank, ;about b, blank, [b]:
        // runStart is 2, cut is 3. The file's last section is removed to the end.
        if (end < lines_.size()) {
            // Comments right before the next header usually describe that section: keep them.
            std::size_t runStart = end;
            while (runStart > *header + 1) {
                const Kind k = Classify(lines_[runStart - 1].text).kind;
                if (k != Kind::Blank && k != Kind::Comment)
                    break;
                --runStart;
            }
            for (std::size_t i = runStart; i < end; ++i) {
                if (Classify(lines_[i].text).kind == Kind::Comment) {
                    cut = i;
                    break;
                }
            }
        }
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*header),
                     lines_.begin() + static_cast<std::ptrdiff_t>(cut));
        erased = true;
        // Later lines now start at the header's index, so searching from there finds every further
        // section of this name.
        from = *header;
    }
    return erased;
}

} // namespace tolvane::ini
