// GB18030 through iconv (glibc's converter on Linux).
#include "paramfile/gb18030.h"

#include <cerrno>
#include <iconv.h>

namespace tolvane::encoding::gb18030 {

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

std::optional<std::string> Decode(std::string_view bytes) {
    Converter conv("UTF-8", "GB18030");
    if (!conv.ok())
        return std::nullopt;
    std::string out;
    out.reserve(bytes.size() * 3 / 2);
    conv.run(bytes, out, [&](char *&in, std::size_t &inLeft) {
        out += kReplacement;
        ++in;
        --inLeft;
        return true;
    });
    return out;
}

std::optional<std::string> Encode(std::string_view utf8) {
    Converter conv("GB18030", "UTF-8");
    if (!conv.ok())
        return std::nullopt;
    std::string out;
    out.reserve(utf8.size());
    if (!conv.run(utf8, out, [](char *&, std::size_t &) { return false; }))
        return std::nullopt;
    return out;
}

} // namespace tolvane::encoding::gb18030
