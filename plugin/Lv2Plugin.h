#pragma once

// The plug-in's URI, the one name the module, its UI and its description share.

namespace lv2host
{
inline constexpr const char* pluginUri = TARNVEIL_LV2URI;
inline constexpr const char* uiUri = TARNVEIL_LV2URI "#ui";
} // namespace lv2host
