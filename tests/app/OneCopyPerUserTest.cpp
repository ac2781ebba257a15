#include <gtest/gtest.h>

#include "app/OneCopyPerUser.h"
#include "tests/app/RunningProgram.h"
#include "tests/support/TestSupport.h"

#include <csignal>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qm::test
{
TEST (OneCopyPerUserTest, ALaterCopyHandsItsCommandLineToTheFirstWhichTakesItOnlyOnceListening)
{
    TempFolder temp;
    const auto folder = temp.getChildFile ("Quillmere/Running");
    ASSERT_TRUE (folder.createDirectory());
    ::chmod (folder.getFullPathName().toRawUTF8(), 0755);

    juce::StringArray received;
    {
        OneCopyPerUser first (folder);
        ASSERT_TRUE (first.isFirstCopy());

        struct stat info {};
        ASSERT_EQ (::stat (folder.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & 0777, 0700u) << "the folder is closed to other users";

        OneCopyPerUser later (folder);
        EXPECT_FALSE (later.isFirstCopy());

        // Sent while the first copy is still starting up: it waits for the first to listen and take
        // it. Sent from a thread, as is all that follows: the reader is this one.
        const juce::String line ("\"/songs/Grüße an alle.quillmere\" /songs/B.quillmere");
        std::atomic<int> handedOver { -1 };
        std::thread early ([&] { handedOver = later.handOver (line) ? 1 : 0; });
        pumpMessageLoop (300);
        EXPECT_TRUE (received.isEmpty());
        EXPECT_EQ (handedOver.load(), -1) << "not taken yet";

        first.startListening ([&] (const juce::String& l) { received.add (l); });
        EXPECT_TRUE (pumpUntil ([&] { return ! received.isEmpty() && handedOver.load() >= 0; }));
        early.join();
        EXPECT_EQ (handedOver.load(), 1);
        EXPECT_EQ (received, juce::StringArray (line));

        // An overlong command line is dropped, not cut. Sent from a thread: the reader is this one.
        std::atomic<bool> sent { false };
        std::thread sender ([&] { later.handOver (juce::String::repeatedString ("x", (int) OneCopyPerUser::maxCommandLineBytes + 10)); sent = true; });
        pumpUntil ([&] { return sent.load(); }, 20000);
        sender.join();
        std::thread third ([&] { EXPECT_TRUE (later.handOver ("/songs/C.quillmere")); });
        EXPECT_TRUE (pumpUntil ([&] { return received.size() == 2; }));
        third.join();
        pumpMessageLoop (100);
        EXPECT_EQ (received, juce::StringArray (line, "/songs/C.quillmere"));
        EXPECT_FALSE (first.handOver ("the first copy sends nothing"));
    }

    // The lock went with the first copy; its successor replaces the old socket.
    OneCopyPerUser next (folder);
    EXPECT_TRUE (next.isFirstCopy());
    next.startListening ([&] (const juce::String& l) { received.add (l); });
    OneCopyPerUser later (folder);
    EXPECT_FALSE (later.isFirstCopy());
    std::thread sender ([&] { EXPECT_TRUE (later.handOver ("/songs/D.quillmere")); });
    EXPECT_TRUE (pumpUntil ([&] { return received.size() == 3; }));
    sender.join();
}

// A first copy that is quitting takes no command line, not even one already waiting: the later copy
// learns so, waits for the first to end and then is the first copy itself.
TEST (OneCopyPerUserTest, ACopyThatIsQuittingTakesNothingAndALaterOneStartsOnceItHasGone)
{
    TempFolder temp;
    const auto folder = temp.getChildFile ("Quillmere/Running");
    juce::StringArray received;
    auto first = std::make_unique<OneCopyPerUser> (folder);
    ASSERT_TRUE (first->isFirstCopy());

    // One command line waits in the queue (the first copy is busy) when the quit begins.
    OneCopyPerUser waiting (folder);
    std::atomic<int> handedOver { -1 };
    std::thread sender ([&] { handedOver = waiting.handOver ("/songs/A.quillmere") ? 1 : 0; });
    pumpMessageLoop (300);
    first->startListening ([&] (const juce::String& l) { received.add (l); });
    first->stopListening();
    sender.join();
    EXPECT_EQ (handedOver.load(), 0);

    OneCopyPerUser later (folder);
    ASSERT_FALSE (later.isFirstCopy());
    EXPECT_FALSE (later.handOver ("/songs/B.quillmere"));
    EXPECT_FALSE (later.waitToBeFirst (300)) << "the quitting copy still holds the lock";

    std::thread ending ([&] { juce::Thread::sleep (300); first.reset(); });
    EXPECT_TRUE (later.waitToBeFirst (20000));
    ending.join();
    EXPECT_TRUE (later.isFirstCopy());
    pumpMessageLoop (100);
    EXPECT_TRUE (received.isEmpty());

    // The new first copy takes command lines as any first copy does.
    later.startListening ([&] (const juce::String& l) { received.add (l); });
    OneCopyPerUser next (folder);
    std::thread handing ([&] { EXPECT_TRUE (next.handOver ("/songs/C.quillmere")); });
    EXPECT_TRUE (pumpUntil ([&] { return received.size() == 1; }));
    handing.join();
}

TEST (OneCopyPerUserTest, AFolderThatIsNotAPrivateFolderOfThisUserIsNotUsed)
{
    TempFolder temp;
    const auto elsewhere = temp.getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    const auto folder = temp.getChildFile ("Quillmere/Running");
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    ASSERT_TRUE (elsewhere.createSymbolicLink (folder, true));

    // Runs as it would without the rule, and leaves the linked folder alone.
    OneCopyPerUser first (folder), second (folder);
    EXPECT_TRUE (first.isFirstCopy() && second.isFirstCopy());
    EXPECT_FALSE (second.handOver ("/songs/A.quillmere"));
    EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// Every copy given the same places meets the others in the first one whose folder can be made
// private: the runtime folder before the settings folder, and a settings folder that is a file
// (or can't be written) is passed over for the next place, and left as it was.
TEST (OneCopyPerUserTest, CopiesMeetInTheFirstPlaceThatCanBeMadePrivate)
{
    TempFolder temp;
    const auto settings = temp.getChildFile ("config/Quillmere");
    const auto runtime = temp.getChildFile ("runtime");
    ASSERT_TRUE (settings.getParentDirectory().createDirectory() && runtime.createDirectory());
    ASSERT_TRUE (settings.replaceWithText ("a file where the folder belongs"));

    const auto places = OneCopyPerUser::placesFor (runtime, settings);
    ASSERT_EQ (places.size(), 3);
    EXPECT_EQ (places[0], runtime.getChildFile ("Quillmere"));
    EXPECT_EQ (places[1], settings.getChildFile ("Running"));
    EXPECT_EQ (OneCopyPerUser::placesFor ({}, settings)[0], settings.getChildFile ("Running")) << "no runtime folder, no place there";

    const juce::Array<juce::File> withoutRuntime { settings.getChildFile ("Running"), temp.getChildFile ("fallback/Quillmere") };
    const std::pair<juce::Array<juce::File>, juce::File> cases[] = { { places, places[0] }, { withoutRuntime, withoutRuntime[1] } };

    for (const auto& [list, expected] : cases)
    {
        juce::StringArray received;
        OneCopyPerUser first (list);
        ASSERT_TRUE (first.isFirstCopy());
        EXPECT_EQ (first.getFolder(), expected);
        first.startListening ([&] (const juce::String& l) { received.add (l); });

        OneCopyPerUser later (list);
        EXPECT_FALSE (later.isFirstCopy()) << expected.getFullPathName();
        std::thread sender ([&] { EXPECT_TRUE (later.handOver ("/songs/A.quillmere")); });
        EXPECT_TRUE (pumpUntil ([&] { return received.size() == 1; })) << expected.getFullPathName();
        sender.join();
    }

    EXPECT_EQ (settings.loadFileAsString(), "a file where the folder belongs");
}
} // namespace qm::test

namespace qm::test
{
// With no folder to be had, copies meet at the user's abstract socket: the later one hands over
// through it, and a quitting first copy keeps the name until it goes. A name another user holds is
// not used: the copy runs as a first copy that holds no place, and sends that user nothing.
TEST (OneCopyPerUserTest, WithoutAFolderCopiesMeetAtTheAbstractSocketUnlessAnotherUserHoldsIt)
{
    TempFolder temp;
    const auto file = temp.getChildFile ("a file");
    ASSERT_TRUE (file.replaceWithText ("x"));
    const juce::Array<juce::File> noFolder { file.getChildFile ("Running") };
    const auto name = "Quillmere-test-" + juce::String ((int) ::getpid());

    juce::StringArray received;
    auto first = std::make_unique<OneCopyPerUser> (noFolder, name);
    ASSERT_TRUE (first->isFirstCopy());
    EXPECT_TRUE (first->usesAbstractSocket());
    EXPECT_FALSE (first->holdsNoPlace());
    first->startListening ([&] (const juce::String& l) { received.add (l); });

    OneCopyPerUser later (noFolder, name);
    ASSERT_FALSE (later.isFirstCopy());
    std::thread sender ([&] { EXPECT_TRUE (later.handOver ("/songs/A.quillmere")); });
    EXPECT_TRUE (pumpUntil ([&] { return received.size() == 1; }));
    sender.join();

    // Asked from a thread: the quitting copy closes the connection on this one's message loop.
    first->stopListening();
    std::atomic<int> taken { -1 };
    std::thread asking ([&] { taken = later.handOver ("/songs/B.quillmere") ? 1 : 0; });
    EXPECT_TRUE (pumpUntil ([&] { return taken.load() >= 0; }));
    asking.join();
    EXPECT_EQ (taken.load(), 0) << "a quitting copy takes nothing";
    EXPECT_FALSE (later.waitToBeFirst (300)) << "and keeps the name";
    first.reset();
    EXPECT_TRUE (later.waitToBeFirst (20000));
    EXPECT_TRUE (later.usesAbstractSocket());

    if (::getuid() != 0)
        return;

    // Another user's process holds a name of its own: a copy given that name holds no place.
    const auto foreign = name + "-foreign";
    int ready[2];
    ASSERT_EQ (::pipe (ready), 0);
    const auto holder = ::fork();

    if (holder == 0)
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const auto bytes = foreign.toStdString();
        std::memcpy (address.sun_path + 1, bytes.data(), bytes.size());
        const auto fd = ::socket (AF_UNIX, SOCK_STREAM, 0);

        if (::setuid (40000) == 0 && ::bind (fd, reinterpret_cast<sockaddr*> (&address), (socklen_t) (offsetof (sockaddr_un, sun_path) + 1 + bytes.size())) == 0
            && ::listen (fd, 4) == 0 && ::write (ready[1], "r", 1) == 1)
            ::pause();

        ::_exit (1);
    }

    char byte = 0;
    ASSERT_EQ (::read (ready[0], &byte, 1), 1) << "the other user's process holds the name";
    OneCopyPerUser blocked (noFolder, foreign);
    EXPECT_FALSE (blocked.handOver ("/songs/C.quillmere"));
    EXPECT_TRUE (blocked.isFirstCopy());
    EXPECT_TRUE (blocked.holdsNoPlace());
    ::kill (holder, SIGKILL);
    ::waitpid (holder, nullptr, 0);
    ::close (ready[0]);
    ::close (ready[1]);
}

// Two starts of one ordinary user where another user made the last place first (no runtime folder,
// a settings folder the user can't write): they still meet, at the user's abstract socket, so the
// second start hands its command line over and ends instead of running as a second program.
TEST (OneCopyPerUserTest, TwoStartsMeetWhereAnotherUserMadeTheLastPlaceFirst)
{
    if (::getuid() != 0 || ! juce::File ("/usr/bin/setpriv").existsAsFile())
        GTEST_SKIP() << "needs root and setpriv, to start the program as an ordinary user";

    TempFolder temp;
    // A user id of this test's own: the abstract name is the machine's, shared with other tests' runs.
    const auto user = juce::String (40000 + (int) (::getpid() % 20000));
    const auto home = temp.getChildFile ("home"), tmp = temp.getChildFile ("tmp");
    ASSERT_TRUE (markSetupSeen (home));
    auto environment = privateHome (home);
    environment.set ("XDG_RUNTIME_DIR", RunningProgram::unsetVariable);
    environment.set ("TMPDIR", tmp.getFullPathName());

    const auto lastPlace = tmp.getChildFile ("Quillmere-" + user);
    ASSERT_TRUE (lastPlace.createDirectory());
    ::chmod (tmp.getFullPathName().toRawUTF8(), 01777);
    ::chmod (lastPlace.getFullPathName().toRawUTF8(), 0777);

    // Everything in the home is the user's but the settings folder, which stays root's.
    for (const auto& entry : juce::RangedDirectoryIterator (home, true, "*", juce::File::findFilesAndDirectories))
        if (const auto settings = home.getChildFile (".config/Quillmere"); entry.getFile() != settings && ! entry.getFile().isAChildOf (settings))
            ASSERT_EQ (::chown (entry.getFile().getFullPathName().toRawUTF8(), (uid_t) user.getIntValue(), (gid_t) user.getIntValue()), 0);

    ASSERT_EQ (::chown (home.getFullPathName().toRawUTF8(), (uid_t) user.getIntValue(), (gid_t) user.getIntValue()), 0);
    ::chmod (temp.getFolder().getFullPathName().toRawUTF8(), 0755);
    const juce::StringArray asUser { "--reuid=" + user, "--regid=" + user, "--clear-groups", QM_PROGRAM };

    RunningProgram first (juce::File ("/usr/bin/setpriv"), asUser, environment);
    ASSERT_TRUE (first.started());
    ASSERT_NE (first.waitForWindowNamed ("Quillmere", 60000), 0u) << "the start window";

    RunningProgram second (juce::File ("/usr/bin/setpriv"), asUser, environment);
    EXPECT_EQ (second.waitForExit (60000), 0) << "the second start hands over and ends";
    EXPECT_EQ (first.shownWindows().size(), 1u) << "one start window";
    EXPECT_EQ (lastPlace.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "the other user's folder is left alone";

    first.signal (SIGTERM);
    EXPECT_EQ (first.waitForExit (60000), 0);
}
} // namespace qm::test
