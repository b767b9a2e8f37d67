#pragma once

// Counts the lock acquisitions a thread makes while a LockWatch is alive on it: every call of
// pthread_mutex_lock, pthread_mutex_trylock, pthread_rwlock_rdlock and pthread_rwlock_wrlock
// through their exported entry points. std::mutex, juce::CriticalSection, juce::WaitableEvent and
// the parameter listeners' locks all end there; juce::SpinLock does not (it never sleeps, and the
// convolution's engine hand-over only ever tries it).
//
// ThreadSanitizer intercepts the same functions and must see every lock, so under it the hooks are
// left out and available() is false.

namespace stress
{
class LockWatch
{
public:
    LockWatch() noexcept;
    ~LockWatch();
    LockWatch(const LockWatch&) = delete;
    LockWatch& operator=(const LockWatch&) = delete;

    // Locks taken on this thread since construction.
    long count() const noexcept { return taken; }

    static bool available() noexcept;

private:
    long taken = 0;
    long* outer = nullptr;
};
} // namespace stress
