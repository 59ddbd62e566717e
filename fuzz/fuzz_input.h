#pragma once
// How the fuzz targets read their input: a file's text, or a script of records.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tolvane::fuzz {

// Far beyond any file the tool reads; larger inputs only slow the search down.
inline constexpr std::size_t kMaxFileInput = 64 * 1024;

// The input as a file's text; nothing when it is longer than kMaxFileInput.
inline std::optional<std::string_view> FileText(const std::uint8_t *data, std::size_t size) {
    if (size > kMaxFileInput)
        return std::nullopt;
    return std::string_view(reinterpret_cast<const char *>(data), size);
}

// Calls each(meta, bytes, length) for the records [length][meta][length bytes] that follow the
// input's first `from` bytes; a record cut short ends the script.
template <typename Each>
void ForEachRecord(const std::uint8_t *data, std::size_t size, std::size_t from, Each each) {
    std::size_t pos = from;
    while (pos + 2 <= size) {
        const std::size_t length = data[pos];
        const std::uint8_t meta = data[pos + 1];
        pos += 2;
        if (length > size - pos)
            return;
        each(meta, data + pos, length);
        pos += length;
    }
}

} // namespace tolvane::fuzz
