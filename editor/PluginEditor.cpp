#include "editor/PluginEditor.h"

#include "engine/PluginProcessor.h"

MirelithEditor::MirelithEditor(MirelithProcessor& p) : juce::AudioProcessorEditor(p) { setSize(1200, 726); }
MirelithEditor::~MirelithEditor() = default;
void MirelithEditor::paint(juce::Graphics& g) { g.fillAll(juce::Colours::black); }
void MirelithEditor::resized() {}
