// tarnveil-snapshot <directory>: writes the editor renders (every page, bypass, tuner, 1.5x) as PNG.
// Runs without a display.

#include "tools/snapshot/EditorSnapshots.h"

#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: tarnveil-snapshot <output directory>\n";
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto written = snapshot::writeAll(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    for (const auto& file : written)
        std::cout << file.getFullPathName() << "\n";
    return written.isEmpty() ? 1 : 0;
}
