#pragma once

// The data of the host feature with the given URI, or nullptr when the host offers none.

#include <lv2/core/lv2.h>

#include <cstring>

namespace lv2host
{
inline const void* feature(const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp((*f)->URI, uri) == 0)
            return (*f)->data;
    return nullptr;
}
} // namespace lv2host
