#include "editor/DevicePixels.h"

#include <cmath>

namespace rackui
{
namespace
{
// Reads the renderer's current state through a member pointer formed in a derived class, which the
// language allows for protected members; it is applied only to real renderers, never to an object
// of this type.
struct RendererState : juce::LowLevelGraphicsSoftwareRenderer
{
    static juce::AffineTransform transformOf(juce::LowLevelGraphicsSoftwareRenderer& renderer)
    {
        constexpr auto stack = &RendererState::stack;
        return (renderer.*stack)->transform.getTransform();
    }
};
} // namespace

std::optional<juce::AffineTransform> deviceTransform(juce::Graphics& g)
{
    if (auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*>(&g.getInternalContext()))
        return RendererState::transformOf(*renderer);
    return std::nullopt;
}

std::optional<DevicePlacement> placementFor(const juce::AffineTransform& device)
{
    if (device.mat01 != 0.0f || device.mat10 != 0.0f || !(device.mat00 > 0.0f) || !(device.mat11 > 0.0f))
        return std::nullopt;
    const float x = std::floor(device.mat02), y = std::floor(device.mat12);
    if (!(std::abs(x) < 1.0e6f && std::abs(y) < 1.0e6f))
        return std::nullopt;
    // mat02 - floor(mat02) is exact, so a context with a whole-pixel offset renders with none.
    const juce::AffineTransform render(device.mat00, 0.0f, device.mat02 - x, 0.0f, device.mat11, device.mat12 - y);
    return DevicePlacement{render, {(int) x, (int) y}};
}

juce::Rectangle<int> pixelsOf(juce::Rectangle<int> area, const juce::AffineTransform& transform)
{
    // The same rounding the framework uses when it clips a child to its bounds.
    return area.transformedBy(transform);
}

void copyPixels(juce::Graphics& g, const juce::AffineTransform& device, const juce::Image& image,
                juce::Rectangle<int> area, juce::Point<int> at)
{
    area = area.getIntersection(image.getBounds());
    if (area.isEmpty())
        return;
    const juce::Graphics::ScopedSaveState saved(g);
    // Low quality makes the renderer round a near-whole offset instead of resampling; an opaque
    // colour makes it copy the image at full strength.
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
    g.setColour(juce::Colours::black);
    const auto position = area.getPosition() + at;
    g.drawImageTransformed(image.getClippedImage(area),
                           juce::AffineTransform::translation((float) position.x, (float) position.y)
                               .followedBy(device.inverted()));
}
} // namespace rackui
