#pragma once

// The plug-in's X11 UI: the editor of the instance it belongs to (reached through the host's
// instance-access feature), embedded in the host's window. Whatever changes inside the processor
// (editor, presets, MIDI channel switches) goes to the host as port writes from the host's own UI
// thread, in its idle calls; what the host writes to the ports reaches the editor through the
// instance, which applies it on the audio thread and tells the editor's controls.

#include "plugin/EditorFrame.h"
#include "plugin/Lv2Instance.h"

#include <lv2/ui/ui.h>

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

    // Message thread only.
    EditorFrame& frame() noexcept { return *view; }

private:
    Instance& instance;
    Host host;
    std::unique_ptr<EditorFrame> view;
    uintptr_t window = 0;
    std::atomic<uint64_t> wantedSize{0}; // width << 32 | height, 0 when none
};
} // namespace lv2host
