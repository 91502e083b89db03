// Byte buffers that are always written before they are read: growing one leaves the new bytes
// as they come from the allocator instead of zeroing them first. Pages are read and unpacked
// into these many times a second, and the zeroing cost as much as the unpacking.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace vrx {

template <class T>
struct UninitializedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <class U>
    UninitializedAllocator(const UninitializedAllocator<U> &) noexcept
    {
    }
    template <class U>
    void construct(U *p) noexcept
    {
        ::new (static_cast<void *>(p)) U; // default-initialised: no zeroing for bytes
    }
    template <class U, class... Args>
    void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};

using RawBytes = std::vector<uint8_t, UninitializedAllocator<uint8_t>>;

} // namespace vrx
