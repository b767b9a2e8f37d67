#include "standalone/JackMessages.h"

#include "standalone/JackLibrary.h"

#include <dlfcn.h>

namespace standalone
{
namespace
{
// Called on libjack's own threads too, so it does nothing at all.
void dropMessage(const char*) {}

using SetMessageFunction = void (*)(void (*)(const char*));

void install(void* library, const char* setter)
{
    if (auto set = reinterpret_cast<SetMessageFunction>(dlsym(library, setter)))
        set(dropMessage);
}
} // namespace

void silenceJackMessages()
{
    // The one loaded copy the framework gets too, so the handlers installed here are the ones its
    // scans run under.
    void* const library = jackLibrary().handle;
    if (library == nullptr)
        return;
    install(library, "jack_set_error_function");
    install(library, "jack_set_info_function");
}
} // namespace standalone
