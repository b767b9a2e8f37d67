#pragma once

// The plug-in's X11 UI: the editor of the instance it belongs to (reached through the host's
// instance-access feature), embedded in the host's window. Whatever changes inside the processor
// (editor, presets, MIDI channel switches) goes to the host as port writes from the host's own UI
// thread, in its idle calls. What the host writes to the ports reaches the editor twice: from its
// notifications to this UI at once, running or not, and from the instance, which applies each
// port on the audio thread and tells the editor's controls.

#include "plugin/EditorFrame.h"
#include "plugin/HostFocus.h"
#include "plugin/Lv2Instance.h"

#include <lv2/ui/ui.h>

#include <array>
#include <atomic>
#include <memory>

namespace lv2host
{
class Ui
{
public:
    struct Host
    {
        LV2UI_Write_Function write = nullptr;
        LV2UI_Controller controller = nullptr;
        const LV2UI_Resize* resize = nullptr; // may be null
        const LV2UI_Touch* touch = nullptr;   // may be null
        uintptr_t parent = 0;                 // 0: a window of its own
    };

    Ui(Instance& instance, const Host& host);
    ~Ui();

    LV2UI_Widget widget() const noexcept { return reinterpret_cast<LV2UI_Widget>(window); }

    // The host's UI thread, regularly: hands the processor's changes to the host. 0 while open.
    int idle();
    // The host resizes the window it embeds.
    int resize(int width, int height);
    // The host's UI thread: the host tells of a port's value (LV2's port_event).
    void portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer);

    // Message thread only.
    EditorFrame& frame() noexcept { return *view; }

private:
    Instance& instance;
    Host host;
    std::unique_ptr<EditorFrame> view;
    std::unique_ptr<x11embed::HostFocus> focus; // message thread; goes before the view
    uintptr_t window = 0;
    std::atomic<uint64_t> wantedSize{0}; // width << 32 | height, 0 when none
    // The last value this UI wrote to each control port and the host has not told of since
    // (NaN when none). Hosts tell their UI of its own writes too; those notices are old news by the
    // time they come (the control may have moved on) and must not set it back. Host's UI thread.
    std::array<float, mire::numParameters> written{};
    // What each control port holds in the host as far as this UI knows: the instance's last
    // reading of the port, then each notice and each write. A change inside the processor that
    // leaves a port where the host has it is not written: a host marks its session modified on
    // any write (Qtractor does), and a session restored with its ports and state in step, opened
    // in the editor, has changed nothing. Host's UI thread.
    std::array<float, mire::numParameters> hostHolds{};
};
} // namespace lv2host
