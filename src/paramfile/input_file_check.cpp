#include "input_file_check.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>

#include "link/quote.h"

namespace tolvane {

namespace {

std::string ReadAll(const std::string &path, bool &ok) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    ok = static_cast<bool>(in) || in.eof();
    return text.str();
}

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

std::string InputFileProblem(const std::string &path, std::size_t maxBytes) {
    const std::string name = QuoteValue(path);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return "文件 " + name + " 无法访问：" + std::strerror(errno) + "。请检查文件名和路径。";
    if (!S_ISREG(st.st_mode))
        return name + " 不是普通文件（是目录、管道或设备），请给出一个文件。";
    if (static_cast<std::size_t>(st.st_size) > maxBytes)
        return "文件 " + name + " 太大（" + std::to_string(st.st_size) +
               " 字节），不是所需的文件。";
    std::ifstream probe(path, std::ios::binary);
    if (!probe)
        return "无法读取文件 " + name + "：" + std::strerror(errno) + "。";
    bool ok = false;
    const std::string text = ReadAll(path, ok);
    if (!ok)
        return "无法读取文件 " + name + "。";
    if (text.find('\0') != std::string::npos)
        return "文件 " + name + " 是二进制文件，不是文本文件。";
    return {};
}

std::string ParameterFileProblem(const std::string &path) {
    if (std::string problem = InputFileProblem(path); !problem.empty())
        return problem;
    bool ok = false;
    if (ParameterSections(ReadAll(path, ok)).empty())
        return "文件 " + QuoteValue(path) +
               " 不是参数文件：其中没有 [Net]、[PORT1] 或 [PORT2] 节。";
    return {};
}

} // namespace tolvane

namespace tolvane {

std::vector<std::string> MissingParameterSections(const std::string &path) {
    bool ok = false;
    const std::vector<std::string> present = ParameterSections(ReadAll(path, ok));
    std::vector<std::string> missing;
    for (const char *section : kParameterSections)
        if (std::find(present.begin(), present.end(), section) == present.end())
            missing.emplace_back(section);
    return missing;
}

} // namespace tolvane
