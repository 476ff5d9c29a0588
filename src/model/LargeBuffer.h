#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

// An allocator for a lattice's large arrays: blocks of a megabyte or more start on a 2 MiB
// boundary and ask the system for huge pages, so that touching a large lattice's memory for the
// first time costs one page fault per 2 MiB instead of per 4 KiB (on a virtual machine such
// faults took most of a 2048 × 2048 run's setup). Smaller blocks are allocated as usual.
template <typename T>
struct LargeAllocator {
    using value_type = T;
    static constexpr std::size_t HugePage = std::size_t{1} << 21;

    LargeAllocator() = default;
    template <typename U>
    LargeAllocator(const LargeAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t count)
    {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < (std::size_t{1} << 20))
            return static_cast<T*>(::operator new(bytes));
        const std::size_t rounded = (bytes + HugePage - 1) / HugePage * HugePage;
        void* block = std::aligned_alloc(HugePage, rounded);
        if (block == nullptr)
            throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
        madvise(block, rounded, MADV_HUGEPAGE);
#endif
        return static_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t count) noexcept
    {
        if (count * sizeof(T) < (std::size_t{1} << 20))
            ::operator delete(block);
        else
            std::free(block);
    }
    // Elements made without a value (resize(n) leaves doubles unwritten): the memory is first
    // touched where it is first written, which may be on several threads (FillInBands).
    template <typename U>
    void construct(U* place) noexcept
    {
        ::new (static_cast<void*>(place)) U;
    }
    template <typename U, typename... Arguments>
    void construct(U* place, Arguments&&... arguments)
    {
        ::new (static_cast<void*>(place)) U(std::forward<Arguments>(arguments)...);
    }

    template <typename U>
    bool operator==(const LargeAllocator<U>&) const noexcept
    {
        return true;
    }
};

template <typename T>
using LargeVector = std::vector<T, LargeAllocator<T>>;

// Sets `count` elements from `first` to `value`, in bands on up to `threads` threads where there
// are enough of them for a thread to pay (a large lattice's first touch of its memory, which
// the system zeroes page by page, goes as fast as the threads).
template <typename T>
void FillInBands(T* first, std::size_t count, T value, unsigned threads)
{
    const std::size_t bands =
        std::max<std::size_t>(1, std::min<std::size_t>(threads, count / (std::size_t{1} << 18)));
    std::vector<std::jthread> helpers;
    for (std::size_t b = 1; b < bands; ++b)
        helpers.emplace_back([=] {
            std::fill(first + count * b / bands, first + count * (b + 1) / bands, value);
        });
    std::fill(first, first + count / bands, value);
}
