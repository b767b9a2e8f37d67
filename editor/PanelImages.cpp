// The panel's images: what the paint leaves the same from frame to frame, rendered once for the
// context's scale and laid back pixel for pixel. The still layer is remade when the size or scale
// changes; the held layer over it also when a key, lamp or switch changes; the still faces of the
// dials over the still layer also when the page changes. All are rendered with the very transform
// the context paints with (less any whole-pixel offset), so every primitive in them lands on the
// same pixels, with the same coverage, as when painted.

#include "editor/Palette.h"
#include "editor/Panel.h"
#include "engine/PluginProcessor.h"

bool MirelithEditor::Panel::drawImages(juce::Graphics& g)
{
    const auto device = rackui::deviceTransform(g);
    if (!device)
        return false;
    const auto wanted = rackui::placementFor(*device);
    if (!wanted)
        return false;

    if (stillImage.isNull() || wanted->render != placement.render)
    {
        placement = *wanted;
        renderStill(placement);
    }
    placement.offset = wanted->offset;
    const auto visible = visibleDials();
    if (faceImage.isNull() || visible != facesShown || page != facesPage)
        renderFaces(visible);
    const int word = heldWord();
    if (heldImage.isNull() || word != heldShown)
        renderHeld(word);

    // Where the clip reaches past the image (a context larger than the panel) the black ground shows.
    const auto area = rackui::pixelsOf(g.getClipBounds(), *device) - placement.offset;
    if (!heldImage.getBounds().contains(area))
        g.fillAll(rackui::black);
    rackui::copyPixels(g, *device, heldImage, area, placement.offset);

    paintContext = &g.getInternalContext();
    paintDevice = *device;
    paintOffset = placement.offset;
    return true;
}

void MirelithEditor::Panel::paintOverChildren(juce::Graphics&) { paintContext = nullptr; }

bool MirelithEditor::Panel::drawStillFace(juce::Graphics& g, const rackui::Dial& d)
{
    if (paintContext != &g.getInternalContext() || faceImage.isNull() || facesPage != page)
        return false;
    // Only a dial painted as the panel's child, in the paint that just laid the panel's image.
    const auto device = rackui::deviceTransform(g);
    if (!device || *device != juce::AffineTransform::translation(d.getPosition()).followedBy(paintDevice))
        return false;
    const auto area = rackui::pixelsOf(d.getBounds(), placement.render).expanded(1);
    rackui::copyPixels(g, *device, faceImage, area, paintOffset);
    return true;
}

void MirelithEditor::Panel::renderStill(const rackui::DevicePlacement& p)
{
    const auto size = rackui::pixelsOf(getLocalBounds(), p.render);
    // Opaque, so laying it back is a plain copy of each pixel; the renderer draws onto opaque pixels
    // of either format alike.
    stillImage = juce::Image(juce::Image::RGB, size.getRight() + 1, size.getBottom() + 1, false);
    {
        juce::Graphics g(stillImage);
        g.addTransform(p.render);
        paintLayer(g, rackui::Layer::still);
    }
    heldImage = {};
    faceImage = {};
    ++stillRenders;
}

void MirelithEditor::Panel::renderHeld(int word)
{
    heldImage = stillImage.createCopy();
    {
        juce::Graphics g(heldImage);
        g.addTransform(placement.render);
        paintLayer(g, rackui::Layer::held);
    }
    heldShown = word;
    ++heldRenders;
}

void MirelithEditor::Panel::renderFaces(std::uint64_t visible)
{
    faceImage = stillImage.createCopy();
    {
        juce::Graphics g(faceImage);
        g.addTransform(placement.render);
        pageContent(g, rackui::Layer::still);
        // As the framework paints a child: clipped to its bounds, then moved to its origin.
        for (auto& d : dials)
            if (d->isVisible())
            {
                const juce::Graphics::ScopedSaveState saved(g);
                if (g.reduceClipRegion(d->getBounds()))
                {
                    g.setOrigin(d->getPosition());
                    d->paintFace(g, rackui::Layer::still);
                }
            }
    }
    facesShown = visible;
    facesPage = page;
    ++faceRenders;
}

int MirelithEditor::Panel::heldWord() const
{
    namespace row = mire::row;
    const int channel = (int) processor.parameterValue(row::channel) & 1;
    return (((switchWord() * 4 + page) * 2 + channel) * 2 + (on(row::power) ? 1 : 0)) * 4 +
           (on(row::midi) ? 2 : 0) + (on(row::tuner) ? 1 : 0);
}

std::uint64_t MirelithEditor::Panel::visibleDials() const
{
    std::uint64_t mask = 0;
    for (size_t i = 0; i < dials.size(); ++i)
        if (dials[i]->isVisible())
            mask |= std::uint64_t{1} << i;
    return mask;
}
