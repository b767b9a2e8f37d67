#pragma once

// Which part of a picture a paint routine draws, by how often it changes: all of it in its drawing
// order; only what stays the same at one size (`still`); only what changes with a parameter, a click
// or the page (`held`); only what changes from frame to frame (`live`: levels, glow, display); or
// everything but the still part (`moving`). The panel keeps the still and held parts in images.

namespace rackui
{
enum class Layer
{
    all,
    still,
    held,
    live,
    moving,
};

inline bool drawsStill(Layer layer) noexcept { return layer == Layer::all || layer == Layer::still; }
inline bool drawsHeld(Layer layer) noexcept
{
    return layer == Layer::all || layer == Layer::held || layer == Layer::moving;
}
inline bool drawsLive(Layer layer) noexcept
{
    return layer == Layer::all || layer == Layer::live || layer == Layer::moving;
}
inline bool drawsMoving(Layer layer) noexcept { return drawsHeld(layer) || drawsLive(layer); }
} // namespace rackui
