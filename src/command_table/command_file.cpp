#include "command_file.h"

#include "command_table/command_table.h"
#include "paramfile/file_replace.h"
#include "paramfile/ini_document.h"
#include "paramfile/ini_file.h"
#include "paramfile/text_encoding.h"

namespace tolvane {

namespace {

const char kOrder[] = "Cmd_Order";
const char kName[] = "Reg_Name";
const char kSlave[] = "Slave_Address";
const char kRegister[] = "Reg_Address";
const char kType[] = "Reg_Type";

// Sections "1" .. "101" of an older table may need erasing.
constexpr std::size_t kLastErasedSection = 101;

bool HasLineBreak(const std::string &s) {
    return s.find_first_of("\r\n") != std::string::npos;
}

void CheckWritable(const CommandTable &lv, const std::string &file) {
    const std::string prefix = "无法保存指令表到文件 “" + file + "”：";
    if (lv.size() > kMaxFileRows)
        throw Failure(ProblemKind::FileFailed,
                      prefix + "指令表有 " + std::to_string(lv.size()) +
                          " 行，文件最多只能保存 101 行（请删除多余的指令行后再保存）");
    for (std::size_t i = 0; i < lv.size(); ++i) {
        const CommandRow &r = lv[i];
        for (const std::string *text :
             {&r.order, &r.name, &r.slaveAddress, &r.regAddress, &r.regType}) {
            if (HasLineBreak(*text))
                throw Failure(ProblemKind::FileFailed,
                              prefix + "第 " + std::to_string(i) +
                                  " 行的文字中含有换行，INI 文件放不下它（请去掉换行后重试）");
            if (!encoding::IsValidUtf8(*text))
                throw Failure(ProblemKind::FileFailed, prefix + "第 " + std::to_string(i) +
                                                           " 行的文字不是有效的 UTF-8 文本");
        }
    }
}

} // namespace

void Cmd_Read_from_file(CommandTable &lv, const std::string &file) {
    Cmd_Read_from_text(lv, ini::ReadFileBytes(file).value_or(std::string()));
}

void Cmd_Read_from_text(CommandTable &lv, std::string_view bytes) {
    lv.clear();
    // One parse of the file instead of one read per key.
    const ini::Document doc = ini::Document::Parse(bytes);
    const auto read = [&doc](const std::string &section, const char *key, const char *def) {
        return IniReadString(doc, section, key, def);
    };
    for (std::size_t i = 0; i < kMaxFileRows; ++i) {
        const std::string section = std::to_string(i);
        std::string order = read(section, kOrder, "");
        if (order.empty())
            break;
        lv.push_back(CommandRow{std::move(order), read(section, kName, ""),
                                read(section, kSlave, "0"), read(section, kRegister, "0"),
                                read(section, kType, "0")});
    }
}

void Cmd_Write_to_File(const CommandTable &lv, const std::string &file) {
    CheckWritable(lv, file);
    // The same edits as one erase or write per INI call, but applied to the file's text in
    // memory and written in one step: a 101-row table would otherwise replace and sync the
    // file over 500 times, and a failure would leave half a table behind.
    const ini::EditTarget target = ini::OpenForEdit(file);
    ini::Document doc = ini::Document::Parse(target.bytes);
    // Section "0" is rewritten below; only an empty table has to lose it.
    for (std::size_t k = lv.empty() ? 0 : 1; k <= kLastErasedSection; ++k) {
        const std::string section = std::to_string(k);
        if (doc.Value(section, kOrder).value_or("").empty())
            break;
        doc.EraseSection(section);
    }
    try {
        for (std::size_t i = 0; i < lv.size(); ++i) {
            const std::string section = std::to_string(i);
            const CommandRow &r = lv[i];
            doc.SetValue(section, kOrder, r.order);
            doc.SetValue(section, kName, r.name);
            doc.SetValue(section, kSlave, r.slaveAddress);
            doc.SetValue(section, kRegister, r.regAddress);
            doc.SetValue(section, kType, r.regType);
        }
    } catch (const Failure &e) {
        throw Failure(ProblemKind::FileFailed,
                      "无法写入文件 “" + file + "”：文件是 GB18030 编码，“" +
                          std::string(e.what()) +
                          "” 中有 GB18030 无法表示的字符（请把文件另存为 UTF-8 后重试）");
    }
    ini::ReplaceFile(target, doc.Serialize());
}

} // namespace tolvane
