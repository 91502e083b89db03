// The optional file cipher, keyed by the owner string of the first table that opened the file.
//
// Every 64-byte block of the file (header included) is transformed on its own, as sixteen
// little-endian 32-bit words; the block's position plays no part. The key is a block of the same
// shape made from the owner string by the key schedule (see file_cipher.cpp and
// docs/storage-engine.md for its fixed stride and start).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace vrx {

using CipherKey = std::array<uint32_t, 16>;

CipherKey cipher_key(std::string_view owner);

// Both take whole 64-byte blocks (the size must be a multiple of 64).
void encipher(std::span<uint8_t> blocks, const CipherKey &key);
void decipher(std::span<uint8_t> blocks, const CipherKey &key);

} // namespace vrx
