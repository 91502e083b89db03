#include "byte_buffer.h"

#include <new>

namespace nx::text {

namespace {
int failures_pending = 0;
}

void fail_next_allocations(int count) { failures_pending = count; }

bool ByteBuffer::allocate(size_t size) {
    if (failures_pending > 0) {
        --failures_pending;
        return false;
    }
    // One byte more than asked, so that a buffer of size 0 still has an address.
    std::unique_ptr<uint8_t[]> fresh(new (std::nothrow) uint8_t[size + 1]());
    if (!fresh)
        return false;
    bytes_ = std::move(fresh);
    size_ = size;
    return true;
}

} // namespace nx::text
