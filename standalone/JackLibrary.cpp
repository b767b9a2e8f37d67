#include "standalone/JackLibrary.h"

#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <link.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace standalone
{
namespace
{
bool socketAnswers(const juce::String& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || (size_t) path.getNumBytesAsUTF8() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.toRawUTF8(), (size_t) path.getNumBytesAsUTF8() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return answered;
}

juce::String env(const char* name)
{
    return juce::SystemStats::getEnvironmentVariable(name, {});
}

// The socket a PipeWire client connects to: PIPEWIRE_REMOTE (a name or a path) in
// PIPEWIRE_RUNTIME_DIR, else XDG_RUNTIME_DIR, named "pipewire-0" by default.
bool pipewireAnswers()
{
    auto remote = env("PIPEWIRE_REMOTE");
    if (remote.isEmpty())
        remote = "pipewire-0";
    if (remote.startsWithChar('/'))
        return socketAnswers(remote);
    for (const auto* folder : {"PIPEWIRE_RUNTIME_DIR", "XDG_RUNTIME_DIR"})
        if (const auto dir = env(folder); dir.isNotEmpty())
            return socketAnswers(dir + "/" + remote);
    return false;
}

// jackd2 listens on /dev/shm/jack_<server>_<uid>_0; a socket left by a crashed server does not answer.
bool jackServerAnswers()
{
    auto server = env("JACK_DEFAULT_SERVER");
    if (server.isEmpty())
        server = "default";
    return socketAnswers("/dev/shm/jack_" + server + "_" + juce::String((int) ::getuid()) + "_0");
}

// PipeWire gives a JACK client a period of 1024 samples (21 ms) unless the client asks for less;
// its library reads the request from the environment when a client opens. 256 samples at 48 kHz,
// as on the other types, unless the user asked for something (pw-jack -p sets PIPEWIRE_QUANTUM).
void askForSmallPeriod()
{
    if (env("PIPEWIRE_LATENCY").isEmpty() && env("PIPEWIRE_QUANTUM").isEmpty())
        ::setenv("PIPEWIRE_LATENCY", "256/48000", 0);
}

juce::String loadedPath(void* handle)
{
    link_map* map = nullptr;
    if (handle == nullptr || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr)
        return {};
    return juce::String::fromUTF8(map->l_name);
}
} // namespace

juce::String pipewireJackPath()
{
    // The folder of the C library is the system's library folder for this architecture
    // (/usr/lib/x86_64-linux-gnu on Debian, /usr/lib64 elsewhere); PipeWire keeps its JACK beside.
    juce::StringArray folders;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&::getuid), &info) != 0 && info.dli_fname != nullptr)
    {
        const auto libc = juce::File(juce::String::fromUTF8(info.dli_fname)).getParentDirectory().getFullPathName();
        folders.add(libc);
        if (!libc.startsWith("/usr/"))
            folders.add("/usr" + libc);
    }
    folders.addArray({"/usr/lib64", "/usr/lib"});
    for (const auto& folder : folders)
        if (const juce::File candidate(folder + "/pipewire-0.3/jack/libjack.so.0"); candidate.existsAsFile())
            return candidate.getFullPathName();
    return {};
}

const JackLibrary& jackLibrary()
{
    static const JackLibrary library = [] {
        JackLibrary result;
        result.pipewireRunning = pipewireAnswers();

        // PipeWire's libjack on the loader's own search path is the user's arrangement (pw-jack
        // puts it there, as "/usr/${LIB}/pipewire-0.3/jack", which only the loader expands).
        const bool onSearchPath = env("LD_LIBRARY_PATH").contains("pipewire");

        if (!onSearchPath && result.pipewireRunning && !jackServerAnswers())
            if (const auto pipewireJack = pipewireJackPath(); pipewireJack.isNotEmpty())
                result.handle = dlopen(pipewireJack.toRawUTF8(), RTLD_LAZY);
        if (result.handle != nullptr)
        {
            result.pipewire = true;
            askForSmallPeriod();
            return result;
        }
        result.handle = dlopen("libjack.so.0", RTLD_LAZY);
        if (result.handle == nullptr)
            result.handle = dlopen("libjack.so", RTLD_LAZY);
        result.pipewire = loadedPath(result.handle).contains("/pipewire-");
        result.askedFor = result.pipewire;
        if (result.pipewire)
            askForSmallPeriod();
        return result;
    }();
    return library;
}
} // namespace standalone
