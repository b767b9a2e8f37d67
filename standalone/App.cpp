// Placeholder application until the host view lands: one window showing the editor.

#include "engine/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace standalone
{
class App final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "TARNVEIL"; }
    const juce::String getApplicationVersion() override { return "2.0.1"; }
    bool moreThanOneInstanceAllowed() override { return false; }

    void initialise(const juce::String&) override
    {
        window = std::make_unique<juce::DocumentWindow>("TARNVEIL", juce::Colour(0xff0d0e0f),
                                                        juce::DocumentWindow::allButtons, true);
        editor.reset(processor.createEditor());
        window->setContentNonOwned(editor.get(), true);
        window->setVisible(true);
    }

    void shutdown() override
    {
        window.reset();
        processor.editorBeingDeleted(editor.get());
        editor.reset();
    }

private:
    MirelithProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;
};
} // namespace standalone

juce::JUCEApplicationBase* juce_CreateApplication() { return new standalone::App(); }

int main(int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main(argc, (const char**) argv);
}
