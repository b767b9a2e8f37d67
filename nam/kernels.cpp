/*
 * Picks the kernel set the process uses and keeps the choice in one atomic pointer. The first
 * active() decides under a mutex, from TARNVEIL_ISA or else from what the CPU supports, and later
 * calls just load the pointer. get() and use() go through checked(), which wants a set both
 * carried by the build and supported by the CPU, and use() then replaces the pointer.
 */
#include "nam/kernels.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace nam::kernels
{
// The copies of wavenet_kernels.cpp linked into this program (see nam/CMakeLists.txt).
#if defined(TARNVEIL_KERNELS_DISPATCH)
namespace baseline { extern const Set set; }
namespace avx2 { extern const Set set; }
namespace avx512 { extern const Set set; }
#else
namespace TARNVEIL_KERNEL_SET { extern const Set set; }
#endif

namespace
{
const Set* const carried[] = {
#if defined(TARNVEIL_KERNELS_DISPATCH)
    &baseline::set, &avx2::set, &avx512::set
#else
    &TARNVEIL_KERNEL_SET::set
#endif
};

// The CPU and its operating system (which must save the wider registers) both support the path;
// __builtin_cpu_supports checks both.
bool cpuSupports(Path path)
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    switch (path)
    {
    case Path::baseline: return true;
    case Path::avx2: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    // AVX2 and FMA are required as well as the four AVX-512 features; a CPU lacking any one of
    // them is refused this path.
    case Path::avx512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
               && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl")
               && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }
    return false;
#else
    // One set, built for the machine's own baseline.
    return path == Path::baseline;
#endif
}

const Set* carriedSet(Path path)
{
    for (const Set* s : carried)
        if (s->path == path)
            return s;
    return nullptr;
}

std::string runnableList()
{
    std::string list;
    for (Path p : runnable())
        list += (list.empty() ? "" : " ") + std::string(pathName(p));
    return list;
}

const Set& checked(Path path, const std::string& asked)
{
    const Set* s = carriedSet(path);
    if (!s)
        throw std::runtime_error("TARNVEIL_ISA=" + asked + ": this build does not carry that kernel set (it has: "
                                 + runnableList() + ")");
    if (!cpuSupports(path))
        throw std::runtime_error("TARNVEIL_ISA=" + asked + ": this CPU cannot run " + pathName(path)
                                 + " (it can run: " + runnableList() + ")");
    return *s;
}

const Set& fromEnvironmentOrBest()
{
    const char* env = std::getenv("TARNVEIL_ISA");
    // An empty variable counts as unset and falls through to the automatic choice.
    if (env && *env)
    {
        const std::string asked = env;
        // Path names are tried before the sets' own names, so a known path that cannot be used
        // gets the specific message from checked() and not the "unknown kernel set" one.
        for (Path p : {Path::baseline, Path::avx2, Path::avx512})
            if (asked == pathName(p))
                return checked(p, asked);
        for (const Set* s : carried) // a native build's one set answers to its own name too
            if (asked == s->name)
                return *s;
        throw std::runtime_error("TARNVEIL_ISA=" + asked.substr(0, 32)
                                 + ": unknown kernel set (baseline, avx2 or avx512)");
    }
    const Set* best = nullptr;
    // Widest means highest enum value, so Path must stay ordered from narrowest to widest. On a
    // CPU with AVX2 but no AVX-512, best moves from baseline to avx2 and stays there.
    for (const Set* s : carried)
        if (cpuSupports(s->path) && (!best || static_cast<int>(s->path) > static_cast<int>(best->path)))
            best = s;
    return best ? *best : *carried[0];
}

std::atomic<const Set*> chosen{nullptr};
std::mutex choosing;
} // namespace

const char* pathName(Path path)
{
    switch (path)
    {
    case Path::baseline: return "baseline";
    case Path::avx2: return "avx2";
    case Path::avx512: return "avx512";
    }
    return "?";
}

std::vector<Path> runnable()
{
    std::vector<Path> paths;
    for (Path p : {Path::baseline, Path::avx2, Path::avx512})
        if (carriedSet(p) && cpuSupports(p))
            paths.push_back(p);
    return paths;
}

bool canRun(Path path) { return carriedSet(path) && cpuSupports(path); }

const Set& active()
{
    // The acquire load pairs with the release stores below and in use(); once a set is chosen,
    // callers take no lock.
    if (const Set* s = chosen.load(std::memory_order_acquire))
        return *s;
    std::lock_guard<std::mutex> lock(choosing);
    // Another thread may have chosen while this one waited for the mutex. A relaxed load is enough
    // because the mutex already orders the two.
    if (const Set* s = chosen.load(std::memory_order_relaxed))
        return *s;
    const Set& s = fromEnvironmentOrBest(); // throws, and leaves nothing chosen, on a bad TARNVEIL_ISA
    chosen.store(&s, std::memory_order_release);
    return s;
}

const Set& get(Path path) { return checked(path, pathName(path)); }

void use(Path path)
{
    // Checked before the store, so a path that throws leaves the earlier choice in place.
    const Set& s = get(path);
    std::lock_guard<std::mutex> lock(choosing);
    chosen.store(&s, std::memory_order_release);
}

std::string describe()
{
    const Set& s = active();
    std::string line = s.name;
    // The path is added only when the set's own name differs from it; a set named "native" on the
    // baseline path prints as "native = baseline".
    if (std::string(s.name) != pathName(s.path))
        line += std::string(" = ") + pathName(s.path);
    return line + " (runnable here: " + runnableList() + "; TARNVEIL_ISA chooses)";
}
} // namespace nam::kernels
