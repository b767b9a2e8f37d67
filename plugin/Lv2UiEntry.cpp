// The module's UI descriptor: the C entry points an LV2 host calls for the UI.

#include "plugin/Lv2Features.h"
#include "plugin/Lv2Plugin.h"
#include "plugin/Lv2Ui.h"

#include <lv2/instance-access/instance-access.h>

#include <cstring>

namespace lv2host
{
namespace
{
// The handle the host keeps is the Ui pointer instantiate returned, so every later call finds its
// object by this cast.
Ui* self(LV2UI_Handle h) { return static_cast<Ui*>(h); }

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* uri, const char*, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    auto* instance = static_cast<Instance*>(const_cast<void*>(feature(features, LV2_INSTANCE_ACCESS_URI)));
    // The editor works directly on the instance, so a host that gives no instance access gets no
    // UI.
    if (instance == nullptr || std::strcmp(uri, pluginUri) != 0)
        return nullptr;
    Ui::Host host;
    host.write = write;
    host.controller = controller;
    host.resize = static_cast<const LV2UI_Resize*>(feature(features, LV2_UI__resize));
    host.touch = static_cast<const LV2UI_Touch*>(feature(features, LV2_UI__touch));
    // Without a parent feature this becomes 0, and the editor opens in a window of its own.
    host.parent = reinterpret_cast<uintptr_t>(feature(features, LV2_UI__parent));
    // No exception may cross into the host's C code, so a constructor that throws is reported as a
    // null handle.
    try
    {
        auto* ui = new Ui(*instance, host);
        *widget = ui->widget();
        return ui;
    }
    catch (...)
    {
        return nullptr;
    }
}

void cleanup(LV2UI_Handle h) { delete self(h); }

void portEvent(LV2UI_Handle h, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
    self(h)->portEvent(port, size, format, buffer);
}

int idle(LV2UI_Handle h) { return self(h)->idle(); }
int resize(LV2UI_Feature_Handle h, int width, int height) { return self(static_cast<LV2UI_Handle>(h))->resize(width, height); }

const LV2UI_Idle_Interface idleInterface{idle};
// The handle stays null because a host calling this as extension data passes the UI's own handle,
// which resize casts back.
const LV2UI_Resize resizeInterface{nullptr, resize};

const void* extensionData(const char* uri)
{
    if (std::strcmp(uri, LV2_UI__idleInterface) == 0)
        return &idleInterface;
    if (std::strcmp(uri, LV2_UI__resize) == 0)
        return &resizeInterface;
    return nullptr;
}

const LV2UI_Descriptor descriptor{uiUri, instantiate, cleanup, portEvent, extensionData};
} // namespace
} // namespace lv2host

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index)
{
    // Hosts count up from 0 until they get null, so index 1 ends the listing.
    return index == 0 ? &lv2host::descriptor : nullptr;
}
