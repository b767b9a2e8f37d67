#include "stress/LockCounter.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>

#if defined(__SANITIZE_THREAD__)
#define TARNVEIL_LOCK_HOOKS 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TARNVEIL_LOCK_HOOKS 0
#endif
#endif
#ifndef TARNVEIL_LOCK_HOOKS
#define TARNVEIL_LOCK_HOOKS 1
#endif

namespace
{
// A plain pointer in static TLS of the executable: reading it needs neither an allocation nor a
// lock, so the hooks are safe from the first lock the C++ runtime takes before main.
thread_local long* counter = nullptr;

inline void note() noexcept
{
    if (counter != nullptr)
        ++*counter;
}
} // namespace

namespace stress
{
LockWatch::LockWatch() noexcept : outer(counter) { counter = &taken; }

LockWatch::~LockWatch()
{
    counter = outer;
    if (outer != nullptr)
        *outer += taken;
}

bool LockWatch::available() noexcept { return TARNVEIL_LOCK_HOOKS != 0; }
} // namespace stress

#if TARNVEIL_LOCK_HOOKS
namespace
{
// The next definition in the search order: the C library's, or a sanitizer's interceptor in front
// of it. Looked up on first use (the first lock is taken before main) and kept; the lookup goes
// through the dynamic linker's own locks, never through these hooks.
template <typename Function>
Function next(std::atomic<Function>& cache, const char* name) noexcept
{
    Function f = cache.load(std::memory_order_acquire);
    if (f == nullptr)
    {
        f = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
        cache.store(f, std::memory_order_release);
    }
    return f;
}

using MutexFunction = int (*)(pthread_mutex_t*);
using RwlockFunction = int (*)(pthread_rwlock_t*);
std::atomic<MutexFunction> mutexLock{nullptr}, mutexTrylock{nullptr};
std::atomic<RwlockFunction> rwlockRdlock{nullptr}, rwlockWrlock{nullptr};
} // namespace

extern "C"
{
int pthread_mutex_lock(pthread_mutex_t* m)
{
    note();
    return next(mutexLock, "pthread_mutex_lock")(m);
}

int pthread_mutex_trylock(pthread_mutex_t* m)
{
    note();
    return next(mutexTrylock, "pthread_mutex_trylock")(m);
}

int pthread_rwlock_rdlock(pthread_rwlock_t* l)
{
    note();
    return next(rwlockRdlock, "pthread_rwlock_rdlock")(l);
}

int pthread_rwlock_wrlock(pthread_rwlock_t* l)
{
    note();
    return next(rwlockWrlock, "pthread_rwlock_wrlock")(l);
}
}
#endif
