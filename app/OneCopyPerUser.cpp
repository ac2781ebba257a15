#include "app/OneCopyPerUser.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace qm
{
namespace
{

    /** The byte that says a command line was taken. */
    constexpr char takenByte = 'k';

    bool isSameUser (int socketFd)
    {
        ucred credentials {};
        socklen_t length = sizeof (credentials);
        return ::getsockopt (socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == ::getuid();
    }
} // namespace

juce::Array<juce::File> OneCopyPerUser::placesFor (const juce::File& runtime, const juce::File& settingsFolder)
{
    juce::Array<juce::File> places;

    if (runtime != juce::File())
        places.add (runtime.getChildFile ("Quillmere"));

    places.add (settingsFolder.getChildFile ("Running"));
    places.add (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Quillmere-" + juce::String ((int) ::getuid())));
    return places;
}

juce::File OneCopyPerUser::runtimeFolder()
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
    return juce::File::isAbsolutePath (path) && juce::File (path).isDirectory() ? juce::File (path) : juce::File();
}

OneCopyPerUser::OneCopyPerUser (const juce::File& lockFolder)
    : OneCopyPerUser (juce::Array<juce::File> { lockFolder })
{
}

juce::String OneCopyPerUser::abstractNameForUser()
{
    return "Quillmere-" + juce::String ((int) ::getuid());
}

OneCopyPerUser::OneCopyPerUser (const juce::Array<juce::File>& places, const juce::String& lastName)
    : abstractName (lastName)
{
    // A place whose folder can't be made private, or whose lock file can't be made (a read-only
    // settings folder), is passed over the same way by every copy.
    for (const auto& place : places)
    {
        if (! makePrivateFolder (place))
            continue;

        folder = place;

        if (takeLock())
            openSocket();

        if (lockFd >= 0 || ! first)
            return;
    }

    folder = juce::File();

    if (abstractName.isEmpty() || ! takeAbstractSocket())
    {
        abstractName = {};
        first = true;
        noPlace = true;
    }
}

bool OneCopyPerUser::takeAbstractSocket()
{
    sockaddr_un address;
    socklen_t length = 0;

    if (! makeSocketAddress (address, length))
        return false;

    listenFd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);

    if (listenFd < 0)
        return false;

    // Bound, the name is this copy's lock until the process ends, however it ends.
    if (::bind (listenFd, reinterpret_cast<const sockaddr*> (&address), length) == 0 && ::listen (listenFd, 16) == 0)
    {
        first = true;
        return true;
    }

    const auto held = errno == EADDRINUSE;
    ::close (listenFd);
    listenFd = -1;

    // Held: whose it is shows when the command line is handed over (handOver).
    first = ! held;
    return held;
}

bool OneCopyPerUser::takeLock()
{
    lockFd = ::open (folder.getChildFile ("lock").getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);

    if (lockFd < 0)
    {
        first = true;
        return false;
    }

    if (::flock (lockFd, LOCK_EX | LOCK_NB) != 0)
    {
        first = (errno != EWOULDBLOCK);
        ::close (lockFd);
        lockFd = -1;
        return false;
    }

    first = true;
    return true;
}

bool OneCopyPerUser::waitToBeFirst (int timeoutMs)
{
    if (first)
        return true;

    for (const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;;)
    {
        if (usesAbstractSocket() ? takeAbstractSocket() && first : takeLock())
        {
            if (! usesAbstractSocket())
                openSocket();

            return true;
        }

        if (first)      // the lock can't be set up at all: run without the rule
        {
            noPlace = true;
            return true;
        }

        if (juce::Time::getMillisecondCounter() >= end)
            return false;

        juce::Thread::sleep (100);
    }
}

void OneCopyPerUser::openSocket()
{
    // The lock goes with the process, however it ends; a socket left by a copy that crashed is ours to replace.
    sockaddr_un address;
    socklen_t length = 0;

    if (! makeSocketAddress (address, length))
        return;

    ::unlink (address.sun_path);
    listenFd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);

    if (listenFd >= 0
        && (::bind (listenFd, reinterpret_cast<const sockaddr*> (&address), length) != 0 || ::listen (listenFd, 16) != 0))
    {
        ::close (listenFd);
        listenFd = -1;
    }
}

OneCopyPerUser::~OneCopyPerUser()
{
    stopListening();

    // The abstract socket is the lock, held until now.
    if (listenFd >= 0)
    {
        if (onCommandLine)
            juce::LinuxEventLoop::unregisterFdCallback (listenFd);

        ::close (listenFd);
    }

    if (lockFd >= 0)
        ::close (lockFd);
}

void OneCopyPerUser::stopListening()
{
    // Closed unanswered, each waiting copy learns that this one will not take its command line.
    while (! connections.empty())
        drop (connections.begin()->first);

    // The abstract socket stays bound as the lock: connections from now on are closed unanswered.
    quitting = true;

    if (listenFd < 0 || usesAbstractSocket())
        return;

    if (onCommandLine)
        juce::LinuxEventLoop::unregisterFdCallback (listenFd);

    ::close (listenFd);
    listenFd = -1;
    ::unlink (socketFile().getFullPathName().toRawUTF8());
}

juce::File OneCopyPerUser::socketFile() const
{
    return folder.getChildFile ("commands");
}

bool OneCopyPerUser::makeSocketAddress (sockaddr_un& address, socklen_t& length) const
{
    address = {};
    address.sun_family = AF_UNIX;

    // An abstract name starts with a zero byte and is as long as the length says.
    const auto path = usesAbstractSocket() ? std::string (1, '\0') + abstractName.toStdString()
                                           : socketFile().getFullPathName().toStdString();

    if (path.size() >= sizeof (address.sun_path))
        return false;

    std::memcpy (address.sun_path, path.data(), path.size());
    length = (socklen_t) (offsetof (sockaddr_un, sun_path) + path.size() + (usesAbstractSocket() ? 0 : 1));
    return true;
}

bool OneCopyPerUser::makePrivateFolder (const juce::File& folder)
{
    const auto path = folder.getFullPathName().toStdString();

    if (! folder.getParentDirectory().createDirectory())
        return false;

    if (::mkdir (path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;

    // Only a real folder of this user, closed to everyone else, may hold the lock and the socket.
    struct stat info {};

    if (::lstat (path.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::getuid())
        return false;

    // One on a file system mounted read-only could hold no socket.
    return ((info.st_mode & 0077) == 0 || ::chmod (path.c_str(), 0700) == 0) && ::access (path.c_str(), W_OK | X_OK) == 0;
}

bool OneCopyPerUser::handOver (const juce::String& commandLine)
{
    sockaddr_un address;
    socklen_t length = 0;

    if (first || ! makeSocketAddress (address, length))
        return false;

    // The first copy may hold the lock a moment before its socket exists.
    for (int attempt = 0; attempt < 40; ++attempt)
    {
        const auto fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

        if (fd < 0)
            return false;

        if (::connect (fd, reinterpret_cast<const sockaddr*> (&address), length) == 0)
        {
            // Another user holds this user's abstract name: nothing is sent, and this copy runs
            // without the rule, and says so.
            if (usesAbstractSocket() && ! isSameUser (fd))
            {
                ::close (fd);
                abstractName = {};
                first = true;
                noPlace = true;
                return false;
            }

            bool sent = isSameUser (fd);
            const timeval timeout { 10, 0 };
            ::setsockopt (fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof (timeout));

            const auto text = commandLine.toStdString();

            for (size_t done = 0; sent && done < text.size();)
            {
                const auto written = ::send (fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
                sent = written > 0;
                done += sent ? (size_t) written : 0;
            }

            // The end of the command line; then the first copy's word that it took it. A copy that
            // closes without a word was quitting, or refused the line.
            sent = sent && ::shutdown (fd, SHUT_WR) == 0;
            char answer = 0;
            pollfd waiting { fd, POLLIN, 0 };
            auto ready = -1;

            while (sent && (ready = ::poll (&waiting, 1, handOverTimeoutMs)) < 0 && errno == EINTR) {}

            const auto taken = ready == 1 && ::recv (fd, &answer, 1, 0) == 1 && answer == takenByte;

            ::close (fd);
            return taken;
        }

        ::close (fd);
        juce::Thread::sleep (50);
    }

    return false;
}

void OneCopyPerUser::startListening (std::function<void (const juce::String&)> callback)
{
    if (listenFd < 0 || onCommandLine || callback == nullptr)
        return;

    onCommandLine = std::move (callback);
    juce::LinuxEventLoop::registerFdCallback (listenFd, [this] (int) { accept(); });
}

void OneCopyPerUser::accept()
{
    for (;;)
    {
        const auto fd = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);

        if (fd < 0)
            return;

        if (quitting || ! isSameUser (fd))
        {
            ::close (fd);
            continue;
        }

        connections[fd] = {};
        juce::LinuxEventLoop::registerFdCallback (fd, [this] (int ready) { read (ready); });
    }
}

void OneCopyPerUser::read (int fd)
{
    const auto found = connections.find (fd);

    if (found == connections.end())
        return;

    char buffer[4096];

    for (;;)
    {
        const auto received = ::recv (fd, buffer, sizeof (buffer), 0);

        if (received > 0)
        {
            found->second.append (buffer, (size_t) received);

            if (found->second.size() > maxCommandLineBytes)
                return drop (fd);

            continue;
        }

        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;

        // The other copy has sent everything and closed its end: it waits for the word that the line is taken.
        const auto commandLine = juce::String::fromUTF8 (found->second.data(), (int) found->second.size());
        const auto failed = received < 0 || ::send (fd, &takenByte, 1, MSG_NOSIGNAL) != 1;
        drop (fd);

        if (! failed)
            juce::MessageManager::callAsync ([callback = onCommandLine, commandLine] { callback (commandLine); });

        return;
    }
}

void OneCopyPerUser::drop (int fd)
{
    juce::LinuxEventLoop::unregisterFdCallback (fd);
    ::close (fd);
    connections.erase (fd);
}
} // namespace qm
