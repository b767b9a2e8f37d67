#pragma once

// The whole rack: the amplifier head and the rack unit painted over two photographs, 32 dials and
// faders bound to parameters and 22 transparent click areas over the painted keys. It polls the
// processor at 24 Hz and repaints only the regions that can have changed, and keeps what never
// changes between frames in images made for the current size.

#include "editor/DevicePixels.h"
#include "editor/Dial.h"
#include "editor/Hit.h"
#include "editor/Layer.h"
#include "editor/PluginEditor.h"
#include "editor/RackStyle.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace rackui
{
// Frequency in Hz to the tuner's text: note, octave, four blanks, cents (e.g. "A4    +20 ct").
juce::String tunerNote(float frequency);

// The rack regions the refresh timer repaints, in panel units.
inline const juce::Rectangle<int> headArea{165, 65, 865, 164};
inline const juce::Rectangle<int> displayStrip{176, 463, 848, 74};
inline const juce::Rectangle<int> lowerRack{100, 540, 1000, 152};
} // namespace rackui

class MirelithEditor::Panel : public juce::Component, public juce::Timer
{
public:
    explicit Panel(MirelithProcessor& processor);
    ~Panel() override;

    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void timerCallback() override;

    rackui::Dial& dial(int row, int x, int y, int page, juce::String label, bool vertical);
    rackui::Hit& hit(int x, int y, int width, int height, juce::String text, int page, std::function<void()> action);
    rackui::Hit& toggleButton(int x, int y, int width, int height, int row, int page);

    // The page rule shared by the page keys and MirelithEditor::setRack.
    void showPage(int requested);
    // Loads the preset `delta` steps away, wrapping round the bank.
    void stepPreset(int delta);

    // Opens the preset menu next to the display, asynchronously.
    void menu();
    // The menu's contents for the current program, and what runs when an item is chosen. Separate
    // from menu() so both can be examined without a screen.
    juce::PopupMenu presetMenu();
    std::function<void(int)> menuCallback();

    // The panel's own picture in drawing order, or the part of it that stays or moves.
    void paintLayer(juce::Graphics& g, rackui::Layer layer);
    void drawRack(juce::Graphics& g, rackui::Layer layer = rackui::Layer::all);
    void meter(juce::Graphics& g, int x, float level, int row, rackui::Layer layer = rackui::Layer::all);
    // The keys and dividers of the page shown.
    void pageContent(juce::Graphics& g, rackui::Layer layer);

    // Every repaint the panel asks for goes through here.
    void invalidate(juce::Rectangle<int> area);

    MirelithProcessor& processor;
    rackui::RackStyle style;
    juce::Image head;
    juce::Image rack;
    std::vector<std::unique_ptr<rackui::Dial>> dials;
    std::vector<std::unique_ptr<rackui::Hit>> hits;
    int page = 2;
    int tunerHold = 0;
    int seenChannel = 0;
    int seenSwitches = -1;
    bool seenPower = true;
    float shownFrequency = 0.0f;
    float glowLevel = 0.0f;

    // Sees every region passed to invalidate(); for diagnostics and tests, empty otherwise.
    std::function<void(juce::Rectangle<int>)> repaintProbe;

    // False paints every layer afresh in drawing order: the reference the cached paint must match.
    bool cacheStill = true;
    // How often the images were made: the panel's still layer (per size), the same with the held
    // layer over it (per state of the keys) and the dial faces (per page).
    int stillRenders = 0;
    int heldRenders = 0;
    int faceRenders = 0;

private:
    bool on(int row) const;
    int switchWord() const;

    // Lays the panel's still and held layers into g from their image, making the images first where
    // g's size or scale, the keys' state or the visible dials differ from theirs; false if g cannot
    // take an image.
    bool drawImages(juce::Graphics& g);
    // Lays a dial's still face, with the panel under it, into the dial's context; false outside a
    // paint of the panel that drew from the images.
    bool drawStillFace(juce::Graphics& g, const rackui::Dial& d);
    void renderStill(const rackui::DevicePlacement& placement);
    void renderHeld(int word);
    void renderFaces(std::uint64_t visible);
    std::uint64_t visibleDials() const;
    // Everything the held layer shows, in one number.
    int heldWord() const;

    // The panel's still layer; the same with the held layer over it; and with the page's dividers and
    // the still faces of the visible dials over it instead. All in the pixels of a context with the
    // placement's transform.
    juce::Image stillImage, heldImage, faceImage;
    rackui::DevicePlacement placement;
    int heldShown = -1;
    std::uint64_t facesShown = 0;
    int facesPage = -1;
    // The context and device transform of the paint under way, while its children paint.
    const juce::LowLevelGraphicsContext* paintContext = nullptr;
    juce::AffineTransform paintDevice;
    juce::Point<int> paintOffset;

    JUCE_DECLARE_NON_COPYABLE(Panel)
};
