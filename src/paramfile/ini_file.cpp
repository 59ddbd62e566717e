/*
 * Reads and writes single INI keys through ini::Document. Each read parses the whole file again
 * and falls back to the caller's default when the key is missing or empty. Writes go through
 * IniFileEdit: its constructor opens the file for editing and parses the bytes it got, each write
 * checks names and value and then edits the document, and Commit writes the serialized document
 * back only if something changed. The one-call write functions each run one edit and commit it.
 */
#include "ini_file.h"

#include "text_encoding.h"

#include <charconv>

namespace tolvane {

namespace {

// A missing or unreadable file reads as an empty one: every key gets its default.
ini::Document ReadDocument(const std::string &file) {
    return ini::Document::Parse(ini::ReadFileBytes(file).value_or(std::string()));
}

// Reads match key names ignoring ASCII case, so uppercasing on write changes only how the key line
// is spelled, not which line a later read finds.
std::string UpperAscii(std::string s) {
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool HasLineBreak(const std::string &s) {
    return s.find_first_of("\r\n") != std::string::npos;
}

std::string FirstNonBlank(const std::string &s) {
    const auto pos = s.find_first_not_of(" \t");
    return pos == std::string::npos ? std::string() : s.substr(pos, 1);
}

// Refuses what would not read back as written or would break the file's lines.
void CheckWrite(const std::string &file, const std::string &section, const std::string &key,
                const std::string &value) {
    const std::string prefix = "无法写入文件 “" + file + "”：";
    if (!encoding::IsValidUtf8(section) || !encoding::IsValidUtf8(key) ||
        !encoding::IsValidUtf8(value))
        throw Failure(ProblemKind::FileFailed, prefix + "节名、键名或值不是有效的 UTF-8 文本");
    // A ']' would end the header name early on reading back, and a line break would split the
    // header over lines.
    if (section.find_first_not_of(" \t") == std::string::npos ||
        section.find(']') != std::string::npos || HasLineBreak(section))
        throw Failure(ProblemKind::FileFailed,
                      prefix + "节名 “" + section + "” 无效（不能为空，不能含 “]” 或换行）");
    // Reading back cuts the key at its first '=', and a key starting with '[' or ';' would read as
    // a header or comment; the value may hold '=' and ';', since all after the first '=' is value.
    if (key.find_first_not_of(" \t") == std::string::npos || key.find('=') != std::string::npos ||
        HasLineBreak(key) || FirstNonBlank(key) == "[" || FirstNonBlank(key) == ";")
        throw Failure(ProblemKind::FileFailed,
                      prefix + "键名 “" + key +
                          "” 无效（不能为空，不能含 “=” 或换行，不能以 “[” 或 “;” 开头）");
    if (HasLineBreak(value))
        throw Failure(ProblemKind::FileFailed,
                      prefix + "节 [" + section + "] 中 " + key +
                          " 的值含有换行，INI 文件的一行放不下它（请去掉换行后重试）");
}

// The text of a write refused because the file is GB18030 and `line` has a character it lacks.
Failure Gb18030Refusal(const std::string &file, const Failure &line) {
    return Failure(ProblemKind::FileFailed,
                   "无法写入文件 “" + file + "”：文件是 GB18030 编码，“" +
                       std::string(line.what()) +
                       "” 中有 GB18030 无法表示的字符（请把文件另存为 UTF-8 后重试）");
}

} // namespace

std::string IniReadString(const std::string &file, const std::string &section,
                          const std::string &key, const std::string &def) {
    return IniReadString(ReadDocument(file), section, key, def);
}

std::int32_t IniReadInteger(const std::string &file, const std::string &section,
                            const std::string &key, std::int32_t def) {
    return IniReadInteger(ReadDocument(file), section, key, def);
}

std::string IniReadString(const ini::Document &doc, const std::string &section,
                          const std::string &key, const std::string &def) {
    auto value = doc.Value(section, key);
    // An empty value counts as missing, so "key=" reads as def.
    if (!value || value->empty())
        return def;
    return *value;
}

std::int32_t IniReadInteger(const ini::Document &doc, const std::string &section,
                            const std::string &key, std::int32_t def) {
    const auto value = doc.Value(section, key);
    if (!value || value->empty())
        return def;
    // E.g. "+7" gives 7 and "-5" gives -5, while "+-1", "12a", "0x10" and values outside the
    // 32-bit range give def, since the whole value must parse.
    std::string_view digits = *value;
    if (digits.front() == '+') {
        // from_chars takes '-' but not '+'; "+-1" must still be refused.
        digits.remove_prefix(1);
        if (digits.empty() || digits.front() < '0' || digits.front() > '9')
            return def;
    }
    std::int32_t result = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), result);
    if (ec != std::errc() || end != digits.data() + digits.size())
        return def;
    return result;
}

void IniWriteString(const std::string &file, const std::string &section, const std::string &key,
                    const std::string &value) {
    // Each call runs its own edit, so writing several keys this way rewrites the file once per
    // key; one IniFileEdit can batch them.
    IniFileEdit edit(file);
    edit.WriteString(section, key, value);
    edit.Commit();
}

void IniWriteInteger(const std::string &file, const std::string &section, const std::string &key,
                     std::int32_t value) {
    IniFileEdit edit(file);
    edit.WriteInteger(section, key, value);
    edit.Commit();
}

void IniWriteBool(const std::string &file, const std::string &section, const std::string &key,
                  bool value) {
    IniFileEdit edit(file);
    edit.WriteBool(section, key, value);
    edit.Commit();
}

void IniWriteStringAsIs(const std::string &file, const std::string &section, const std::string &key,
                        const std::string &value) {
    IniFileEdit edit(file);
    edit.WriteStringAsIs(section, key, value);
    edit.Commit();
}

void IniEraseSection(const std::string &file, const std::string &section) {
    // A missing file or section means nothing changes, so nothing is written or created.
    IniFileEdit edit(file);
    edit.EraseSection(section);
    edit.Commit();
}

// doc_ parses target_.bytes, so target_ must be declared before doc_, as members are initialized
// in declaration order.
IniFileEdit::IniFileEdit(const std::string &file)
    : target_(ini::OpenForEdit(file)), doc_(ini::Document::Parse(target_.bytes)) {}

void IniFileEdit::WriteString(const std::string &section, const std::string &key,
                              const std::string &value) {
    WriteStringAsIs(section, UpperAscii(key), value);
}

void IniFileEdit::WriteInteger(const std::string &section, const std::string &key,
                               std::int32_t value) {
    WriteStringAsIs(section, UpperAscii(key), std::to_string(value));
}

void IniFileEdit::WriteBool(const std::string &section, const std::string &key, bool value) {
    WriteStringAsIs(section, UpperAscii(key), value ? "1" : "0");
}

void IniFileEdit::WriteStringAsIs(const std::string &section, const std::string &key,
                                  const std::string &value) {
    // Checks run before SetValue, so a refused name or value leaves the document unchanged.
    CheckWrite(target_.path, section, key, value);
    try {
        doc_.SetValue(section, key, value);
    } catch (const Failure &e) {
        throw Gb18030Refusal(target_.path, e);
    }
    changed_ = true;
}

void IniFileEdit::EraseSection(const std::string &section) {
    // With no matching section changed_ stays false, so Commit writes nothing and a missing file
    // is not created.
    if (doc_.EraseSection(section))
        changed_ = true;
}

void IniFileEdit::Commit() {
    if (changed_)
        ini::ReplaceFile(target_, doc_.Serialize());
    // Reset so a second Commit without new edits writes nothing.
    changed_ = false;
}

} // namespace tolvane
