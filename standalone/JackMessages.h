#pragma once

namespace standalone
{
// Keeps libjack's own error and information messages off the terminal.
//
// The framework loads libjack at run time and looks for a server whenever it scans for devices;
// with no server running, every scan makes libjack print five lines of its own ("Cannot connect to
// server socket", ...), and the framework only installs a quiet handler once a client has opened.
// The application reports device events itself, one line each, so libjack's lines are dropped from
// the start. Does nothing when libjack is not installed; safe to call more than once.
void silenceJackMessages();
} // namespace standalone
