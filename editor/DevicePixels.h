#pragma once

// The pixels behind a graphics context. An image rendered earlier can stand in for painting only if
// it lands on the very pixels the painting would have produced, which needs the context's mapping
// from user space to pixels; the framework's software renderer keeps that mapping to itself.

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace rackui
{
struct DevicePlacement
{
    // The transform to render a stand-in image with: the context's scale and the fraction of its
    // offset, so that the image's pixel (0, 0) is the context's pixel `offset`.
    juce::AffineTransform render;
    juce::Point<int> offset;
};

// The context's user-to-pixel transform; none unless it is the software renderer.
std::optional<juce::AffineTransform> deviceTransform(juce::Graphics& g);

// How an image must be rendered to stand in for painting through `device`; none if the transform
// rotates, mirrors or shears (images are laid back by whole pixels only).
std::optional<DevicePlacement> placementFor(const juce::AffineTransform& device);

// The smallest block of pixels that holds `area` (user space) under `transform`.
juce::Rectangle<int> pixelsOf(juce::Rectangle<int> area, const juce::AffineTransform& transform);

// Replaces the pixels of g (whose device transform is `device`) that its clip lets through with the
// pixels `area` of `image`, the image's pixel (0, 0) landing on the context's pixel `at`.
void copyPixels(juce::Graphics& g, const juce::AffineTransform& device, const juce::Image& image,
                juce::Rectangle<int> area, juce::Point<int> at);
} // namespace rackui
