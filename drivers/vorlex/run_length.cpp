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

// The first run of four equal bytes at or after p, or n. Each step looks at the last pair of
// the window first: where two bytes differ, no run of four takes in both, and the window moves
// past them. (p is always where a run of equal bytes begins, and so is what this finds.)
size_t next_run(const uint8_t *in, size_t p, size_t n)
{
    while (p + 3 < n) {
        if (in[p + 2] != in[p + 3])
            p += 3;
        else if (in[p + 1] != in[p + 2])
            p += 2;
        else if (in[p] != in[p + 1])
            p += 1;
        else
            return p;
    }
    return n;
}

// The length of the run of equal bytes that begins at p (at least 1), 8 bytes a step.
size_t run_at(const uint8_t *in, size_t p, size_t n)
{
    const uint64_t same = 0x0101010101010101ull * in[p];
    size_t e = p + 1;
    for (uint64_t w; e + 8 <= n; e += 8) {
        std::memcpy(&w, in + e, 8);
        if (w != same)
            break;
    }
    while (e < n && in[e] == in[p])
        ++e;
    return e - p;
}

} // namespace

bool compress(std::span<const uint8_t> in, std::vector<uint8_t> &out)
{
    const size_t n = in.size();
    const uint8_t *const bytes = in.data();
    size_t q = 0; // where the literal of the next group begins
    size_t p = next_run(bytes, 0, n);
    if (p == n)
        return false;
    out.reserve(out.size() + n + n / 64 + 16); // never larger than a plain copy plus its counts
    do {
        const size_t r = run_at(bytes, p, n);
        put_number(out, p + 1 - q);
        out.insert(out.end(), bytes + q, bytes + p + 1);
        put_number(out, r - 1);
        q = p + r;
        p = next_run(bytes, q, n);
    } while (p < n);
    put_number(out, n - q);
    out.insert(out.end(), bytes + q, bytes + n);
    return true;
}

bool expand(std::span<const uint8_t> in, size_t expected, std::vector<uint8_t> &out)
{
    const size_t base = out.size();
    out.resize(base + expected);
    if (expand(in, std::span<uint8_t>(out).subspan(base)))
        return true;
    out.resize(base);
    return false;
}

bool expand(std::span<const uint8_t> in, std::span<uint8_t> out)
{
    uint8_t *const start = out.data();
    const size_t expected = out.size();
    size_t pos = 0, done = 0;
    for (;;) {
        size_t literal = 0, repeat = 0;
        if (!get_number(in, pos, literal) || literal > in.size() - pos || literal > expected - done)
            return false;
        if (literal)
            std::memcpy(start + done, in.data() + pos, literal);
        pos += literal;
        done += literal;
        if (done == expected)
            return true;
        if (!get_number(in, pos, repeat) || done == 0 || repeat > expected - done)
            return false;
        if (literal == 0 && repeat == 0)
            return false; // no progress: a stream that loops
        std::memset(start + done, start[done - 1], repeat);
        done += repeat;
        if (done == expected)
            return true;
    }
}

} // namespace vrx
