#include "tools/render/Renderer.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <unistd.h>

int main(int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
#if JUCE_WINDOWS
    // Windows hands main its arguments in the ANSI code page; the framework reads the wide
    // command line, so any file name arrives whole.
    juce::ignoreUnused(argc, argv);
    const auto args = juce::JUCEApplicationBase::getCommandLineParameterArray();
#else
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));
#endif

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
    return render::render(options, std::cout, std::cerr, isatty(STDERR_FILENO) != 0);
}
