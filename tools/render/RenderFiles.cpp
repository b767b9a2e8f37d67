#include "tools/render/RenderFiles.h"

#include "engine/StateGuard.h"

#include <filesystem>

namespace render
{
namespace
{
namespace fs = std::filesystem;

fs::path pathOf(const juce::File& file) { return fs::path(file.getFullPathName().toStdString()); }

// The path with every symbolic link followed, including those of the folders on the way; what
// does not exist yet is taken as written below the last part that does.
fs::path resolved(const fs::path& path)
{
    std::error_code ec;
    auto real = fs::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : real;
}
} // namespace

// The result is written beside the name and moved into place, and a move replaces whatever the
// name is: a symbolic link is therefore followed to its target, and a name that is something other
// than a file (a device, a pipe, a folder) is refused, or `tarnveil-render in.wav /dev/null` run as
// root would replace the device.
std::optional<juce::File> writableFile(const juce::String& name, juce::String& why)
{
    std::error_code ec;
    fs::path path = pathOf(juce::File::getCurrentWorkingDirectory().getChildFile(name));
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(path, ec)); ++hops)
    {
        const auto to = fs::read_symlink(path, ec);
        path = (to.is_absolute() ? to : path.parent_path() / to).lexically_normal();
    }
    const auto status = fs::status(path, ec);
    if (fs::exists(status) && !fs::is_regular_file(status))
    {
        why = "'" + name + "' is not a regular file; name a new or existing .wav file";
        return std::nullopt;
    }
    return juce::File(juce::String(path.string()));
}

bool sameFile(const juce::File& a, const juce::File& b)
{
    const auto pa = pathOf(a), pb = pathOf(b);
    std::error_code ea, eb;
    const bool aExists = fs::exists(pa, ea), bExists = fs::exists(pb, eb);
    if (aExists && bExists)
    {
        std::error_code ec;
        return fs::equivalent(pa, pb, ec);
    }
    // One that exists and one that does not are two files; two that do not yet exist are one if
    // they would land in the same place.
    return !aExists && !bExists && resolved(pa) == resolved(pb);
}

std::optional<juce::MemoryBlock> readStateFile(const juce::File& file, const juce::String& name, juce::String& why)
{
    const auto limit = mire::largestState;
    const auto tooLarge = "state file '" + name + "' is larger than any saved TARNVEIL state (" +
                          juce::String((int) (limit >> 20)) + " MB at most); nothing was rendered";
    std::error_code ec;
    const auto path = pathOf(file);
    const auto status = fs::status(path, ec);
    if (!fs::exists(status))
    {
        why = "cannot read state file '" + name + "': no such file";
        return std::nullopt;
    }
    if (fs::is_directory(status))
    {
        why = "cannot read state file '" + name + "': it is a folder";
        return std::nullopt;
    }
    // A file's size is known before reading it: one too large is refused unread, however large
    // (a sparse file of gigabytes costs nothing to make).
    if (fs::is_regular_file(status))
    {
        const auto size = fs::file_size(path, ec);
        if (!ec && size > limit)
        {
            why = tooLarge;
            return std::nullopt;
        }
    }
    juce::FileInputStream in(file);
    if (!in.openedOk())
    {
        why = "cannot read state file '" + name + "': " + in.getStatus().getErrorMessage();
        return std::nullopt;
    }
    // A device or a pipe has no size: one byte past the limit tells a state too large to be one.
    juce::MemoryBlock bytes(limit + 1);
    size_t got = 0;
    while (got < bytes.getSize())
    {
        const int n = in.read(static_cast<char*>(bytes.getData()) + got, (int) std::min<size_t>(bytes.getSize() - got, 65536));
        if (n <= 0)
            break;
        got += (size_t) n;
    }
    if (got > limit)
    {
        why = tooLarge;
        return std::nullopt;
    }
    if (got == 0)
    {
        why = "cannot read state file '" + name + "': it is empty";
        return std::nullopt;
    }
    bytes.setSize(got);
    return bytes;
}
} // namespace render
