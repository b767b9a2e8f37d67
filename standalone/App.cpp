#include "standalone/App.h"

#include "standalone/View.h"

namespace standalone
{
juce::Point<int> windowSize(juce::Rectangle<int> userArea) noexcept
{
    return {juce::jmin(userArea.getWidth(), 1130) - 30, juce::jmin(userArea.getHeight(), 792) - 48};
}

Window::Window()
    : juce::DocumentWindow("TARNVEIL", juce::Colour(0xff0d0e0f), juce::DocumentWindow::allButtons, true)
{
    setUsingNativeTitleBar(true);
    // Constructing the view builds the whole engine, so the window is first shown complete.
    setContentOwned(new View(), true);
    setResizable(true, false);
    setResizeLimits(785, 570, 1850, 1240);

    // Without a display (a headless run) the window keeps the view's own size.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        const auto size = windowSize(display->userArea);
        centreWithSize(size.x, size.y);
    }

    setVisible(true);
}

void Window::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

App::~App()
{
    mainWindow.reset();
}

const juce::String App::getApplicationName()
{
    return "TARNVEIL";
}

const juce::String App::getApplicationVersion()
{
    return "2.0.1";
}

bool App::moreThanOneInstanceAllowed()
{
    // Two instances would fight over the audio interface.
    return false;
}

void App::initialise(const juce::String&)
{
    mainWindow = std::make_unique<Window>();
}

void App::shutdown()
{
    mainWindow.reset();
}
} // namespace standalone
