#include "standalone/App.h"

#include "standalone/View.h"

#include <iostream>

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
    guard.reset();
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
    // Two instances would fight over the audio interface, so there is only ever one per user; but
    // the InstanceGuard keeps that rule rather than the framework, whose lock is shared by every
    // user of the machine and which on Linux lets a second launch leave without a word.
    return true;
}

namespace
{
// Why there is no display to open a window on, empty when there is one.
juce::String missingDisplay()
{
#if JUCE_LINUX || JUCE_BSD
    // An unset DISPLAY is checked first: the framework would otherwise try ":0", someone else's
    // screen where one runs. (Elsewhere the variable means nothing: Windows has no such thing.)
    if (juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isEmpty())
        return "DISPLAY is not set";
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return "DISPLAY is not reachable";
#else
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return "no screen is attached";
#endif
    return {};
}
} // namespace

void App::initialise(const juce::String&)
{
    // Without a display there is no window to show and nothing to hear, and a run that waited for
    // one would hold the instance lock against the next launch: leave at once, saying why.
    if (const auto missing = missingDisplay(); missing.isNotEmpty())
    {
        std::cerr << "TARNVEIL needs a graphical display and found none (" << missing
                  << "); for a render without one, use tarnveil-render." << std::endl;
        setApplicationReturnValue(1);
        quit();
        return;
    }

    guard = std::make_unique<InstanceGuard>([this] { anotherInstanceStarted({}); });
    if (!guard->held())
    {
        // Before the window: a second launch builds no engine and opens no device.
        std::cerr << (guard->callRunningInstance() ? "TARNVEIL is already running: switching to its window."
                                                   : "TARNVEIL is already running.")
                  << std::endl;
        guard.reset();
        quit();
        return;
    }
    mainWindow = std::make_unique<Window>();
}

void App::shutdown()
{
    mainWindow.reset();
    guard.reset();
}

void App::anotherInstanceStarted(const juce::String&)
{
    if (mainWindow == nullptr)
        return;
    if (mainWindow->isMinimised())
        mainWindow->setMinimised(false);
    mainWindow->toFront(true);
}
} // namespace standalone
