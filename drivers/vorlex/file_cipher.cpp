// Key schedule: byte positions of the 64-byte key block are visited as successive multiples of
// the stride 29 modulo 64 (0, 29, 58, 23, ...), a permutation because 29 is odd. The i-th visited
// position receives (i + c_i) mod 256, where c runs cyclically over the owner string followed by
// its terminating zero byte, starting at its first byte. The block is then enciphered twice in
// place with itself as the key. These values are part of the file format: never change them.
#include "file_cipher.h"

#include "byte_order.h"

#include <string>

namespace vrx {
namespace {

constexpr unsigned kStride = 29;
constexpr size_t kStart = 0;

using Words = std::array<uint32_t, 16>;

Words load(const uint8_t *p)
{
    Words w;
    for (int i = 0; i < 16; ++i)
        w[i] = get_le32(p + 4 * i);
    return w;
}

void store(const Words &w, uint8_t *p)
{
    for (int i = 0; i < 16; ++i)
        put_le32(p + 4 * i, w[i]);
}

// One encipherment; `key` may alias `w` (the key schedule reads the block as it changes).
void encipher_words(Words &w, const Words &key)
{
    for (int i = 0; i < 16; ++i) {
        const uint32_t k = key[i];
        const unsigned j = k % 16;
        const uint32_t a = w[i], c = w[j];
        w[j] = ((k & c) | (~k & a)) + k;
        w[i] = ((k & a) | (~k & c)) + k;
    }
}

void decipher_words(Words &w, const Words &key)
{
    for (int i = 15; i >= 0; --i) {
        const uint32_t k = key[i];
        const unsigned j = k % 16;
        const uint32_t x = w[i] - k, y = w[j] - k;
        w[i] = (k & x) | (~k & y);
        w[j] = (k & y) | (~k & x);
    }
}

} // namespace

CipherKey cipher_key(std::string_view owner)
{
    std::string sequence(owner);
    sequence.push_back('\0');
    uint8_t block[64] = {};
    for (unsigned i = 0; i < 64; ++i) {
        const unsigned position = (i * kStride) % 64;
        const auto c = static_cast<uint8_t>(sequence[(kStart + i) % sequence.size()]);
        block[position] = static_cast<uint8_t>(i + c);
    }
    Words w = load(block);
    encipher_words(w, w);
    encipher_words(w, w);
    return w;
}

void encipher(std::span<uint8_t> blocks, const CipherKey &key)
{
    for (size_t off = 0; off + 64 <= blocks.size(); off += 64) {
        Words w = load(blocks.data() + off);
        encipher_words(w, key);
        store(w, blocks.data() + off);
    }
}

void decipher(std::span<uint8_t> blocks, const CipherKey &key)
{
    for (size_t off = 0; off + 64 <= blocks.size(); off += 64) {
        Words w = load(blocks.data() + off);
        decipher_words(w, key);
        store(w, blocks.data() + off);
    }
}

} // namespace vrx
