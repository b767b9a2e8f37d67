#pragma once

#include "standalone/InstanceGuard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace standalone
{
// The window size for a display's user area (the part not covered by menu bars and docks):
// 1100 x 744 where that fits with some margin, otherwise the area less a margin of 30 x 48.
juce::Point<int> windowSize(juce::Rectangle<int> userArea) noexcept;

// The one main window. Its content is the View, which it owns; the view exists as long as the window.
class Window final : public juce::DocumentWindow
{
public:
    Window();
    void closeButtonPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Window)
};

// The application object: one instance at a time, one window, nothing kept between runs. A second
// launch says on the terminal that TARNVEIL is already running, calls the running one's window to
// the front and leaves.
class App final : public juce::JUCEApplication
{
public:
    App() = default;
    ~App() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    // Brings the window to the front, out of the task bar if it was minimised.
    void anotherInstanceStarted(const juce::String& commandLine) override;

private:
    std::unique_ptr<Window> mainWindow;
    // Declared after the window, so it stops calling before the window goes.
    std::unique_ptr<InstanceGuard> guard;
};
} // namespace standalone
