// Run-length coding of a page's item part.
//
//   group := L literal[L] R        (the last literal byte is repeated R more times)
//   final := L literal[L]          (no R; L may be 0 only here)
//   L, R  := little-endian base-128 numbers: 7 bits per byte, bit 7 set on every byte but the last
//
// Runs of four or more equal bytes are coded; shorter ones stay literal.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vrx {

// Appends the coded stream to `out`; returns false (and appends nothing) when the input has no
// run of four equal bytes.
bool compress(std::span<const uint8_t> in, std::vector<uint8_t> &out);

// Expands `in` into exactly `expected` bytes appended to `out`. False when the stream is
// malformed (`out` is then left as it was): it ends early, overruns `expected`, or repeats
// before any literal.
bool expand(std::span<const uint8_t> in, size_t expected, std::vector<uint8_t> &out);
// The same into `out`, which the stream must fill exactly.
bool expand(std::span<const uint8_t> in, std::span<uint8_t> out);

} // namespace vrx
