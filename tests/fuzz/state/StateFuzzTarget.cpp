// libFuzzer target: arbitrary bytes into MirelithProcessor::setStateInformation, each input on a
// processor reset to a new processor's settings. Any broken promise aborts with its reason, so
// libFuzzer keeps the input as a crash.

#include "fuzz/state/StateHarness.h"

#include "engine/StateGuard.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***);
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size);

namespace
{
// Kept for the whole run and never destroyed: the process ends with libFuzzer's exit, and tearing
// the framework down from a static destructor would only add noise.
juce::ScopedJuceInitialiser_GUI* framework = nullptr;
statecheck::Harness* harness = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    framework = new juce::ScopedJuceInitialiser_GUI();
    harness = new statecheck::Harness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (size > mire::largestState)
        return -1; // a host never hands over a session this large; not worth the time
    harness->reset();
    const auto failure = harness->check(data, size);
    if (!failure.empty())
    {
        std::fprintf(stderr, "state fuzz: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
