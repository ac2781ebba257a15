/*
 * Starts the built program as a plug-in scan worker, sends it requests over JUCE's child-process
 * pipe and checks its answers and its end, then runs the same program behind the engine's scanner
 * and the catalogue. WorkerCoordinator stores incoming messages on the connection's thread while
 * the test thread polls for them, so one lock guards both of its arrays. The worker's end is
 * observed from outside, by listing this process's live children in /proc. A coordinator must be
 * started before anything is sent, and destroying it is what ends the worker.
 */
#include <gtest/gtest.h>

#include "app/OneCopyPerUser.h"
#include "app/QuillmereApplication.h"
#include "engine/plugins/OutOfProcessScanner.h"
#include "plugins/PluginCatalogue.h"
#include "plugins/PluginScanWorker.h"
#include "tests/support/TestSupport.h"

#include <fstream>
#include <thread>
#include <unistd.h>

namespace qm::test
{

namespace
{
    using eng::OutOfProcessScanner;

    /** The built program, started as its scan worker; answers are collected on the pipe's thread. */
    class WorkerCoordinator : public juce::ChildProcessCoordinator
    {
    public:
        // The connection is closed here, while the lock and the arrays still exist. Left to the
        // base destructor, a message could arrive after these members were gone.
        ~WorkerCoordinator() override   { killWorkerProcess(); }

        bool start()
        {
            // JUCE passes the id to the child as "--id:pipe name", the form the first test below
            // checks. A time-out of 0 picks JUCE's default.
            return launchWorkerProcess (juce::File (QM_PROGRAM), OutOfProcessScanner::commandLineUniqueID, 0);
        }

        void send (const juce::String& text)
        {
            // The block holds the UTF-8 bytes without a closing zero, which getNumBytesAsUTF8
            // doesn't count. Taking plain text rather than an element lets a test send something
            // that isn't XML.
            sendMessageToWorker ({ text.toRawUTF8(), text.getNumBytesAsUTF8() });
        }

        /** Waits for the n-th answer (from 1); null when it does not come within the time. */
        std::unique_ptr<juce::XmlElement> answer (int n, int timeoutMs = 10000 * childTimeScale)
        {
            for (auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
                 juce::Time::getMillisecondCounter() < end;)
            {
                {
                    // The inner braces release the lock before the sleep, or the pipe's thread
                    // could hardly ever add the answer being waited for.
                    const juce::ScopedLock sl (lock);
                    // Answer n sits at index n - 1, so n answers must have come. It is parsed from
                    // the stored block and stays there, so the same n may be asked for again.
                    if (answers.size() >= n)
                        return OutOfProcessScanner::parseMessage (answers.getReference (n - 1));
                }
                juce::Thread::sleep (10);
            }
            return {};
        }

        int numAnswers()
        {
            const juce::ScopedLock sl (lock);
            return answers.size();
        }

        /** The ids of the files the worker said it was opening, in order. */
        juce::Array<int> openedIds()
        {
            const juce::ScopedLock sl (lock);
            return opened;
        }

        void handleMessageFromWorker (const juce::MemoryBlock& block) override
        {
            const juce::ScopedLock sl (lock);

            // Anything but a readable OPENING message counts as an answer, even a block that
            // doesn't parse, so that an unexpected reply shows in numAnswers(). An announcement
            // without an id is kept as -1.
            if (const auto xml = OutOfProcessScanner::parseMessage (block); xml != nullptr && xml->hasTagName ("OPENING"))
                opened.add (xml->getIntAttribute ("id", -1));
            else
                answers.add (block);
        }

        void handleConnectionLost() override {}

    private:
        juce::CriticalSection lock;
        juce::Array<juce::MemoryBlock> answers;
        juce::Array<int> opened;
    };

    /** Our children running the program (zombies, which have ended, not counted). */
    juce::Array<int> liveProgramChildren()
    {
        // Each /proc/<pid>/stat line reads like "412 (Quillmere) S 400 ...": the process id, the
        // name in brackets, the state and the parent's id.
        juce::Array<int> pids;

        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "[0-9]*", juce::File::findDirectories))
        {
            // Through getline: a process that ends meanwhile fails the read, which must not throw.
            std::ifstream stream (entry.getFile().getChildFile ("stat").getFullPathName().toStdString());
            std::string line;
            std::getline (stream, line);
            const juce::String stat (line);
            // A process name may itself hold spaces and brackets, so it runs from the first "(" to
            // the last ")", and the fields are split only after that. In the example, fields[0] is
            // "S" and fields[1] is "400".
            auto name = stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);
            auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});

            // A failed read leaves an empty line and so no fields, which the size check skips
            // before any is used.
            if (fields.size() > 1 && fields[1].getIntValue() == (int) getpid() && name == "Quillmere" && fields[0] != "Z")
                pids.add (entry.getFile().getFileName().getIntValue());
        }

        return pids;
    }
}

TEST (PluginScanWorkerTest, TheTokenWithItsColonMakesAWorkerCommandLine)
{
    struct Case { const char* commandLine; bool worker; };
    const Case cases[] = {
        { "--PluginScan:pipe123", true },
        { "song --PluginScan:x other", true },
        { "--PluginScan pipe", false },
        { "PluginScan:pipe", false },
        { "", false },
    };

    for (auto& c : cases)
        EXPECT_EQ (pluginscan::isPluginScanCommandLine (c.commandLine), c.worker) << c.commandLine;

    // Without the token no worker starts, and the test process carries on as itself.
    EXPECT_FALSE (pluginscan::startPluginScanWorker ("--PluginScan pipe", {}));
}

TEST (PluginScanWorkerTest, TheProgramAnswersRequestsInOrderDropsBadOnesAndEndsWithItsCoordinator)
{
    // The program's one-copy rule must not stop workers: this test holds the lock a running copy
    // of the same user would hold.
    OneCopyPerUser otherInstance (OneCopyPerUser::placesFor (OneCopyPerUser::runtimeFolder(), juce::File (QuillmereApplication::settingsOptions().folderName)));
    ASSERT_TRUE (otherInstance.isFirstCopy());

    auto coordinator = std::make_unique<WorkerCoordinator>();
    ASSERT_TRUE (coordinator->start());

    const auto fixture = juce::File (QM_FIXTURE_VST3_BUNDLE).getFullPathName();
    // The three requests differ in one point each: the first is complete, the second has no id and
    // is answered with 0, and the third names a format that yields no types but still gets its
    // answer.
    juce::XmlElement first ("SCAN"), second ("SCAN"), third ("SCAN");
    first.setAttribute ("id", 7);
    first.setAttribute ("type", "VST3");
    first.setAttribute ("file", fixture);
    second.setAttribute ("type", "VST3");
    second.setAttribute ("file", fixture);
    third.setAttribute ("id", 9);
    third.setAttribute ("type", "AudioUnit");
    third.setAttribute ("file", fixture);

    coordinator->send (OutOfProcessScanner::messageFor (first).toString());
    coordinator->send (OutOfProcessScanner::messageFor (second).toString());
    coordinator->send ("SCAN id=8 type=VST3");     // not XML: no answer
    coordinator->send (OutOfProcessScanner::messageFor (third).toString());

    struct Expected { int id; int numTypes; };
    const Expected expected[] = { { 7, 1 }, { 0, 1 }, { 9, 0 } };

    for (int i = 0; i < 3; ++i)
    {
        // The first answer waits for the whole program to start, which a sanitized build on a busy
        // machine took over half a minute to do.
        auto answer = coordinator->answer (i + 1, (i == 0 ? 30000 : 10000) * childTimeScale);
        ASSERT_NE (answer, nullptr) << i;
        EXPECT_TRUE (answer->hasTagName ("FOUND"));
        EXPECT_EQ (answer->getIntAttribute ("id", -1), expected[i].id);
        EXPECT_EQ (answer->getNumChildElements(), expected[i].numTypes);

        if (expected[i].numTypes > 0)
        {
            juce::PluginDescription d;
            ASSERT_TRUE (d.loadFromXml (*answer->getFirstChildElement()));
            EXPECT_EQ (d.name, "QuillmereFixtureGain");
        }
    }

    // Leaves time for a fourth answer to come in; without the wait, a late reply to the unreadable
    // request would go unseen.
    pumpMessageLoop (200);
    EXPECT_EQ (coordinator->numAnswers(), 3);
    // Each file is announced before it is opened: the coordinator's clock for it starts there.
    EXPECT_EQ (coordinator->openedIds(), juce::Array<int> ({ 7, 0, 9 }));
    // Exactly one child must be listed now, or the empty list after the reset would prove nothing.
    ASSERT_EQ (liveProgramChildren().size(), 1);

    coordinator.reset();
    const auto end = juce::Time::getMillisecondCounter() + 2000 * childTimeScale;
    while (! liveProgramChildren().isEmpty() && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (20);

    EXPECT_TRUE (liveProgramChildren().isEmpty());
}

TEST (PluginScanWorkerTest, TheEnginesScannerListsTheFixtureThroughTheProgram)
{
    struct ProgramWorkerBehaviour : public eng::EngineBehaviour
    {
        bool scansPluginsOutOfProcess() override            { return true; }
        juce::File getPluginScanWorkerExecutable() override { return juce::File (QM_PROGRAM); }
    };

    TempFolder temp;
    eng::Engine::Options options;
    options.storageFolder = temp.getChildFile ("storage");
    options.useDefaultDeviceTypes = false;
    eng::Engine engine ("QuillmereTest", nullptr, std::make_unique<ProgramWorkerBehaviour>(), options);
    PluginCatalogue catalogue (engine, temp.getChildFile ("prefs/Plugins.settings"));
    // With no default locations, plug-ins installed on the machine can't add to the count; only
    // the fixture's folder is searched.
    catalogue.setDefaultLocationsForTesting ([] (auto&) { return juce::FileSearchPath(); });
    catalogue.addFolder (juce::File (QM_FIXTURE_VST3_BUNDLE).getParentDirectory());

    PluginCatalogue::ScanResult result;
    // This thread blocks in join() for the whole scan, so the scan has to finish without the
    // message loop turning.
    std::thread t ([&] { result = catalogue.scan (false, {}, {}); });
    t.join();

    // Stops the test on a wrong count, since the next line reads the first effect.
    ASSERT_EQ (result.numEffects, 1);
    EXPECT_EQ (catalogue.visibleEffects()[0].fileOrIdentifier, juce::File (QM_FIXTURE_VST3_BUNDLE).getFullPathName());
    EXPECT_TRUE (result.skipped.isEmpty());
}

} // namespace qm::test
