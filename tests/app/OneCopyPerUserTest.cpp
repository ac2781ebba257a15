#include <gtest/gtest.h>

#include "app/OneCopyPerUser.h"
#include "tests/support/TestSupport.h"

#include <sys/stat.h>
#include <thread>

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
