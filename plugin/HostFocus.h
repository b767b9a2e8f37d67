#pragma once

// Keeps the keyboard with the host while the player uses the editor with the mouse. The framework
// gives its own window the X input focus at every button press, and from then on every key goes
// to the editor, which uses none: the host's Space (transport) and Ctrl+S (save) did nothing. So
// the window that had the focus before the press (the host's) gets it back at once. Keys still
// reach the editor's window while the pointer is over it and the focus is on a window of the
// host's around it (X gives a key to the window under the pointer then, and Ardour 7.3 left them
// there); those the editor does not use are handed to the host's window, as if typed there. The
// editor's controls are all played with the mouse; nothing on the rack takes typed keys.
// Both formats' editors embed in a host's X window the same way and use this one: the LV2 UI
// (Lv2Ui.cpp) and the VST3 editor (Vst3EditorFocus.h).

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

typedef struct _XDisplay Display;

namespace x11embed
{
class HostFocus final : private juce::MouseListener, private juce::KeyListener, private juce::Timer
{
public:
    // `window`: the editor's own X window; `parent`: the host's window it is embedded in (0: none,
    // then the focus is the framework's, as in a window of its own). Message thread only.
    HostFocus(juce::Component& editorRoot, uintptr_t window, uintptr_t parent);
    ~HostFocus() override;
    HostFocus(const HostFocus&) = delete;
    HostFocus& operator=(const HostFocus&) = delete;

private:
    void mouseEnter(const juce::MouseEvent&) override { remember(); }
    void mouseMove(const juce::MouseEvent&) override { remember(); }
    void mouseDown(const juce::MouseEvent&) override { watch(); }
    void mouseUp(const juce::MouseEvent&) override { watch(); }
    // The framework's grab reaches the server when its connection is next flushed, after the
    // press has been handled: the focus is watched for a while and given back whenever it is taken.
    void watch();
    void timerCallback() override;
    // A key no control used, on its way up to the editor's root: sent to the host's window.
    bool keyPressed(const juce::KeyPress& key, juce::Component*) override;

    // The window with the input focus, 0 for none (or the pointer's window).
    unsigned long focusWindow() const;
    bool ours(unsigned long focus) const;
    void remember();
    void giveBack();

    juce::Component& root;
    Display* display = nullptr;
    uintptr_t own = 0, parent = 0;
    unsigned long hostFocus = 0; // the last window outside the editor that had the focus
    int watching = 0;            // timer ticks left
};
} // namespace x11embed
