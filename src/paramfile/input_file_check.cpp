/*
 * Turns a ReadInputFile result into a message for the user. InputFileReadProblem maps each read
 * Problem to an InvalidInput text quoting the path, InputFileProblem adds the text check, and
 * ParameterFileProblem also needs a known section. Parameter files are read with a limit of 1 <<
 * 20 = 1048576 bytes. MissingParameterSections reads the file again on its own.
 */
#include "input_file_check.h"

#include <algorithm>
#include <cstring>

#include "protocol/quote.h"
#include "paramfile/ini_document.h"
#include "paramfile/input_file.h"

namespace tolvane {

namespace {

constexpr std::size_t kMaxParameterFileBytes = 1 << 20;

const char *const kParameterSections[] = {"Net", "PORT1", "PORT2"};

// Which of the sections "Net", "PORT1", "PORT2" the file's bytes hold, found by the reader that
// loads them (a byte-order mark, CRLF lines and GB18030 read alike), in that order.
std::vector<std::string> ParameterSections(const std::string &bytes) {
    const ini::Document doc = ini::Document::Parse(bytes);
    std::vector<std::string> sections;
    for (const char *section : kParameterSections)
        if (doc.HasSection(section))
            sections.emplace_back(section);
    return sections;
}

} // namespace

std::optional<Problem> InputFileReadProblem(const std::string &path, const InputFileRead &read) {
    const std::string name = QuoteValue(path);
    // None breaks out to the nullopt below; every other case returns its message, and only the two
    // that carry an errno add strerror text.
    switch (read.problem) {
    case InputFileRead::Problem::None:
        break;
    case InputFileRead::Problem::Missing:
        return Problem{ProblemKind::InvalidInput, "文件 " + name + " 无法访问：" +
                                                      std::strerror(read.error) +
                                                      "。请检查文件名和路径。"};
    case InputFileRead::Problem::NotRegularFile:
        return Problem{ProblemKind::InvalidInput,
                       name + " 不是普通文件（是目录、管道或设备），请给出一个文件。"};
    case InputFileRead::Problem::TooBig:
        return Problem{ProblemKind::InvalidInput, "文件 " + name + " 太大（" +
                                                      std::to_string(read.size) +
                                                      " 字节），不是所需的文件。"};
    case InputFileRead::Problem::Unreadable:
        return Problem{ProblemKind::InvalidInput,
                       "无法读取文件 " + name + "：" + std::strerror(read.error) + "。"};
    }
    return std::nullopt;
}

std::optional<Problem> InputFileProblem(const std::string &path, const InputFileRead &read) {
    if (auto problem = InputFileReadProblem(path, read))
        return problem;
    // A single NUL byte anywhere is enough to call the file binary.
    if (read.bytes.find('\0') != std::string::npos)
        return Problem{ProblemKind::InvalidInput,
                       "文件 " + QuoteValue(path) + " 是二进制文件，不是文本文件。"};
    return std::nullopt;
}

std::optional<Problem> InputFileProblem(const std::string &path, std::size_t maxBytes) {
    return InputFileProblem(path, ReadInputFile(path, maxBytes));
}

std::optional<Problem> ParameterFileProblem(const std::string &path) {
    const InputFileRead read = ReadInputFile(path, kMaxParameterFileBytes);
    if (auto problem = InputFileProblem(path, read))
        return problem;
    // Read problems are reported first, so this message only appears for a readable text file that
    // has none of the three sections.
    if (ParameterSections(read.bytes).empty())
        return Problem{ProblemKind::InvalidInput,
                       "文件 " + QuoteValue(path) +
                           " 不是参数文件：其中没有 [Net]、[PORT1] 或 [PORT2] 节。"};
    return std::nullopt;
}

std::vector<std::string> MissingParameterSections(const std::string &path) {
    // No problem check here: a failed read leaves bytes empty, so, for example, a missing file
    // reports Net, PORT1 and PORT2 all missing.
    const std::vector<std::string> present =
        ParameterSections(ReadInputFile(path, kMaxParameterFileBytes).bytes);
    std::vector<std::string> missing;
    // Missing names follow kParameterSections order, whatever order the file holds them in.
    for (const char *section : kParameterSections)
        if (std::find(present.begin(), present.end(), section) == present.end())
            missing.emplace_back(section);
    return missing;
}

} // namespace tolvane
