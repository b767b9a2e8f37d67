#include "standalone/InstanceGuard.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace standalone
{
namespace
{
// False when the path does not fit a socket address (about 100 bytes): the lock still works, but
// a second launch then cannot call the first.
bool socketAddress(const juce::File& file, sockaddr_un& address)
{
    const auto path = file.getFullPathName().toStdString();
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}
} // namespace

juce::File InstanceGuard::folder()
{
    // The runtime folder is the user's own, on this machine only, and emptied at logout.
    const auto runtime = juce::SystemStats::getEnvironmentVariable("XDG_RUNTIME_DIR", {});
    if (juce::File::isAbsolutePath(runtime) && juce::File(runtime).isDirectory())
        return juce::File(runtime).getChildFile("TARNVEIL");
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".cache/TARNVEIL");
}

InstanceGuard::InstanceGuard(std::function<void()> callback) : onCall(std::move(callback))
{
    const auto dir = folder();
    dir.createDirectory();
    socketFile = dir.getChildFile("instance.socket");

    const auto lockPath = dir.getChildFile("instance.lock").getFullPathName();
    lockFile = ::open(lockPath.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // A folder that cannot hold the lock must not keep the application from running at all.
    if (lockFile < 0)
        return;
    if (::flock(lockFile, LOCK_EX | LOCK_NB) != 0)
    {
        another = errno == EWOULDBLOCK;
        ::close(lockFile);
        lockFile = -1;
        return;
    }

    // Whatever socket is left is a crashed instance's: the lock says no other instance runs.
    sockaddr_un address{};
    if (!socketAddress(socketFile, address))
        return;
    ::unlink(address.sun_path);
    listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener >= 0
        && (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
            || ::listen(listener, 8) != 0))
    {
        ::close(listener);
        listener = -1;
    }
    // A call made while the window is still being built waits in the socket's queue.
    if (listener >= 0)
        startTimer(250);
}

InstanceGuard::~InstanceGuard()
{
    stopTimer();
    if (listener >= 0)
    {
        ::close(listener);
        socketFile.deleteFile();
    }
    if (lockFile >= 0)
        ::close(lockFile);
}

bool InstanceGuard::callRunningInstance() const
{
    sockaddr_un address{};
    if (!socketAddress(socketFile, address))
        return false;
    // The running instance may have taken the lock a moment ago and not be listening yet.
    for (int attempt = 0; attempt < 30; ++attempt)
    {
        const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connection < 0)
            return false;
        const bool reached = ::connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(connection);
        if (reached)
            return true;
        juce::Thread::sleep(100);
    }
    return false;
}

void InstanceGuard::answerCalls()
{
    if (listener < 0)
        return;
    // The connection itself is the call; several queued ones count as one.
    bool called = false;
    for (int connection; (connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
    {
        ::close(connection);
        called = true;
    }
    if (called && onCall)
        onCall();
}
} // namespace standalone
