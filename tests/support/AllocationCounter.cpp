/*
 * Counts heap allocations by standing in for the program's global allocation functions. Each
 * replaced entry point that hands out memory calls note(), which raises a per-thread count and a
 * program-wide one, and then passes the request to an underlying allocator. The operators reach
 * that allocator through the TESTSUPPORT_RAW macros, which a normal build points at glibc's
 * internal names and a sanitizer build at the standard functions, leaving malloc to the sanitizer.
 * Callers read the counts through the testsupport functions and compare two readings, since
 * nothing resets them.
 */
#include "support/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESTSUPPORT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
// The feature test has its own #if because a preprocessor without __has_feature could not parse
// the call, even behind a defined() check in the same condition.
#define TESTSUPPORT_SANITIZED 1
#endif
#endif

namespace
{
// Trivially initialised, so the first use from inside malloc needs no allocation of its own.
thread_local long long threadCount = 0;
// Constant-initialised, so allocations made by static constructors elsewhere find it ready.
std::atomic<long long> totalCount{0};

// Runs before the allocation is attempted, so a request that then fails is still counted. It must
// not allocate, or it would re-enter itself through the hooks.
inline void note()
{
    ++threadCount;
    // Relaxed is enough because the total is only a number and orders no other memory.
    totalCount.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

namespace testsupport
{
long long allocationsOnThisThread() { return threadCount; }
long long allocationsOnAllThreads() { return totalCount.load(std::memory_order_relaxed); }
bool mallocIsCounted()
{
#ifdef TESTSUPPORT_SANITIZED
    return false;
#else
    return true;
#endif
}
} // namespace testsupport

#ifndef TESTSUPPORT_SANITIZED
// glibc's allocator under its exported internal names; the program's malloc family forwards there.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t size)
{
    note();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size)
{
    note();
    return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size)
{
    // Counts one for every call, even when the block shrinks or stays where it is.
    note();
    return __libc_realloc(p, size);
}
void free(void* p) { __libc_free(p); }
void* memalign(size_t alignment, size_t size)
{
    note();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size)
{
    note();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size)
{
    // A power of two has a single bit set, so 24 is refused (24 & 23 is 16) while 64 passes (64 &
    // 63 is 0). Refused requests are not counted, and errors come back as the return value with
    // *out untouched.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return 22; // EINVAL
    note();
    void* p = __libc_memalign(alignment, size);
    if (!p)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
}
// Bypasses the malloc defined above, which would count each operator new a second time.
#define TESTSUPPORT_RAW_ALLOC(size) __libc_malloc(size)
#define TESTSUPPORT_RAW_ALIGNED(align, size) __libc_memalign(align, size)
#define TESTSUPPORT_RAW_FREE(p) __libc_free(p)
#else
#define TESTSUPPORT_RAW_ALLOC(size) std::malloc(size)
// std::aligned_alloc expects a size that is a multiple of the alignment, so 100 bytes at 64 become
// (100 + 63) / 64 * 64 = 128.
#define TESTSUPPORT_RAW_ALIGNED(align, size) std::aligned_alloc(align, ((size) + (align) - 1) / (align) * (align))
#define TESTSUPPORT_RAW_FREE(p) std::free(p)
#endif

namespace
{
void* allocate(std::size_t size)
{
    note();
    // A zero-size new must still yield a non-null pointer, so it asks for one byte; a null here
    // then only means failure.
    if (void* p = TESTSUPPORT_RAW_ALLOC(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t align)
{
    note();
    if (void* p = TESTSUPPORT_RAW_ALIGNED(static_cast<std::size_t>(align), size ? size : 1))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    note();
    return TESTSUPPORT_RAW_ALLOC(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    note();
    return TESTSUPPORT_RAW_ALLOC(size ? size : 1);
}
void* operator new(std::size_t size, std::align_val_t align) { return allocateAligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return allocateAligned(size, align); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    note();
    return TESTSUPPORT_RAW_ALIGNED(static_cast<std::size_t>(align), size ? size : 1);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    note();
    return TESTSUPPORT_RAW_ALIGNED(static_cast<std::size_t>(align), size ? size : 1);
}

// Every delete form ends in the same raw free, which must stay paired with the raw allocation
// macros; size and alignment are not needed to release a block.
void operator delete(void* p) noexcept { TESTSUPPORT_RAW_FREE(p); }
void operator delete[](void* p) noexcept { TESTSUPPORT_RAW_FREE(p); }
void operator delete(void* p, std::size_t) noexcept { TESTSUPPORT_RAW_FREE(p); }
void operator delete[](void* p, std::size_t) noexcept { TESTSUPPORT_RAW_FREE(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { TESTSUPPORT_RAW_FREE(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { TESTSUPPORT_RAW_FREE(p); }
void operator delete(void* p, std::align_val_t) noexcept { TESTSUPPORT_RAW_FREE(p); }
void operator delete[](void* p, std::align_val_t) noexcept { TESTSUPPORT_RAW_FREE(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { TESTSUPPORT_RAW_FREE(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { TESTSUPPORT_RAW_FREE(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { TESTSUPPORT_RAW_FREE(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { TESTSUPPORT_RAW_FREE(p); }
