// Finding the first of three byte values in one pass.
//
// The fast path of the line reader needs the first end-of-record byte of a line and must know
// that no tab and no Ctrl-Z stands before it. Three separate searches walk the line three times;
// this walks it once, a block of 32 bytes (AVX2) or 16 bytes (SSE2) at a time:
//
//   bytes:  | block | block | block | ... |          whole blocks from the start
//                                     | block |      the last block, overlapping the one before
//   each block: compare with a, b and c, OR the three masks, the lowest set bit is the answer
//
// The overlapping last block only re-reads bytes that are already known to hold none of the
// three, so its first hit is still the first hit of the range, and nothing outside [p, p + n) is
// ever read. A range shorter than a block goes to the narrower blocks, then byte by byte. Which
// width runs is decided once, by what the processor offers.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace nx::text {

namespace byte_search {

inline const uint8_t *bytewise(const uint8_t *p, size_t n, uint8_t a, uint8_t b, uint8_t c) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] == a || p[i] == b || p[i] == c)
            return p + i;
    return nullptr;
}

#if defined(__x86_64__)

// Whole blocks, then one overlapping last block; `hits(at)` is the bit mask of the block at `at`.
template <size_t kBlock, class Hits>
inline const uint8_t *blockwise(const uint8_t *p, size_t n, Hits hits) {
    size_t at = 0;
    for (; at + kBlock <= n; at += kBlock)
        if (const unsigned h = hits(at))
            return p + at + static_cast<size_t>(__builtin_ctz(h));
    if (at < n)
        if (const unsigned h = hits(n - kBlock))
            return p + (n - kBlock) + static_cast<size_t>(__builtin_ctz(h));
    return nullptr;
}

inline const uint8_t *sse2(const uint8_t *p, size_t n, uint8_t a, uint8_t b, uint8_t c) {
    if (n < 16)
        return bytewise(p, n, a, b, c);
    const __m128i va = _mm_set1_epi8(static_cast<char>(a));
    const __m128i vb = _mm_set1_epi8(static_cast<char>(b));
    const __m128i vc = _mm_set1_epi8(static_cast<char>(c));
    return blockwise<16>(p, n, [&](size_t at) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at));
        const __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)),
                                       _mm_cmpeq_epi8(x, vc));
        return static_cast<unsigned>(_mm_movemask_epi8(m));
    });
}

// The same with 32-byte blocks (written out: the block helper above cannot take this target).
[[gnu::target("avx2")]] inline const uint8_t *avx2(const uint8_t *p, size_t n, uint8_t a, uint8_t b,
                                                    uint8_t c) {
    constexpr size_t kBlock = 32;
    if (n < kBlock)
        return sse2(p, n, a, b, c);
    const __m256i va = _mm256_set1_epi8(static_cast<char>(a));
    const __m256i vb = _mm256_set1_epi8(static_cast<char>(b));
    const __m256i vc = _mm256_set1_epi8(static_cast<char>(c));
    size_t at = 0;
    for (;;) {
        if (at + kBlock > n)
            at = n - kBlock;  // the overlapping last block
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + at));
        const __m256i m = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(x, va), _mm256_cmpeq_epi8(x, vb)), _mm256_cmpeq_epi8(x, vc));
        if (const auto h = static_cast<unsigned>(_mm256_movemask_epi8(m)))
            return p + at + static_cast<size_t>(__builtin_ctz(h));
        at += kBlock;
        if (at >= n)
            return nullptr;
    }
}

inline bool has_avx2() {
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return yes;
}

#endif

} // namespace byte_search

// The first byte of [p, p + n) equal to a, b or c, or nullptr.
inline const uint8_t *find_first_of(const uint8_t *p, size_t n, uint8_t a, uint8_t b, uint8_t c) {
#if defined(__x86_64__)
    return byte_search::has_avx2() ? byte_search::avx2(p, n, a, b, c) : byte_search::sse2(p, n, a, b, c);
#else
    return byte_search::bytewise(p, n, a, b, c);
#endif
}

} // namespace nx::text
