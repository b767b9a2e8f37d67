#include "standalone/App.h"

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new standalone::App();
}

#if JUCE_WINDOWS
// A Windows GUI program starts at WinMain; the framework reads its command line from the system.
int __stdcall WinMain(struct HINSTANCE__*, struct HINSTANCE__*, char*, int)
{
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main();
}
#else
int main(int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
#endif
