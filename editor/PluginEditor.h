#pragma once

// TARNVEIL's editor: a thin shell that scales the fixed 1200 x 726 rack panel to its own size,
// keeps the aspect ratio and owns the tooltip window.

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

    std::unique_ptr<Panel> panel;
    juce::TooltipWindow tooltips;
};
