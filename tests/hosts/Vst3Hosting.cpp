// JUCE's VST3 hosting, compiled here on its own for the host checks, as Lv2Hosting.cpp does for
// LV2: the project's one JUCE build stays without JUCE_PLUGINHOST_VST3, as the plug-in and the app
// must be, and only the VST3 format (with the SDK parts it carries) is added on top.

#define JUCE_CORE_INCLUDE_NATIVE_HEADERS 1
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/utsname.h>
#undef KeyPress

namespace juce
{
// The format runs some calls on the message thread and waits for them; the framework's own helper
// for that lives in a unit this build does not compile with the flag.
template <typename Call>
void callOnMessageThread(Call&& call)
{
    auto* manager = MessageManager::getInstance();
    if (manager->existsAndIsLockedByCurrentThread())
    {
        call();
        return;
    }
    WaitableEvent done;
    MessageManager::callAsync([&] {
        call();
        done.signal();
    });
    done.wait();
}
} // namespace juce

#include <juce_audio_processors/utilities/juce_FlagCache.h>
#include <juce_audio_processors/format_types/juce_VST3PluginFormat.cpp>
