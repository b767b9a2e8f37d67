// The panel's construction: images, the 54 controls in their fixed order, the page rule, the preset
// stepping and menu, and the teardown.

#include "editor/Panel.h"

#include "editor/Palette.h"
#include "engine/PluginProcessor.h"

#include <BinaryData.h>

using rackui::Dial;
using rackui::Hit;

MirelithEditor::Panel::Panel(MirelithProcessor& p) : processor(p)
{
    style.setColour(juce::PopupMenu::backgroundColourId, juce::Colour(0xFF181819));
    style.setColour(juce::PopupMenu::textColourId, rackui::paper);
    style.setColour(juce::PopupMenu::highlightedBackgroundColourId, juce::Colour(0xFF402513));
    style.setColour(juce::PopupMenu::highlightedTextColourId, rackui::lit);
    style.setColour(juce::PopupMenu::headerTextColourId, rackui::amber);

    // Set before any child exists, so the controls inherit the style as soon as they are added.
    setLookAndFeel(&style);
    setSize(1200, 726);
    // Promises that paint() covers every pixel, as JUCE then leaves out whatever lies behind the
    // panel.
    setOpaque(true);

    head = juce::ImageCache::getFromMemory(BinaryData::Head_png, BinaryData::Head_pngSize);
    rack = juce::ImageCache::getFromMemory(BinaryData::Rack_png, BinaryData::Rack_pngSize);

    namespace row = mire::row;

    // For these dials x and y are the knob's centre, and page -1 keeps them visible on every page.
    dial(row::gain, 309, 325, -1, "GAIN", false);
    dial(row::bass, 401, 325, -1, "BASS", false);
    dial(row::mid, 493, 325, -1, "MID", false);
    dial(row::treble, 585, 325, -1, "TREBLE", false);
    dial(row::presence, 677, 325, -1, "PRESENCE", false);
    dial(row::resonance, 769, 325, -1, "DEPTH", false);
    dial(row::ch1vol, 861, 325, -1, "VOL I", false);
    dial(row::ch2vol, 953, 325, -1, "VOL II", false);

    hit(109, 296, 151, 31, "Channel I   /   High Gain", -1, [this] { processor.change(row::channel, 0.0f, true); });
    hit(109, 330, 151, 31, "Channel II   /   Modern Metal", -1,
        [this] { processor.change(row::channel, 1.0f, true); });
    toggleButton(1017, 286, 73, 86, row::power, -1);

    dial(row::input, 144, 501, -1, "INPUT", false);
    dial(row::master, 1056, 501, -1, "OUTPUT", false);
    toggleButton(330, 484, 76, 34, row::midi, -1);
    toggleButton(794, 484, 76, 34, row::tuner, -1);

    hit(431, 475, 43, 52, "Previous preset", -1, [this] { stepPreset(-1); });
    hit(726, 475, 43, 52, "Next preset", -1, [this] { stepPreset(1); });
    hit(475, 475, 250, 52, "Choose one of six presets", -1, [this] { menu(); });

    const char* pageNames[] = {"GATE  +  BOOST", "CABINET", "GRAPHIC EQ", "DELAY  +  REVERB"};
    // k is captured by value, so each key keeps its own page number after the loop ends.
    for (int k = 0; k < 4; ++k)
        hit(106, 550 + 33 * k, 155, 30, pageNames[k], -1, [this, k] { showPage(k); });

    toggleButton(292, 590, 90, 34, row::gateon, 0);
    dial(row::gateth, 431, 602, 0, "THRESHOLD", false);
    dial(row::release, 522, 602, 0, "RELEASE", false);
    toggleButton(595, 590, 92, 34, row::boost, 0);
    dial(row::pregain, 741, 602, 0, "DRIVE", false);
    dial(row::prebass, 835, 602, 0, "LOW SHELF", false);
    dial(row::premid, 929, 602, 0, "FOCUS", false);
    dial(row::bright, 1023, 602, 0, "BITE", false);

    // Two columns by two rows, k % 2 being the column and k / 2 the row: k = 3 lands at x = 518, y
    // = 616.
    for (int k = 0; k < 4; ++k)
        hit(302 + 216 * (k % 2), 559 + 57 * (k / 2), 207, 49, mire::cabNames[(size_t) k], 1,
            [this, k] { processor.change(row::cab, (float) k, true); });
    dial(row::irlevel, 796, 602, 1, "BLEND", false);
    dial(row::lowcut, 912, 602, 1, "LOW CUT", false);
    dial(row::highcut, 1028, 602, 1, "HIGH CUT", false);

    const char* bands[] = {"60", "120", "250", "500", "1K", "2K", "4K", "8K"};
    // Relies on the eight band rows being consecutive and in the order of the captions, as does
    // the reset loop below.
    for (int k = 0; k < 8; ++k)
        dial(row::geq0 + k, 333 + 84 * k, 615, 2, bands[k], true);
    toggleButton(976, 568, 104, 35, row::eq, 2);
    hit(976, 620, 104, 35, "Reset EQ bands to zero", 2, [this] {
        for (int r = row::geq0; r <= row::geq7; ++r)
            processor.change(r, 0.0f, true);
    });

    toggleButton(302, 590, 107, 34, row::delay, 3);
    dial(row::delayms, 466, 602, 3, "TIME", false);
    dial(row::feedback, 562, 602, 3, "FEEDBACK", false);
    dial(row::echo, 658, 602, 3, "MIX", false);
    toggleButton(744, 590, 109, 34, row::reverb, 3);
    dial(row::size, 925, 602, 3, "SIZE", false);
    dial(row::space, 1027, 602, 3, "MIX", false);

    // Needs all controls in place: each was made visible when added, and this hides those of the
    // other pages.
    showPage(2);

    seenChannel = (int) processor.parameterValue(row::channel);
    seenPower = on(row::power);

    // Started last, once the controls and the remembered channel and power state are ready for the
    // first tick.
    startTimerHz(24);
}

MirelithEditor::Panel::~Panel()
{
    // Before anything is torn down, so no tick can reach controls or images that are gone.
    stopTimer();
    // Detached first, so no child stillImage refers to the style while it goes.
    setLookAndFeel(nullptr);
    // Popping from the back removes the controls in reverse order of creation, an order that
    // clearing a vector does not guarantee.
    while (!hits.empty())
        hits.pop_back();
    while (!dials.empty())
        dials.pop_back();
    faceImage = {};
    stillImage = {};
    rack = {};
    head = {};
}

// Builds, parents, sizes and binds one dial, in that order. The row indexes the parameter table
// unchecked, so it must be a valid one. The panel owns the dial; the returned reference stays
// valid when the vector grows, because the dial itself is on the heap.
Dial& MirelithEditor::Panel::dial(int row, int x, int y, int pageNumber, juce::String label, bool vertical)
{
    const auto& spec = mire::specs[(size_t) row];
    auto d = std::make_unique<Dial>(row, pageNumber, std::move(label), vertical);
    d->setName(spec.name);
    d->setSliderStyle(vertical ? juce::Slider::LinearVertical : juce::Slider::RotaryHorizontalVerticalDrag);
    d->setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    // The arc that knob() draws, one turn on: 2 pi - 2.375 = 3.908 and 2 pi + 2.375 = 8.658. The
    // final true stops the drag at the ends.
    d->setRotaryParameters(3.9081411f, 8.6582298f, true);
    d->setMouseDragSensitivity(210);
    d->setMouseCursor(juce::MouseCursor::UpDownResizeCursor);
    // Parented before it is sized: a slider computes its travel from the look-and-feel it has when
    // it is resized, and only the panel's RackStyle gives the faders theirs.
    addAndMakeVisible(*d);
    // Offsets match where paintFace() puts each knob: the small one is centred 36 units down, 465
    // + 36 = 501, the others 37 units below y - 37. The y of 501 is what marks a small knob here,
    // so moving that row means changing this test too.
    if (vertical)
        d->setBounds(x - 37, y - 73, 74, 140);
    else if (y == 501)
        d->setBounds(x - 37, 465, 74, 72);
    else
        d->setBounds(x - 44, y - 37, 88, 100);
    d->attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(processor.tree, spec.id, *d);
    // Set after the attachment, which installs the slider's range and a return value of its own.
    d->setDoubleClickReturnValue(true, mire::defaultValue(row));
    d->setTooltip(juce::String(spec.name) + "   /   Double-click to reset");
    // Capturing the panel is sound because it destroys its dials in its own destructor.
    d->stillFace = [this](juce::Graphics& g, const Dial& shown) { return drawStillFace(g, shown); };
    dials.push_back(std::move(d));
    return *dials.back();
}

Hit& MirelithEditor::Panel::hit(int x, int y, int width, int height, juce::String text, int pageNumber,
                                std::function<void()> action)
{
    auto h = std::make_unique<Hit>(text, pageNumber);
    h->setMouseCursor(juce::MouseCursor::PointingHandCursor);
    h->setBounds(x, y, width, height);
    // The action runs first so that the repaint shows its result. It must not be empty, and the
    // whole panel is redrawn because a key may change parts far from itself.
    h->onClick = [this, action = std::move(action)] {
        action();
        invalidate(getLocalBounds());
    };
    addAndMakeVisible(*h);
    hits.push_back(std::move(h));
    return *hits.back();
}

Hit& MirelithEditor::Panel::toggleButton(int x, int y, int width, int height, int row, int pageNumber)
{
    juce::String text = mire::specs[(size_t) row].name;
    if (row == mire::row::tuner)
        text = "Tuner   /   Mute the output";
    else if (row == mire::row::midi)
        text = "Switch channels with CC 80 or Program Change 0 and 1";
    else if (row == mire::row::power)
        text = "Amp on or dry bypass";
    // The state is read at the click, not when the button is made, so a change from elsewhere in
    // between is still toggled correctly.
    return hit(x, y, width, height, text, pageNumber,
               [this, row] { processor.change(row, on(row) ? 0.0f : 1.0f, true); });
}

void MirelithEditor::Panel::showPage(int requested)
{
    // Out-of-range requests are clamped: -2 shows page 0 and 7 shows page 3. Hiding the other
    // pages' controls also stops them taking clicks, which matters since areas of different pages
    // overlap.
    page = juce::jlimit(0, 3, requested);
    for (auto& d : dials)
        d->setVisible(d->page < 0 || d->page == page);
    for (auto& h : hits)
        h->setVisible(h->page < 0 || h->page == page);
    invalidate(getLocalBounds());
}

void MirelithEditor::Panel::stepPreset(int delta)
{
    // Adding 5 modulo 6 steps back without going negative: 0 becomes 5, and forwards 5 becomes 0.
    // Only the sign of delta counts.
    const int next = (processor.currentProgram.load() + (delta < 0 ? 5 : 1)) % 6;
    processor.setCurrentProgram(next);
    // Told after the switch, so a host that asks for the program in response gets the new one.
    processor.updateHostDisplay(juce::AudioProcessorListener::ChangeDetails{}.withProgramChanged(true));
    invalidate(getLocalBounds());
}

juce::PopupMenu MirelithEditor::Panel::presetMenu()
{
    juce::PopupMenu m;
    m.setLookAndFeel(&style);
    const int current = processor.currentProgram.load();
    // Item numbers start at 1 because a popup menu reports 0 when dismissed; item n stands for
    // program n - 1.
    for (int n = 1; n <= mire::numPresets; ++n)
    {
        if (n == 1)
            m.addSectionHeader("I   HIGH GAIN");
        else if (n == 4)
            m.addSectionHeader("II   MODERN METAL");
        const auto& preset = mire::bank[(size_t) (n - 1)];
        m.addItem(n, "0" + juce::String(n) + "    " + preset.name + "     /     " + preset.description, true,
                  current == n - 1);
    }
    return m;
}

std::function<void(int)> MirelithEditor::Panel::menuCallback()
{
    // The menu answers later, when the panel may be gone; the safe pointer is then null and
    // nothing happens. A result of 4 loads program 3, and 0 changes nothing.
    return [safe = juce::Component::SafePointer<Panel>(this)](int result) {
        if (safe == nullptr || result <= 0)
            return;
        safe->processor.setCurrentProgram(result - 1);
        safe->processor.updateHostDisplay(juce::AudioProcessorListener::ChangeDetails{}.withProgramChanged(true));
        safe->invalidate(safe->getLocalBounds());
    };
}

void MirelithEditor::Panel::menu()
{
    // The same rectangle as the display's click area, so the two must move together. The deletion
    // check dismisses the menu if the panel goes first, as the menu refers to the panel's style.
    const auto options = juce::PopupMenu::Options()
                             .withTargetScreenArea(localAreaToGlobal(juce::Rectangle<int>(475, 475, 250, 52)))
                             .withMinimumWidth(270)
                             .withStandardItemHeight(30)
                             .withDeletionCheck(*this);
    presetMenu().showMenuAsync(options, menuCallback());
}

void MirelithEditor::Panel::invalidate(juce::Rectangle<int> area)
{
    // The probe is called before the repaint request and only if one is set.
    if (repaintProbe)
        repaintProbe(area);
    repaint(area);
}

// Switches are stored as floats, 0 or 1, so the midpoint separates off from on.
bool MirelithEditor::Panel::on(int row) const { return processor.parameterValue(row) > 0.5f; }
