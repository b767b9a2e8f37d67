#pragma once

// The framework's message loop for the plug-in's copy of it. A host calls the plug-in from threads
// of its own, none of them a loop this copy could use, so one thread runs it for every instance in
// the process: the processors' timers and the editors' windows live there. It starts with the
// first instance and ends with the last.

#include <functional>

namespace lv2host
{
class MessageThread
{
public:
    MessageThread();  // joins (starting the loop when it is the first)
    ~MessageThread(); // leaves (ending the loop when it is the last); never on the loop's thread

    // Runs `job` on the loop's thread and waits for it; runs it directly when already there.
    void run(const std::function<void()>& job);

    MessageThread(const MessageThread&) = delete;
    MessageThread& operator=(const MessageThread&) = delete;
};
} // namespace lv2host
