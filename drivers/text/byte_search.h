// Finding the first of three byte values in one pass.
//
// The fast path of the line reader needs the first end-of-record byte of a line and must know
// that no tab and no Ctrl-Z stands before it. Three separate searches walk the line three times;
// this walks it once, sixteen bytes at a time:
//
//   bytes:  | 16 | 16 | 16 | ... | 16 |          whole blocks from the start
//                               | 16 |           the last block, overlapping the one before it
//   each block: compare with a, b and c, OR the three masks, the lowest set bit is the answer
//
// The overlapping last block only re-reads bytes that are already known to hold none of the
// three, so its first hit is still the first hit of the range, and nothing outside [p, p + n) is
// ever read. Ranges shorter than a block go byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nx::text {

// The first byte of [p, p + n) equal to a, b or c, or nullptr.
inline const uint8_t *find_first_of(const uint8_t *p, size_t n, uint8_t a, uint8_t b, uint8_t c) {
#if defined(__SSE2__)
    constexpr size_t kBlock = 16;
    if (n >= kBlock) {
        const __m128i va = _mm_set1_epi8(static_cast<char>(a));
        const __m128i vb = _mm_set1_epi8(static_cast<char>(b));
        const __m128i vc = _mm_set1_epi8(static_cast<char>(c));
        auto hits = [&](size_t at) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at));
            const __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)),
                                           _mm_cmpeq_epi8(x, vc));
            return static_cast<unsigned>(_mm_movemask_epi8(m));
        };
        size_t at = 0;
        for (; at + kBlock <= n; at += kBlock)
            if (const unsigned h = hits(at))
                return p + at + static_cast<size_t>(__builtin_ctz(h));
        if (at < n)
            if (const unsigned h = hits(n - kBlock))
                return p + (n - kBlock) + static_cast<size_t>(__builtin_ctz(h));
        return nullptr;
    }
#endif
    for (size_t i = 0; i < n; ++i)
        if (p[i] == a || p[i] == b || p[i] == c)
            return p + i;
    return nullptr;
}

} // namespace nx::text
