#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class MirelithProcessor;

// Placeholder shell until the rack panel lands: a black editor of the panel's size.
class MirelithEditor : public juce::AudioProcessorEditor
{
public:
    explicit MirelithEditor(MirelithProcessor& processor);
    ~MirelithEditor() override;
    void paint(juce::Graphics& g) override;
    void resized() override;
};
