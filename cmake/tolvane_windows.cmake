# What every Windows build of ours shares (MinGW-w64 today; see docs/WINDOWS.md).
#
# Windows 10 and later, as Qt 6 needs; the wide-character API throughout (paths go to Windows as
# UTF-16, never through the ANSI code page); <windows.h> without min/max macros and without the
# rarely used parts.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX
                        WIN32_LEAN_AND_MEAN)
