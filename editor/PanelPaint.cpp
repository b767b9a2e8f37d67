// The rack painted over its two photographs, back to front. Each step belongs to the still layer
// (photographs, lettering, wells, engraving: the same at one size), the held one (keys, lamps and
// switches: they change with a parameter, a click or the page) or the live one (glow, meters and
// display: they change from frame to frame). The still and held layers come from an image when one
// fits the context; no step is drawn after a step of a faster layer that it overlaps, so laying the
// image first and the live steps over it gives the pixels of painting every step in order. The live
// steps read the levels, parameters and program afresh and rely on the framework clipping them to
// the region the refresh timer asked for.

#include "editor/Palette.h"
#include "editor/Panel.h"
#include "engine/PluginProcessor.h"

#include <cmath>

using namespace rackui;

namespace
{
using J = juce::Justification;

// An engraved line: a white highlight 0.6 right of and 1 below its darker groove.
void divider(juce::Graphics& g, float x0, float y0, float x1, float y1)
{
    g.setColour(white.withAlpha(0.86f));
    g.drawLine(x0 + 0.6f, y0 + 1.0f, x1 + 0.6f, y1 + 1.0f, 1.0f);
    g.setColour(juce::Colour(0xFFA39D97));
    g.drawLine(x0, y0, x1, y1, 1.0f);
}

// The head photograph's tube columns 379, 537, 692, 853, 1173, 1333, 1486 and 1643 mapped into panel
// units by 14 + column * 1172 / 2017.
constexpr float tubes[] = {234.2221f, 326.02975f, 416.0942f, 509.64502f, 695.58453f, 788.55426f, 877.4566f, 968.68317f};
} // namespace

void MirelithEditor::Panel::meter(juce::Graphics& g, int x, float level, int row, Layer layer)
{
    const auto fx = (float) x;
    if (drawsStill(layer))
        text(g, row == mire::row::input ? "INPUT" : "OUTPUT", {fx, 478, 65, 19}, 13.5f, dark, J::centredLeft, 0.045f,
             true);
    if (drawsLive(layer))
        text(g, oneDecimal(processor.parameterValue(row)) + " dB", {fx + 57, 478, 70, 19}, 13.6f, dark,
             J::centredRight, 0.0f, false);
    if (drawsStill(layer))
        inset(g, {fx, 502, 128, 17});
    if (!drawsLive(layer))
        return;

    // A NaN fails `level > 0` and so reads as silence.
    const float dB = level > 0.0f ? std::max(-100.0f, 20.0f * std::log10(level)) : -100.0f;
    const float v = dB / 54.0f + 1.0f;
    const float n = v < 0.0f ? 0.0f : 20.0f * std::min(1.0f, v);
    for (int i = 0; i < 20; ++i)
    {
        juce::uint32 colour = 0xFF383231;
        if (n > (float) i)
            colour = i < 16 ? 0xFFFFB762 : (i < 19 ? 0xFFFF8325 : 0xFFFF4837);
        g.setColour(juce::Colour(colour));
        g.fillRoundedRectangle(fx + 5.0f + 6.0f * (float) i, 506.0f, 4.2f, 9.0f, 0.8f);
    }
}

void MirelithEditor::Panel::paint(juce::Graphics& g)
{
    paintContext = nullptr;
    if (cacheStill && drawImages(g))
        paintLayer(g, Layer::live);
    else
        paintLayer(g, Layer::all);
}

void MirelithEditor::Panel::paintLayer(juce::Graphics& g, Layer layer)
{
    const bool stills = drawsStill(layer), held = drawsHeld(layer), live = drawsLive(layer);
    if (stills)
    {
        g.fillAll(black);
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        g.drawImage(head, {14, 0, 1172, 453}, juce::RectanglePlacement::stretchToFit);
    }

    const bool powered = on(mire::row::power);
    if (live && powered)
    {
        for (float x : tubes)
        {
            glow(g, x, 117.0f, 45.0f, juce::Colour(0xFFFF720C), glowLevel);
            // The two middle tubes' bases hide behind the badge.
            if (x != tubes[3] && x != tubes[4])
                glow(g, x, 188.0f, 32.0f, juce::Colour(0xFFFF5300), 0.82f * glowLevel);
        }
    }
    else if (held && !powered)
    {
        juce::Path shade;
        shade.startNewSubPath(70, 55);
        for (auto [x, y] : {std::pair{1130, 55}, {1130, 248}, {906, 248}, {839, 208}, {730, 208}, {612, 119},
                            {591, 119}, {474, 208}, {363, 208}, {294, 248}, {70, 248}})
            shade.lineTo((float) x, (float) y);
        shade.closeSubPath();
        g.setColour(black.withAlpha(0.82f));
        g.fillPath(shade);
    }

    if (stills)
    {
        text(g, "TARNVEIL", {111, 253, 150, 29}, 16.8f, dark, J::centred, 0.215f, true);
        text(g, "TWO CHANNEL", {933, 253, 154, 29}, 13.2f, dark, J::centred, 0.155f, true);
        inset(g, {106, 293, 157, 72});
    }

    const int channel = (int) processor.parameterValue(mire::row::channel);
    for (int k = 0; k < 2 && held; ++k)
    {
        const bool isLit = powered && channel == k;
        const float y = k == 0 ? 296.0f : 330.0f;
        keycap(g, {109, y, 151, 30}, {}, isLit, 13.0f, true);
        text(g, k == 0 ? "I" : "II", {131, y, 18, 30}, 14.4f, isLit ? amber : ash, J::centred, 0.06f, true);
        text(g, k == 0 ? "HIGH GAIN" : "MODERN METAL", {154, y, 105, 30}, 13.2f, isLit ? lit : paper, J::centredLeft,
             0.01f, true);
    }

    if (stills)
        inset(g, {1031, 294, 45, 63});
    if (held)
    {
        g.setGradientFill(powered ? juce::ColourGradient(juce::Colour(0xFF140D0B), 0, 298, juce::Colour(0xFF48230D), 0,
                                                         352, false)
                                  : juce::ColourGradient(juce::Colour(0xFF323232), 0, 298, black, 0, 352, false));
        g.fillRoundedRectangle(1035, 298, 37, 54, 3);
        g.setColour(juce::Colour(powered ? 0xFF9F5023 : 0xFF414141));
        g.drawRoundedRectangle(1035.5f, 298.5f, 36, 53, 3, 1);
        lamp(g, 1053.5f, 311, powered, 7);
        g.setColour(powered ? lit : ash);
        g.drawLine(1053.5f, 327, 1053.5f, 341, 2.5f);
        text(g, powered ? "POWER" : "BYPASS", {1009, 361, 89, 20}, 13.7f, dark, J::centred, 0.06f, true);
    }

    if (stills)
        g.drawImage(rack, 9, 435, 1182, 282, 0, 120, 2172, 485);

    drawRack(g, layer);
}

void MirelithEditor::Panel::drawRack(juce::Graphics& g, Layer layer)
{
    const bool stills = drawsStill(layer), held = drawsHeld(layer), live = drawsLive(layer);
    meter(g, 185, processor.inputLevel.load(), mire::row::input, layer);
    meter(g, 887, processor.outputLevel.load(), mire::row::master, layer);

    if (held)
    {
        keycap(g, {330, 484, 76, 34}, "MIDI", on(mire::row::midi), 13, true);
        keycap(g, {794, 484, 76, 34}, "TUNER", on(mire::row::tuner), 13, true);
    }

    if (stills)
    {
        inset(g, {430, 474, 340, 54});
        arrow(g, 452, 501, -1, ash);
        arrow(g, 748, 501, 1, ash);
        g.setColour(juce::Colour(0xFF343333));
        g.drawLine(474, 482, 474, 520, 1);
        g.drawLine(726, 482, 726, 520, 1);
    }

    if (live)
    {
        if (!processor.modelsLoaded())
        {
            text(g, "CAPTURE ERROR", {475, 475, 250, 52}, 16, amber, J::centred, 0.06f, true);
        }
        else if (on(mire::row::tuner))
        {
            text(g, shownFrequency < 1.0f ? juce::String("Play a note") : tunerNote(shownFrequency),
                 {475, 477, 250, 27}, 23, lit, J::centred, 0.06f, true);
            text(g, "TUNER    /    MUTED", {475, 504, 250, 18}, 12.5f, ash, J::centred, 0.06f, true);
        }
        else
        {
            const int program = juce::jlimit(0, mire::numPresets - 1, processor.currentProgram.load());
            const auto& preset = mire::bank[(size_t) program];
            text(g, "0" + juce::String(program + 1), {480, 475, 45, 51}, 16, amber, J::centred, 0.06f, true);
            text(g, juce::String(preset.name) + (processor.edited() ? " *" : ""), {517, 477, 166, 27}, 21.5f, paper,
                 J::centred, 0.012f, true);
            text(g, juce::String(preset.description).toUpperCase(), {504, 503, 192, 18}, 12.6f, amber, J::centred,
                 0.105f, true);
            arrow(g, 702, 501, 0, ash);
        }
    }

    if (stills)
    {
        divider(g, 106, 538, 1094, 538);
        divider(g, 278, 550, 278, 678);
        inset(g, {103, 547, 161, 136});
    }
    if (!held)
        return;

    const char* pageNames[] = {"GATE  +  BOOST", "CABINET", "GRAPHIC EQ", "DELAY  +  REVERB"};
    for (int k = 0; k < 4; ++k)
        keycap(g, {106, 550.0f + 33.0f * (float) k, 155, 29}, pageNames[k], k == page, 13.8f, true);

    pageContent(g, Layer::held);
}

void MirelithEditor::Panel::pageContent(juce::Graphics& g, Layer layer)
{
    // The dividers stay while the page shows, so the still dial faces' image has them under the
    // faders; the panel's still image has none of this.
    const bool dividers = drawsStill(layer) || drawsHeld(layer), keys = drawsHeld(layer);
    switch (page)
    {
        case 0:
            if (keys)
                keycap(g, {292, 590, 90, 34}, "GATE", on(mire::row::gateon), 13, true);
            if (dividers)
                divider(g, 574, 558, 574, 672);
            if (keys)
                keycap(g, {595, 590, 92, 34}, "BOOST", on(mire::row::boost), 13, true);
            break;
        case 1:
        {
            const int cab = (int) processor.parameterValue(mire::row::cab);
            for (int k = 0; k < 4 && keys; ++k)
            {
                const float x = 302.0f + 216.0f * (float) (k % 2), y = 559.0f + 57.0f * (float) (k / 2);
                const bool selected = cab == k;
                keycap(g, {x, y, 207, 49}, {}, selected, 13, true);
                text(g, juce::String(mire::cabNames[(size_t) k]).toUpperCase(), {x + 4, y + 3, 207, 23}, 15,
                     selected ? lit : paper, J::centred, 0.06f, true);
                text(g, mire::micNames[(size_t) k], {x + 4, y + 25, 207, 18}, 13.4f, selected ? amber : ash, J::centred,
                     0.06f, true);
            }
            if (dividers)
                divider(g, 741, 558, 741, 672);
            break;
        }
        case 2:
        {
            if (dividers)
                divider(g, 951, 555, 951, 673);
            if (!keys)
                break;
            const bool eq = on(mire::row::eq);
            keycap(g, {976, 568, 104, 35}, eq ? "EQ ON" : "EQ OFF", eq, 13, true);
            keycap(g, {976, 620, 104, 35}, "FLAT", false, 13.5f, false);
            break;
        }
        default:
            if (keys)
                keycap(g, {302, 590, 107, 34}, "DELAY", on(mire::row::delay), 13, true);
            if (dividers)
                divider(g, 708, 558, 708, 672);
            if (keys)
                keycap(g, {744, 590, 109, 34}, "REVERB", on(mire::row::reverb), 13, true);
            break;
    }
}
