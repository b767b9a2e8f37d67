#pragma once

// Which part of a picture a paint routine draws: all of it in its drawing order, only what stays the
// same from frame to frame (the panel keeps that in images), or only what can change between frames.

namespace rackui
{
enum class Layer
{
    all,
    still,
    moving,
};

inline bool drawsStill(Layer layer) noexcept { return layer != Layer::moving; }
inline bool drawsMoving(Layer layer) noexcept { return layer != Layer::still; }
} // namespace rackui
