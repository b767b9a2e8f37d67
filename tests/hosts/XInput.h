#pragma once

// A player's input as the X server hands it to an embedded editor, sent through the test's own
// connection: a left click, and the host's own keys typed while the pointer is over the editor.

#include <functional>

typedef struct _XDisplay Display;

namespace testdisplay
{
// A condition polled until it holds or a few seconds have passed (true when it held), running
// whatever the host under test needs to go on meanwhile.
using Eventually = std::function<bool(const std::function<bool()>&)>;

// A press and a release of the left button at (x, y) in `window`; `between` lets the editor
// handle each.
void click(Display* display, unsigned long window, int x, int y, const std::function<void()>& between);

// Space and Ctrl+S typed into the editor's window, as X gives them to it when the pointer is over
// it and the focus is on a window of the host's around it: each must reach `hostWindow`, the
// host's window the editor is embedded in, with its key and modifiers (checked as test failures).
void expectHostKeysHandedOn(Display* display, unsigned long editorWindow, unsigned long hostWindow,
                            const Eventually& eventually);
} // namespace testdisplay
