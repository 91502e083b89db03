// The one-pass search of the line reader's fast path, against a plain byte-by-byte scan: every
// range length around the 16-byte blocks, every place of the first hit, each of the three values,
// and a second hit after the first. The range is its own allocation, so a read past its end is
// caught by the sanitizer build.
#include "byte_search.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace nx::text {
namespace {

const uint8_t *naive(const uint8_t *p, size_t n, uint8_t a, uint8_t b, uint8_t c) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] == a || p[i] == b || p[i] == c)
            return p + i;
    return nullptr;
}

using Search = const uint8_t *(*)(const uint8_t *, size_t, uint8_t, uint8_t, uint8_t);

// Every width the processor can run, not only the one find_first_of picks.
std::vector<std::pair<const char *, Search>> searches() {
    std::vector<std::pair<const char *, Search>> list = {{"chosen", find_first_of}};
#if defined(__x86_64__)
    list.emplace_back("sse2", byte_search::sse2);
    if (byte_search::has_avx2())
        list.emplace_back("avx2", byte_search::avx2);
#endif
    return list;
}

TEST(ByteSearch, FindsTheFirstOfThreeLikeAPlainScan) {
    constexpr uint8_t kValues[] = {'\r', '\t', 0x1A};
    for (const auto &[width, search] : searches())
    for (size_t n = 0; n <= 100; ++n) {
        for (size_t first = 0; first <= n; ++first) {  // first == n: no hit at all
            for (uint8_t value : kValues) {
                auto range = std::make_unique<uint8_t[]>(n ? n : 1);
                for (size_t i = 0; i < n; ++i)
                    range[i] = static_cast<uint8_t>('a' + i % 26);
                if (first < n)
                    range[first] = value;
                if (first + 3 < n)
                    range[first + 3] = kValues[0];  // a later hit must not win
                const uint8_t *p = range.get();
                EXPECT_EQ(search(p, n, '\r', '\t', 0x1A), naive(p, n, '\r', '\t', 0x1A))
                    << width << ", length " << n << ", first hit at " << first << ", value " << int(value);
            }
        }
    }
}

TEST(ByteSearch, ValuesMayCoincide) {
    // An end of record of one tab: the three values need not differ.
    const uint8_t line[] = {'a', 'b', '\t', 'c', 0x1A, 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o'};
    EXPECT_EQ(find_first_of(line, sizeof line, '\t', '\t', 0x1A), line + 2);
    EXPECT_EQ(find_first_of(line, sizeof line, 'z', 'z', 0x1A), line + 4);
    EXPECT_EQ(find_first_of(line, sizeof line, 'z', 'y', 'x'), nullptr);
}

} // namespace
} // namespace nx::text
