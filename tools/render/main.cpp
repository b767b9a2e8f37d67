/*
 * Entry point of the command-line renderer: parses the arguments, then serves help, the parameter
 * list, the preset list or a render, the first that applies, and returns its exit status.
 */
#include "tools/render/Renderer.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <unistd.h>

int main(int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    const auto parsed = render::parse(args);
    if (!parsed.options)
    {
        std::cerr << "tarnveil-render: " << parsed.error << std::endl;
        return render::failed;
    }
    const auto& options = *parsed.options;
    if (options.help)
    {
        std::cout << render::usage();
        return 0;
    }
    if (options.listParams)
        return render::listParameters(std::cout);
    if (options.listPresets)
        return render::listPresets(std::cout);
    // Standard error is tested because the progress bar is drawn there.
    return render::render(options, std::cout, std::cerr, isatty(STDERR_FILENO) != 0);
}
