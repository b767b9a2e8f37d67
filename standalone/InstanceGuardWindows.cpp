#include "standalone/InstanceGuard.h"

#include <windows.h>

namespace standalone
{
namespace
{
// "Local\" is the logon session's namespace: one instance per user at the machine, as on Linux.
const wchar_t* const mutexName = L"Local\\TARNVEIL.instance";
const wchar_t* const callName = L"Local\\TARNVEIL.call";
} // namespace

juce::File InstanceGuard::folder()
{
    return {};
}

InstanceGuard::InstanceGuard(std::function<void()> callback) : onCall(std::move(callback))
{
    // A mutex that cannot be made at all lets this one run unguarded.
    mutex = CreateMutexW(nullptr, TRUE, mutexName);
    if (mutex == nullptr)
        return;
    if (GetLastError() == ERROR_ALREADY_EXISTS)
    {
        another = true;
        CloseHandle(mutex);
        mutex = nullptr;
        return;
    }
    // Auto-reset: several calls before the next poll count as one. A call made while the window
    // is still being built waits in the event.
    callEvent = CreateEventW(nullptr, FALSE, FALSE, callName);
    if (callEvent != nullptr)
        startTimer(250);
}

InstanceGuard::~InstanceGuard()
{
    stopTimer();
    if (callEvent != nullptr)
        CloseHandle(callEvent);
    if (mutex != nullptr)
        CloseHandle(mutex);
}

bool InstanceGuard::callRunningInstance() const
{
    // The running instance may have made its mutex a moment ago and not its event yet.
    for (int attempt = 0; attempt < 30; ++attempt)
    {
        if (HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, callName))
        {
            const bool reached = SetEvent(event) != 0;
            CloseHandle(event);
            return reached;
        }
        juce::Thread::sleep(100);
    }
    return false;
}

void InstanceGuard::answerCalls()
{
    if (callEvent != nullptr && WaitForSingleObject(callEvent, 0) == WAIT_OBJECT_0 && onCall)
        onCall();
}
} // namespace standalone
