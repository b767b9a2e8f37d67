#pragma once

// The test's own connection to the X display, opened once and kept, with the window-manager atoms
// created that JUCE only looks up: on a bare X server (Xvfb without a window manager) nothing has
// created them and the first window would fail with BadAtom. nullptr when there is no display.

typedef struct _XDisplay Display;

namespace testdisplay
{
Display* bareDisplay();
} // namespace testdisplay
