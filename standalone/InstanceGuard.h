#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace standalone
{
// One TARNVEIL per user session, and a way for a second launch to call the first to the front.
//
// The framework's own guard is a lock file shared by every user of the machine, and on Linux it
// never tells the running instance that another was started. This one keeps a lock and a local
// socket in the user's runtime folder ($XDG_RUNTIME_DIR, else ~/.cache): the first launch holds
// the lock for as long as it runs (the system drops it even after a crash) and listens on the
// socket; a second launch finds the lock taken, connects to the socket and leaves. The first
// hears the connection at its next poll, on the message thread, and calls `onCall`.
// On Windows (InstanceGuardWindows.cpp) the lock is a named mutex and the call a named event, both
// in the session's own object namespace, which the system frees when the holder ends.
class InstanceGuard final : private juce::Timer
{
public:
    explicit InstanceGuard(std::function<void()> onCall);
    ~InstanceGuard() override;

    // False when another instance holds the lock. A lock that cannot be taken at all (a folder
    // that cannot be written) lets this one run unguarded.
    bool held() const noexcept { return !another; }
    // For a second launch: calls the running instance. False when it could not be reached.
    bool callRunningInstance() const;

    // Where the lock and the socket live (Linux; Windows keeps neither in a folder).
    static juce::File folder();

    // Takes the calls waiting on the socket; the timer does this every 250 ms.
    void answerCalls();

private:
    void timerCallback() override { answerCalls(); }

    std::function<void()> onCall;
#if JUCE_WINDOWS
    void* mutex = nullptr;
    void* callEvent = nullptr;
#else
    juce::File socketFile;
    int lockFile = -1;
    int listener = -1;
#endif
    bool another = false;

    JUCE_DECLARE_NON_COPYABLE(InstanceGuard)
};
} // namespace standalone
