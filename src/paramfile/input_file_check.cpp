#include "input_file_check.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <sstream>

#include "protocol/quote.h"
#include "paramfile/input_file.h"

namespace tolvane {

namespace {

constexpr std::size_t kMaxParameterFileBytes = 1 << 20;

std::string Lower(std::string s) {
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

const char *const kParameterSections[] = {"Net", "PORT1", "PORT2"};

// Which of the sections "Net", "PORT1", "PORT2" the text holds (names compared as the file
// reader does: trimmed, any case), in that order.
std::vector<std::string> ParameterSections(const std::string &text) {
    std::vector<bool> found(std::size(kParameterSections), false);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto open = line.find_first_not_of(" \t");
        if (open == std::string::npos || line[open] != '[')
            continue;
        const auto close = line.find(']', open);
        if (close == std::string::npos)
            continue;
        std::string name = line.substr(open + 1, close - open - 1);
        const auto first = name.find_first_not_of(" \t");
        const auto last = name.find_last_not_of(" \t");
        name = first == std::string::npos ? "" : Lower(name.substr(first, last - first + 1));
        for (std::size_t i = 0; i < std::size(kParameterSections); ++i)
            if (name == Lower(kParameterSections[i]))
                found[i] = true;
    }
    std::vector<std::string> sections;
    for (std::size_t i = 0; i < found.size(); ++i)
        if (found[i])
            sections.emplace_back(kParameterSections[i]);
    return sections;
}

} // namespace

std::optional<Problem> InputFileReadProblem(const std::string &path, const InputFileRead &read) {
    const std::string name = QuoteValue(path);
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
    if (ParameterSections(read.bytes).empty())
        return Problem{ProblemKind::InvalidInput,
                       "文件 " + QuoteValue(path) +
                           " 不是参数文件：其中没有 [Net]、[PORT1] 或 [PORT2] 节。"};
    return std::nullopt;
}

std::vector<std::string> MissingParameterSections(const std::string &path) {
    const std::vector<std::string> present =
        ParameterSections(ReadInputFile(path, kMaxParameterFileBytes).bytes);
    std::vector<std::string> missing;
    for (const char *section : kParameterSections)
        if (std::find(present.begin(), present.end(), section) == present.end())
            missing.emplace_back(section);
    return missing;
}

} // namespace tolvane
