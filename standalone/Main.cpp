/*
 * Starts the framework's main, which needs the App factory registered before it runs.
 */
#include "standalone/App.h"

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new standalone::App();
}

int main(int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
