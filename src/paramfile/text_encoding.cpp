#include "text_encoding.h"

#include <cerrno>
#include <iconv.h>

namespace tolvane::encoding {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

// One conversion descriptor for one call; iconv_t is not safe to share between threads.
class Converter {
  public:
    Converter(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok())
            iconv_close(cd_);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts all input; on a sequence it cannot convert it calls onBad(in, inLeft), which
    // must either skip input and return true, or return false to give up.
    template <class OnBad> bool run(std::string_view input, std::string &out, OnBad onBad) {
        char *in = const_cast<char *>(input.data()); // iconv does not write through it
        std::size_t inLeft = input.size();
        char buf[1024];
        while (inLeft > 0) {
            char *o = buf;
            std::size_t oLeft = sizeof buf;
            const std::size_t r = iconv(cd_, &in, &inLeft, &o, &oLeft);
            const int err = errno;
            out.append(buf, static_cast<std::size_t>(o - buf));
            if (r != static_cast<std::size_t>(-1) || err == E2BIG)
                continue;
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            if (!onBad(in, inLeft))
                return false;
        }
        return true;
    }

  private:
    iconv_t cd_;
};

} // namespace

bool IsValidUtf8(std::string_view bytes) {
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0)
                lo = 0xA0; // overlong
            if (c == 0xED)
                hi = 0x9F; // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0)
                lo = 0x90; // overlong
            if (c == 0xF4)
                hi = 0x8F; // above U+10FFFF
        } else {
            return false;
        }
        if (n - i < len || p[i + 1] < lo || p[i + 1] > hi)
            return false;
        for (std::size_t k = 2; k < len; ++k)
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        i += len;
    }
    return true;
}

std::string Gb18030ToUtf8(std::string_view bytes) {
    std::string out;
    Converter conv("UTF-8", "GB18030");
    if (!conv.ok()) {
        // Without the converter keep ASCII readable, so keys and numbers still work.
        for (char c : bytes) {
            if (static_cast<unsigned char>(c) < 0x80)
                out += c;
            else
                out += kReplacement;
        }
        return out;
    }
    out.reserve(bytes.size() * 3 / 2);
    conv.run(bytes, out, [&](char *&in, std::size_t &inLeft) {
        out += kReplacement;
        ++in;
        --inLeft;
        return true;
    });
    return out;
}

std::optional<std::string> Utf8ToGb18030(std::string_view text) {
    if (!IsValidUtf8(text))
        return std::nullopt;
    Converter conv("GB18030", "UTF-8");
    if (!conv.ok())
        return std::nullopt;
    std::string out;
    out.reserve(text.size());
    if (!conv.run(text, out, [](char *&, std::size_t &) { return false; }))
        return std::nullopt;
    return out;
}

} // namespace tolvane::encoding
