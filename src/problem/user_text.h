#pragma once
// User texts of the code below the front ends (problems, log lines, reports): Chinese in the
// source, translated through a hook the front end installs (src/platform/language.h), so this
// code stays free of Qt. lupdate reads Tr as QCoreApplication::translate and TrNoop as
// QT_TRANSLATE_NOOP (-tr-function-alias, see translations/CMakeLists.txt): the context and
// the text must be literals at the call. A text built from pieces is one pattern with %1..%9
// (FormatText), so that a translation may put the pieces in its own order.
#include <initializer_list>
#include <string>
#include <string_view>

namespace tolvane {

// Returns the translation of source in context, or source itself where there is none.
using TextTranslator = std::string (*)(const char *context, const char *source);

inline TextTranslator &ActiveTextTranslator() {
    static TextTranslator translator = nullptr;
    return translator;
}

// The translated text, as UTF-8.
inline std::string Tr(const char *context, const char *source) {
    const TextTranslator translator = ActiveTextTranslator();
    return translator ? translator(context, source) : std::string(source);
}

// Marks a text for the catalogue where it is stored (a table of constants) and translated later
// with Tr(context, stored).
constexpr const char *TrNoop(const char *, const char *source) {
    return source;
}

// Replaces %1..%9 in pattern by the arguments in order; any other '%' stays, and so does a
// placeholder without an argument, so a faulty translation shows its gap.
inline std::string FormatText(std::string_view pattern,
                              std::initializer_list<std::string_view> arguments) {
    std::string out;
    out.reserve(pattern.size() + 32);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            const auto index = static_cast<std::size_t>(pattern[i + 1] - '1');
            if (index < arguments.size()) {
                out += *(arguments.begin() + index);
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

} // namespace tolvane
