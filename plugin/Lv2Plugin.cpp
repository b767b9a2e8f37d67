// The module's plug-in descriptor: the C entry points an LV2 host calls, each handing over to the
// instance.

#include "plugin/Lv2Instance.h"
#include "plugin/Lv2Features.h"
#include "plugin/Lv2Plugin.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/atom/atom.h>

#include <cstring>
#include <new>

namespace lv2host
{
namespace
{
// Returns 0 when the host gives no usable length, which makes the instance fall back to
// MirelithProcessor::maxBlock.
int maxBlockLength(const LV2_Feature* const* features, LV2_URID_Map& map)
{
    const auto* options = static_cast<const LV2_Options_Option*>(feature(features, LV2_OPTIONS__options));
    if (options == nullptr)
        return 0;
    const LV2_URID key = map.map(map.handle, LV2_BUF_SIZE__maxBlockLength);
    const LV2_URID intType = map.map(map.handle, LV2_ATOM__Int);
    // The array has no count: an entry with key 0 and a null value ends it. Type and size are
    // checked before the value is read as an int32_t.
    for (auto* o = options; o->key != 0 || o->value != nullptr; ++o)
        if (o->key == key && o->type == intType && o->size == sizeof(int32_t))
            return *static_cast<const int32_t*>(o->value);
    return 0;
}

Instance* self(LV2_Handle h) { return static_cast<Instance*>(h); }

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features)
{
    auto* map = static_cast<LV2_URID_Map*>(const_cast<void*>(feature(features, LV2_URID__map)));
    if (map == nullptr)
        return nullptr;
    // The caller is a C interface, which no exception may cross; a null handle is how LV2 reports
    // a failed instantiation.
    try
    {
        return new Instance(rate, maxBlockLength(features, *map), *map, pluginUri);
    }
    catch (...)
    {
        return nullptr;
    }
}

void connectPort(LV2_Handle h, uint32_t port, void* data) { self(h)->connect(port, data); }
void activate(LV2_Handle h) { self(h)->activate(); }
void run(LV2_Handle h, uint32_t samples) { self(h)->run(samples); }
void deactivate(LV2_Handle h) { self(h)->deactivate(); }
// Ends the ownership that instantiate handed to the host with the handle.
void cleanup(LV2_Handle h) { delete self(h); }

// The host's flags and features are ignored; Instance::save marks its values as plain and portable
// itself.
LV2_State_Status save(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t,
                      const LV2_Feature* const*)
{
    return self(h)->save(store, handle);
}

LV2_State_Status restore(LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t,
                         const LV2_Feature* const*)
{
    return self(h)->restore(retrieve, handle);
}

// The host keeps the pointer it is given, so the table has static lifetime.
const LV2_State_Interface stateInterface{save, restore};

const void* extensionData(const char* uri)
{
    if (std::strcmp(uri, LV2_STATE__interface) == 0)
        return &stateInterface;
    return nullptr;
}

const LV2_Descriptor descriptor{pluginUri, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData};
} // namespace
} // namespace lv2host

// A host counts up from 0 until it gets nullptr, so index 1 ends the list.
extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    return index == 0 ? &lv2host::descriptor : nullptr;
}
