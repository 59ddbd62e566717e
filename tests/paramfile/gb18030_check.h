#pragma once
// Whether this system converts GB18030: Linux does (iconv), Windows does (code page 54936), Wine 8
// does not. Tests of GB18030 texts skip without it, saying so.
#include <gtest/gtest.h>

#include "paramfile/text_encoding.h"

namespace tolvane::test {

inline bool HaveGb18030() {
    return encoding::Utf8ToGb18030("A").has_value();
}

inline constexpr const char *kNoGb18030 =
    "this system has no GB18030 converter (Wine 8 lacks Windows' code page 54936)";

} // namespace tolvane::test
