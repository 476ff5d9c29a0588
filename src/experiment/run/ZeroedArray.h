#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

// An array of trivial elements that starts as zero bytes without being written: large ones are
// mapped from the system, which gives zeroed pages as they are first touched (a page at a time,
// so that where few elements are ever written, few pages are made at all), small ones come
// zeroed from calloc.
template <typename T>
class ZeroedArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    ZeroedArray() = default;
    explicit ZeroedArray(std::size_t count) : Count(count)
    {
        if (count == 0)
            return;
#if defined(__linux__)
        if (Bytes() >= MappedFrom) {
            void* block = mmap(nullptr, Bytes(), PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (block == MAP_FAILED)
                throw std::bad_alloc();
            Elements = static_cast<T*>(block);
#if defined(MADV_HUGEPAGE)
            madvise(block, Bytes(), MADV_HUGEPAGE);
#endif
            return;
        }
#endif
        Elements = static_cast<T*>(std::calloc(count, sizeof(T)));
        if (Elements == nullptr)
            throw std::bad_alloc();
    }
    ZeroedArray(ZeroedArray&& other) noexcept
        : Elements(std::exchange(other.Elements, nullptr)), Count(std::exchange(other.Count, 0))
    {
    }
    ZeroedArray& operator=(ZeroedArray&& other) noexcept
    {
        ZeroedArray gone(std::move(*this));
        Elements = std::exchange(other.Elements, nullptr);
        Count = std::exchange(other.Count, 0);
        return *this;
    }
    ~ZeroedArray()
    {
        if (Elements == nullptr)
            return;
#if defined(__linux__)
        if (Bytes() >= MappedFrom) {
            munmap(Elements, Bytes());
            return;
        }
#endif
        std::free(Elements);
    }

    T* data() { return Elements; }
    const T* data() const { return Elements; }
    std::size_t size() const { return Count; }
    T& operator[](std::size_t i) { return Elements[i]; }
    const T& operator[](std::size_t i) const { return Elements[i]; }
    const T* begin() const { return Elements; }
    const T* end() const { return Elements + Count; }

private:
    static constexpr std::size_t MappedFrom = std::size_t{1} << 20;
    std::size_t Bytes() const { return Count * sizeof(T); }
    T* Elements = nullptr;
    std::size_t Count = 0;
};
