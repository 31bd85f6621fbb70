#pragma once
// Counts every heap allocation of the program that includes this header, and
// lets a test look at each one first (to count its bytes, or to fail it by
// throwing std::bad_alloc). It replaces the global operator new, so exactly
// one source file of a test or benchmark program may include it.
#include <atomic>
#include <cstdlib>
#include <new>

namespace tessatest {
inline std::atomic<long> gHeapAllocations{0};
// Called with the size before each allocation while set.
inline std::atomic<void (*)(std::size_t size)> gBeforeAllocation{nullptr};
} // namespace tessatest

void* operator new(std::size_t size)
{
    ++tessatest::gHeapAllocations;
    if (void (*before)(std::size_t) = tessatest::gBeforeAllocation.load(std::memory_order_relaxed))
        before(size);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
