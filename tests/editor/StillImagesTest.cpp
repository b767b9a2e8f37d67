// The paint that lays its still parts from images against painting every step afresh in drawing
// order: the editor's whole picture, pixel for pixel, at the sizes a user meets, through a run of
// states that change what moves, in partial repaints, and across the changes that remake the images.

#include "EditorTestSupport.h"

namespace
{
using editortest::EditorTest;
namespace row = mire::row;

// Pixels of `area` (all of the image if empty) that differ at all between two images of one size.
int differingPixels(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area = {})
{
    if (a.getBounds() != b.getBounds())
        return a.getWidth() * a.getHeight();
    if (area.isEmpty())
        area = a.getBounds();
    const juce::Image::BitmapData da(a, juce::Image::BitmapData::readOnly), db(b, juce::Image::BitmapData::readOnly);
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += da.getPixelColour(x, y) != db.getPixelColour(x, y) ? 1 : 0;
    return n;
}

// Pixels left (partly) transparent.
int unpaintedPixels(const juce::Image& image)
{
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += data.getPixelColour(x, y).getAlpha() != 255 ? 1 : 0;
    return n;
}

// The editor as the framework paints it into a window, from the images or painting every step.
juce::Image paintWhole(MirelithEditor& editor, bool cached)
{
    editor.panel->cacheStill = cached;
    juce::Image image(juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    {
        juce::Graphics g(image);
        editor.paintEntireComponent(g, true);
    }
    editor.panel->cacheStill = true;
    return image;
}

struct EditorSize
{
    int width, height;
};

void PrintTo(const EditorSize& s, std::ostream* os) { *os << s.width << " x " << s.height; }

class StillImages : public EditorTest, public ::testing::WithParamInterface<EditorSize>
{
protected:
    StillImages() { editor->setSize(GetParam().width, GetParam().height); }

    juce::Image paintEditor(bool cached) { return paintWhole(*editor, cached); }

    // A panel region in editor pixels, as the framework clips a repaint of it.
    juce::Rectangle<int> editorPixels(juce::Rectangle<int> area)
    {
        return area.transformedBy(panel().getTransform()).getIntersection(editor->getLocalBounds());
    }

    // The whole picture, and each region the refresh timer repaints: a repaint from the images gives
    // the full paint's pixels there (one painted afresh does not: the photographs' resampling depends
    // on the clip). The region's outermost pixels are left out of that comparison, as there the
    // framework's clipping rounds the coverage of a shape that crosses the edge its own way, cached or
    // not; every one of them must still have been painted.
    void expectSamePicture(const char* scene)
    {
        SCOPED_TRACE(scene);
        const auto reference = paintEditor(false);
        const auto cached = paintEditor(true);
        EXPECT_EQ(differingPixels(cached, reference), 0);
        // Every pixel painted, edges included.
        EXPECT_EQ(unpaintedPixels(cached), 0);
        for (auto area : {rackui::headArea, rackui::displayStrip, rackui::lowerRack})
        {
            const auto clip = editorPixels(area);
            auto image = reference.createCopy();
            image.clear(clip, juce::Colours::magenta);
            {
                juce::Graphics g(image);
                g.reduceClipRegion(clip);
                editor->paintEntireComponent(g, true);
            }
            EXPECT_EQ(differingPixels(image, reference, clip.reduced(1)), 0) << area.toString();
            EXPECT_EQ(editortest::count(image, clip, juce::Colours::magenta, 0), 0) << area.toString();

            // As a window repaints it: into an image of just the region, the origin moved onto it. The
            // images land where they belong; the moving steps are painted through a transform with
            // that offset, whose rounding flattens curves a little differently (so would a paint
            // without images), which leaves a few corner pixels of the keys and thumbs apart.
            juce::Image region(juce::Image::ARGB, clip.getWidth(), clip.getHeight(), true);
            {
                juce::Graphics g(region);
                g.setOrigin(-clip.getPosition());
                editor->paintEntireComponent(g, true);
            }
            const auto part = reference.getClippedImage(clip).createCopy();
            const int few = clip.getWidth() * clip.getHeight() / 1000;
            EXPECT_LE(differingPixels(region, part, region.getBounds().reduced(1)), few) << "moved " << area.toString();
        }
    }
};

TEST_P(StillImages, PaintTheSamePixelsAsPaintingEveryStepInEveryState)
{
    processor.inputLevel = 0.4f;
    processor.outputLevel = 0.3f;
    panel().glowLevel = 0.3f;
    expectSamePicture("as opened");
    EXPECT_EQ(panel().stillRenders, 1);
    EXPECT_EQ(panel().heldRenders, 1);

    // Frame-to-frame changes only: the images stay.
    panel().glowLevel = 0.12f;
    processor.inputLevel = 0.9f;
    set(row::input, 4.0f);
    set(row::bass, 3.0f);
    expectSamePicture("levels, glow, input level and a knob moved");
    EXPECT_EQ(panel().heldRenders, 1);

    for (int page : {0, 1, 3, 2})
    {
        panel().showPage(page);
        expectSamePicture(("page " + std::to_string(page)).c_str());
    }
    set(row::channel, 1.0f);
    expectSamePicture("channel II");
    set(row::power, 0.0f);
    expectSamePicture("bypassed");
    set(row::power, 1.0f);
    set(row::tuner, 1.0f);
    set(row::midi, 1.0f);
    expectSamePicture("tuner and MIDI on");
    set(row::tuner, 0.0f);
    set(row::gain, 9.0f);
    set(row::master, -3.0f);
    set(row::geq0 + 3, 6.0f);
    processor.setCurrentProgram(4);
    processor.outputLevel = 1.0f;
    expectSamePicture("turned and loaded");
    panel().showPage(1);
    set(row::cab, 2.0f);
    expectSamePicture("cabinet page, third cabinet");

    // One still image for the size through every state; the held layer again for each change of a
    // key, lamp or switch; the dial faces again only for other pages.
    EXPECT_EQ(panel().stillRenders, 1);
    EXPECT_EQ(panel().heldRenders, 10);
    EXPECT_EQ(panel().faceRenders, 6);
}

INSTANTIATE_TEST_SUITE_P(Sizes, StillImages,
                         ::testing::Values(EditorSize{1200, 726}, EditorSize{1800, 1089}, EditorSize{840, 508},
                                           EditorSize{1001, 606}),
                         [](const auto& p) {
                             return std::to_string(p.param.width) + "x" + std::to_string(p.param.height);
                         });

TEST_F(EditorTest, StillImagesAreRemadeForANewSizeAndStillMatch)
{
    for (auto size : {juce::Point<int>{1800, 1089}, juce::Point<int>{1200, 726}, juce::Point<int>{1800, 1089}})
    {
        editor->setSize(size.x, size.y);
        EXPECT_EQ(differingPixels(paintWhole(*editor, true), paintWhole(*editor, false)), 0) << size.toString();
    }
    EXPECT_EQ(panel().stillRenders, 3);

    // On a screen that doubles every pixel: images for that scale, the same pixels.
    const auto doubled = [this](bool cached) {
        panel().cacheStill = cached;
        return editor->createComponentSnapshot(editor->getLocalBounds(), true, 2.0f);
    };
    const auto reference = doubled(false);
    EXPECT_EQ(reference.getWidth(), 3600);
    EXPECT_EQ(differingPixels(doubled(true), reference), 0);
    EXPECT_EQ(panel().stillRenders, 4);
}

TEST_F(EditorTest, ThePanelAloneAndADialAlonePaintAsBefore)
{
    set(row::power, 0.0f);
    panel().cacheStill = false;
    const auto reference = paintPanel();
    panel().cacheStill = true;
    EXPECT_EQ(differingPixels(paintPanel(), reference), 0);

    // A dial painted on its own, not as the panel's child, has nothing of the panel under it.
    auto& gain = *panel().dials.front();
    panel().cacheStill = false;
    const auto alone = gain.createComponentSnapshot(gain.getLocalBounds(), true, 1.0f);
    panel().cacheStill = true;
    paintPanel();
    EXPECT_EQ(differingPixels(gain.createComponentSnapshot(gain.getLocalBounds(), true, 1.0f), alone), 0);
}
} // namespace
