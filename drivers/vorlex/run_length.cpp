#include "run_length.h"

#include <cstring>

namespace vrx {
namespace {

void put_number(std::vector<uint8_t> &out, size_t v)
{
    while (v >= 128) {
        out.push_back(static_cast<uint8_t>(0x80 | (v & 0x7F)));
        v >>= 7;
    }
    out.push_back(static_cast<uint8_t>(v));
}

bool get_number(std::span<const uint8_t> in, size_t &pos, size_t &v)
{
    v = 0;
    for (int shift = 0; shift <= 28; shift += 7) {
        if (pos >= in.size())
            return false;
        const uint8_t b = in[pos++];
        v |= size_t{b & 0x7Fu} << shift;
        if (!(b & 0x80))
            return true;
    }
    return false;
}

} // namespace

bool compress(std::span<const uint8_t> in, std::vector<uint8_t> &out)
{
    const size_t n = in.size();
    const size_t start = out.size();
    size_t p = 0, q = 0;
    bool emitted = false;
    while (p < n) {
        size_t r = 1;
        while (p + r < n && in[p + r] == in[p])
            ++r;
        if (r < 4) {
            p += r;
            continue;
        }
        put_number(out, p + 1 - q);
        out.insert(out.end(), in.begin() + static_cast<ptrdiff_t>(q), in.begin() + static_cast<ptrdiff_t>(p + 1));
        put_number(out, r - 1);
        emitted = true;
        p += r;
        q = p;
    }
    if (!emitted) {
        out.resize(start);
        return false;
    }
    put_number(out, n - q);
    out.insert(out.end(), in.begin() + static_cast<ptrdiff_t>(q), in.end());
    return true;
}

bool expand(std::span<const uint8_t> in, size_t expected, std::vector<uint8_t> &out)
{
    const size_t base = out.size();
    out.resize(base + expected);
    uint8_t *const start = out.data() + base;
    size_t pos = 0, done = 0;
    const auto fail = [&] {
        out.resize(base);
        return false;
    };
    for (;;) {
        size_t literal = 0, repeat = 0;
        if (!get_number(in, pos, literal) || literal > in.size() - pos || literal > expected - done)
            return fail();
        if (literal)
            std::memcpy(start + done, in.data() + pos, literal);
        pos += literal;
        done += literal;
        if (done == expected)
            return true;
        if (!get_number(in, pos, repeat) || done == 0 || repeat > expected - done)
            return fail();
        if (literal == 0 && repeat == 0)
            return fail(); // no progress: a stream that loops
        std::memset(start + done, start[done - 1], repeat);
        done += repeat;
        if (done == expected)
            return true;
    }
}

} // namespace vrx
