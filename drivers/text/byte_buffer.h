// Byte buffers of the table object (I/O buffer, conversion buffer) that report a failed
// allocation instead of throwing, so that an open can fail with 8 and leave nothing open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace nx::text {

class ByteBuffer {
public:
    ByteBuffer() = default;
    // False when the memory cannot be had; the buffer is then left as it was.
    bool allocate(size_t size);
    void reset() { bytes_.reset(); size_ = 0; }
    std::span<uint8_t> span() const { return {bytes_.get(), size_}; }
    size_t size() const { return size_; }
    uint8_t *data() const { return bytes_.get(); }
    void swap(ByteBuffer &other) noexcept { bytes_.swap(other.bytes_); std::swap(size_, other.size_); }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t size_ = 0;
};

// Test seam: the next `count` allocations of any ByteBuffer fail.
void fail_next_allocations(int count);

} // namespace nx::text
