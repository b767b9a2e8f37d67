// The message-thread side of the tuner: drain what the audio thread queued, keep the newest window
// and detect its pitch.

#include "engine/PluginProcessor.h"

float MirelithProcessor::analyseTuner()
{
    const int ready = tunerFifo.getNumReady();
    if (ready > 0)
    {
        int start1, size1, start2, size2;
        tunerFifo.prepareToRead(ready, start1, size1, start2, size2);
        tunerWindow.insert(tunerWindow.end(), tunerRing.begin() + start1, tunerRing.begin() + start1 + size1);
        tunerWindow.insert(tunerWindow.end(), tunerRing.begin() + start2, tunerRing.begin() + start2 + size2);
        tunerFifo.finishedRead(size1 + size2);
    }

    const double fs = sampleRate.load();
    const size_t window = fs > 60000.0 ? 8192 : 4096;
    if (tunerWindow.size() > window)
        tunerWindow.erase(tunerWindow.begin(), tunerWindow.end() - (std::ptrdiff_t) window);
    if (tunerWindow.size() < window)
        return 0.0f;
    return mire::detectPitch(tunerWindow, fs);
}
