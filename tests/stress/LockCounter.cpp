#include "stress/LockCounter.h"

#include <pthread.h>
#include <time.h>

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
// glibc keeps its implementations under a second, versioned name; binding to those directly
// (rather than through dlsym(RTLD_NEXT)) needs no lazy lookup, which could itself lock or allocate.
// Under a dynamically linked AddressSanitizer the calls pass its interceptors on the way.
extern "C"
{
int realMutexLock(pthread_mutex_t*);
int realMutexTrylock(pthread_mutex_t*);
int realRwlockRdlock(pthread_rwlock_t*);
int realRwlockWrlock(pthread_rwlock_t*);
}
__asm__(".symver realMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__(".symver realMutexTrylock, __pthread_mutex_trylock@GLIBC_2.2.5");
__asm__(".symver realRwlockRdlock, __pthread_rwlock_rdlock@GLIBC_2.2.5");
__asm__(".symver realRwlockWrlock, __pthread_rwlock_wrlock@GLIBC_2.2.5");

extern "C"
{
int pthread_mutex_lock(pthread_mutex_t* m)
{
    note();
    return realMutexLock(m);
}

int pthread_mutex_trylock(pthread_mutex_t* m)
{
    note();
    return realMutexTrylock(m);
}

int pthread_rwlock_rdlock(pthread_rwlock_t* l)
{
    note();
    return realRwlockRdlock(l);
}

int pthread_rwlock_wrlock(pthread_rwlock_t* l)
{
    note();
    return realRwlockWrlock(l);
}
}
#endif
