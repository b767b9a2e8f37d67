#include "plugin/MessageThread.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <future>
#include <mutex>
#include <thread>

namespace lv2host
{
namespace
{
struct Loop
{
    std::mutex mutex;
    int users = 0;
    std::thread thread;

    // A host that exits without cleaning up its instances leaves the loop running; the process
    // is ending, and a joinable thread destroyed here would abort it.
    ~Loop()
    {
        if (thread.joinable())
            thread.detach();
    }
};

Loop& loop()
{
    static Loop l;
    return l;
}

void runLoop(std::promise<void>* started)
{
    // The thread that creates the message manager is its message thread.
    juce::initialiseJuce_GUI();
    started->set_value();
    juce::MessageManager::getInstance()->runDispatchLoop();
    juce::shutdownJuce_GUI();
}
} // namespace

MessageThread::MessageThread()
{
    auto& l = loop();
    const std::lock_guard<std::mutex> lock(l.mutex);
    if (l.users++ > 0)
        return;
    std::promise<void> started;
    auto ready = started.get_future();
    l.thread = std::thread(runLoop, &started);
    ready.wait();
}

MessageThread::~MessageThread()
{
    auto& l = loop();
    const std::lock_guard<std::mutex> lock(l.mutex);
    if (--l.users > 0)
        return;
    // The loop's thread deletes the loop's objects as soon as it has ended, while a post from this
    // thread is still inside them for a moment after the message is queued (it takes the queue's
    // lock once more). So the message that ends the loop waits on the loop's thread until the post
    // that carried it has returned here.
    std::promise<void> posted;
    auto returned = posted.get_future().share();
    const bool queued = juce::MessageManager::callAsync(
        [returned]
        {
            returned.wait();
            juce::MessageManager::getInstance()->stopDispatchLoop();
        });
    posted.set_value();
    if (queued)
        l.thread.join();
    else
        l.thread.detach(); // no loop left to take the message: nothing to wait for
}

void MessageThread::run(const std::function<void()>& job)
{
    auto* manager = juce::MessageManager::getInstance();
    if (manager->isThisTheMessageThread())
    {
        job();
        return;
    }
    manager->callFunctionOnMessageThread(
        [](void* data) -> void*
        {
            (*static_cast<const std::function<void()>*>(data))();
            return nullptr;
        },
        const_cast<std::function<void()>*>(&job));
}
} // namespace lv2host
