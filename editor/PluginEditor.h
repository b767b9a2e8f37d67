#pragma once

// TARNVEIL's editor: a thin shell that scales the fixed 1200 x 726 rack panel to the largest size
// that fits its own, centred on the rack's black (never stretched), keeps the aspect ratio while
// resized from its corner and owns the tooltip window.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

class MirelithProcessor;

class MirelithEditor : public juce::AudioProcessorEditor
{
public:
    class Panel;

    explicit MirelithEditor(MirelithProcessor& processor);
    ~MirelithEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Shows one page of the lower rack; requests outside 0..3 are clamped.
    void setRack(int page);

    // The size a new editor opens at on a screen whose user area is given (none: no display known).
    static juce::Point<int> initialSize(std::optional<juce::Rectangle<int>> userArea);
    // The panel's placement in an editor of the given size.
    static juce::AffineTransform panelTransform(int width, int height);

    std::unique_ptr<Panel> panel;
    juce::TooltipWindow tooltips;
};
