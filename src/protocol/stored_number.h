#pragma once
// A number typed as text goes into one or two bytes of a block or a frame, and those bytes keep
// only its low bits: 70000 in two bytes arrives as 4464, -1 in one byte as 255. Where that
// happens the user is asked (window) or refused (command line) before anything is sent; these
// are the facts both present.
#include <cstdint>
#include <string>

namespace tolvane {

// What `bits` bits (8 or 16) hold of `value`, and whether that is `value` itself.
struct StoredNumber {
    std::uint32_t value = 0;
    bool fits = true;
};
StoredNumber StoreInBits(std::int64_t value, int bits);

// The range of `bits` unsigned bits: "0–255", "0–65535".
std::string BitsRange(int bits);

// A value that would not arrive as typed.
struct WrappedValue {
    std::string typed;  // the text as typed, read from a file or given on the command line
    std::string stored; // what the module would hold: a number, an address or a MAC
    std::string range;  // what the bytes can hold, e.g. "0–65535" or "每段 0–255"
};

} // namespace tolvane
