#pragma once

#include <juce_events/juce_events.h>

#include <map>

#include <sys/socket.h>
#include <sys/un.h>

namespace qm
{
/** Keeps the program to one user-facing copy per user (other users and scan workers run freely).
    The first copy holds a lock in a folder only its user can enter and listens on a socket there;
    a later copy finds the lock taken, hands its command line over and ends once the first has taken
    it. A first copy that is quitting takes no more: a later copy then waits for the lock and starts
    as the first. The folder is the first of the places given in which such a folder can be made,
    so copies given the same places meet in the same one.

    Where no such folder can be had (another user made the last one first), copies meet at an
    abstract Unix socket of the user's own name, which needs no folder: the socket is the lock, and
    a later copy hands over through it once the kernel vouches that its holder is this user. Only
    when another user holds that name too does a copy run without the rule (holdsNoPlace).

    The socket accepts only connections of the same user. What arrives is a command line, which the
    application reads only for song-folder paths. Message thread only. */
class OneCopyPerUser
{
public:
    /** Takes the lock in the folder (made private to the user), or finds it held. */
    explicit OneCopyPerUser (const juce::File& folder);
    /** The same in the first of the folders that can be made private to the user; failing all,
        at the abstract socket of that name (none when empty). */
    explicit OneCopyPerUser (const juce::Array<juce::File>& places, const juce::String& abstractName = {});
    ~OneCopyPerUser();

    /** True when this process holds the lock, or when the lock could not be set up at all (the
        program then runs as it would without the rule). */
    bool isFirstCopy() const noexcept                { return first; }

    /** A later copy: sends the command line to the first and waits until the first has taken it;
        false when the first cannot be reached, or went without taking it (it was quitting). A copy
        that finds its abstract socket's name held by another user sends nothing and becomes a
        first copy that holds no place. */
    bool handOver (const juce::String& commandLine);

    /** A later copy whose hand-over failed: waits up to the time given for the first copy to end,
        then takes the lock and is the first copy. False when the lock stayed taken. */
    bool waitToBeFirst (int timeoutMs);

    /** The first copy: from now on each command line handed over reaches the callback on the
        message thread. Connections made before this wait in the socket's queue. */
    void startListening (std::function<void (const juce::String&)> onCommandLine);

    /** The first copy, quitting: takes no more command lines and lets go of those not yet taken,
        whose copies then wait for the lock. The lock stays until this object goes. */
    void stopListening();

    /** How long a later copy waits for the first to take its command line: the first may still be
        starting up, or busy for a while on its message thread. */
    static constexpr int handOverTimeoutMs = 60000;

    /** Where copies meet, in order: "Quillmere" in the user's runtime folder (none when it is
        empty), which needs no settings folder that can be written; "Running" in the settings
        folder; "Quillmere-" and the user's id in the temp folder. */
    static juce::Array<juce::File> placesFor (const juce::File& runtimeFolder, const juce::File& settingsFolder);

    /** The user's runtime folder: $XDG_RUNTIME_DIR when it names a folder by an absolute path, else none. */
    static juce::File runtimeFolder();

    /** The abstract socket's name for this user: "Quillmere-" and the user's id. */
    static juce::String abstractNameForUser();

    /** The folder this copy uses; none when it could make no private folder. */
    const juce::File& getFolder() const noexcept    { return folder; }

    /** Whether this copy meets the others at the abstract socket. */
    bool usesAbstractSocket() const noexcept        { return abstractName.isNotEmpty() && folder == juce::File(); }

    /** True when neither a folder nor the abstract socket could be had: this copy runs without the
        rule, and a second start will run as a second program. */
    bool holdsNoPlace() const noexcept              { return noPlace; }

    /** Longest command line accepted; a longer one is dropped. */
    static constexpr size_t maxCommandLineBytes = 1 << 20;

private:
    juce::File folder;
    juce::String abstractName;
    int lockFd = -1;
    int listenFd = -1;
    bool first = true, noPlace = false, quitting = false;
    std::function<void (const juce::String&)> onCommandLine;
    std::map<int, std::string> connections;

    bool takeLock();
    bool takeAbstractSocket();
    void openSocket();
    juce::File socketFile() const;
    bool makeSocketAddress (sockaddr_un&, socklen_t&) const;
    static bool makePrivateFolder (const juce::File&);
    void accept();
    void read (int fd);
    void drop (int fd);

    JUCE_DECLARE_NON_COPYABLE (OneCopyPerUser)
};
} // namespace qm
