#include "plugins/PluginArchitecture.h"
#include "tests/plugins/PluginTestKit.h"
#include "tests/support/FileSizeLimit.h"
#include <cstdlib>

namespace qm::test
{

using namespace pluginkit;
using PluginCatalogueTest = CatalogueTest;

//==============================================================================
TEST_F (PluginCatalogueTest, StartUpRecordsTheLoadingMarkerOnceAndDeletesIt)
{
    struct Case { juce::String marker; juce::StringArray crashedAfter; };

    const Case cases[] = {
        { " \r\n\t ", {} },
        { "  VST3-Fixture-1-2\r\n", { "VST3-Fixture-1-2" } },
        { "VST3-Fixture-1-2", { "VST3-Fixture-1-2" } },     // already there: no duplicate
        { "VST3-Other-3-4", { "VST3-Fixture-1-2", "VST3-Other-3-4" } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.marker);
        restartAfterCrashWithMarker (c.marker);
        EXPECT_EQ (catalogue->crashedList(), c.crashedAfter);
        EXPECT_FALSE (catalogue->getLoadingMarker().exists());
    }
}

TEST_F (PluginCatalogueTest, LoadGateMarksAndAnOrderlyShutdownLeavesNothingCrashed)
{
    EXPECT_FALSE (catalogue->crashedWhileLoading ("VST3-Fixture-1-2"));
    catalogue->markLoading ("VST3-First-1-1");
    catalogue->markLoading ("VST3-Fixture-1-2");

    auto marker = catalogue->getLoadingMarker();
    EXPECT_EQ (marker.getFileName(), "Plugins loading.txt");
    EXPECT_EQ (marker.loadFileAsString(), "VST3-Fixture-1-2");

    // A load other than the studio's never clears the marker itself; quitting must.
    restart();
    EXPECT_TRUE (catalogue->crashedList().isEmpty());
    EXPECT_FALSE (catalogue->crashedWhileLoading ("VST3-Fixture-1-2"));

    catalogue->markLoading ("VST3-Fixture-1-2");
    catalogue->clearLoadingMarker();
    EXPECT_FALSE (marker.exists());
}

TEST_F (PluginCatalogueTest, ListWritesDropBlankAndRepeatedEntriesAndCountChanges)
{
    storeValue (PluginCatalogue::skippedKey, "a\n\n \r\na\nb");
    EXPECT_EQ (catalogue->skippedList(), juce::StringArray ({ "a", "", " ", "a", "b" }));

    const auto before = catalogue->getChangeCount();
    auto result = scanOnThread (false);

    EXPECT_EQ (storedValue (PluginCatalogue::skippedKey), "a\nb");
    EXPECT_EQ (result.skipped, juce::StringArray ({ "a", "b" }));
    EXPECT_EQ (catalogue->getChangeCount(), before + 2);    // "skipped" and "intelOnly"
}

TEST_F (PluginCatalogueTest, AFullDiskKeepsTheStoredListsByteForByte)
{
    const auto folder = temp.getChildFile ("Folder " + juce::String::repeatedString ("x", 200));

    struct Case { const char* change; std::function<void()> apply; const char* key; juce::String stored; };
    const Case cases[] = {
        { "a list written on the message thread", [&] { catalogue->addFolder (folder); },
                                                  PluginCatalogue::foldersKey, folder.getFullPathName() },
        { "the lists a scan writes on its thread", [&] { scanOnThread (false); }, PluginCatalogue::intelOnlyKey, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.change);
        catalogue.reset();
        ASSERT_TRUE (settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                                               "  <VALUE name=\"hidden\" val=\"VST3-Old-1-2\"/>\n</PROPERTIES>\n"));
        catalogue = makeCatalogue();
        const auto old = bytesOf (settings);

        {
            FileSizeLimit disk ((rlim_t) old.getSize() + 10);
            c.apply();
        }

        EXPECT_EQ (bytesOf (settings), old);
        EXPECT_EQ (fileNamesIn (settings.getParentDirectory()), juce::StringArray (settings.getFileName()));

        // With room again the next write saves what the failed one could not.
        c.apply();
        EXPECT_EQ (storedValue (c.key), c.stored);
        EXPECT_EQ (storedValue (PluginCatalogue::hiddenKey), "VST3-Old-1-2");
    }
}

TEST_F (PluginCatalogueTest, HidingAndFoldersStoreEachEntryOnce)
{
    auto a = makeType ("A", "/x/A.vst3");

    catalogue->setHidden (a, true);
    catalogue->setHidden (a, true);
    EXPECT_EQ (storedValue (PluginCatalogue::hiddenKey), a.createIdentifierString());
    EXPECT_TRUE (catalogue->isHidden (a));

    catalogue->setHidden (a, false);
    EXPECT_FALSE (catalogue->isHidden (a));
    EXPECT_EQ (storedValue (PluginCatalogue::hiddenKey), "");

    auto folder = temp.getChildFile ("More");
    catalogue->addFolder (folder);
    catalogue->addFolder (folder);
    EXPECT_EQ (catalogue->extraFolders(), juce::Array<juce::File> ({ folder }));
    EXPECT_EQ (storedValue (PluginCatalogue::foldersKey), folder.getFullPathName());
}

TEST_F (PluginCatalogueTest, RemovingAFolderForgetsOnlyThePluginsInsideIt)
{
    auto folder = temp.getChildFile ("Plugs");
    auto inside = makeType ("Inside", folder.getChildFile ("Deep/Inside.vst3").getFullPathName());
    auto samePrefix = makeType ("Prefix", temp.getChildFile ("Plugs2/Prefix.vst3").getFullPathName());
    auto elsewhere = makeType ("Else", temp.getChildFile ("Other/Else.vst3").getFullPathName());

    for (auto& t : { inside, samePrefix, elsewhere })
        known().addType (t);

    catalogue->addFolder (folder);
    catalogue->addFolder (temp.getChildFile ("Plugs2"));
    const auto count = catalogue->getChangeCount();

    catalogue->removeFolder (folder);

    EXPECT_EQ (catalogue->extraFolders(), juce::Array<juce::File> ({ temp.getChildFile ("Plugs2") }));
    EXPECT_EQ (catalogue->getChangeCount(), count + 1);
    EXPECT_EQ (knownFiles().size(), 2);
    EXPECT_FALSE (knownFiles().contains (inside.fileOrIdentifier));
}

TEST_F (PluginCatalogueTest, VisibleEffectsLeaveOutInstrumentsInputlessAndHiddenAndSortByCharacterCode)
{
    for (auto& t : { makeType ("b", "/p/b.vst3"), makeType ("B", "/p/B.vst3"), makeType ("a", "/p/a.vst3"),
                     makeType ("Synth", "/p/s.vst3", true), makeType ("Source", "/p/src.vst3", false, 0),
                     makeType ("Hidden", "/p/h.vst3") })
        known().addType (t);

    catalogue->setHidden (makeType ("Hidden", "/p/h.vst3"), true);

    juce::StringArray names;
    for (auto& t : catalogue->visibleEffects())
        names.add (t.name);

    EXPECT_EQ (names, juce::StringArray ({ "B", "a", "b" }));
    EXPECT_EQ (catalogue->allTypes().size(), 6);
    EXPECT_EQ (catalogue->allTypes().getFirst().name, "B");

    auto b = makeType ("b", "/p/b.vst3");
    EXPECT_EQ (catalogue->typeForIdentifier (b.createIdentifierString()).fileOrIdentifier, "/p/b.vst3");
    EXPECT_TRUE (catalogue->typeForIdentifier ("VST3-None-0-0").name.isEmpty());
}

//==============================================================================
TEST_F (PluginCatalogueTest, ScansListTheGoodPluginAndSkipCrashingAndHangingOnesUntilRetried)
{
    auto good = fixtureCopy ("Extra");
    auto crashes = temp.getChildFile ("Extra/Sub/CrashOnScan.vst3");
    auto hangs = temp.getChildFile ("Extra/HangOnScan.vst3");
    crashes.createDirectory();
    hangs.createDirectory();
    catalogue->addFolder (temp.getChildFile ("Extra"));

    auto vanished = makeType ("Gone", temp.getChildFile ("Gone.vst3").getFullPathName());
    known().addType (vanished);

    juce::StringArray progressNames;
    juce::Array<float> fractions;
    PluginCatalogue::ScanResult result;
    std::thread t ([&] { result = catalogue->scan (false, {}, [&] (auto& p) { progressNames.add (p.name); fractions.add (p.fraction); }); });
    t.join();

    ASSERT_EQ (known().getNumTypes(), 1);
    auto type = known().getTypes().getFirst();
    EXPECT_EQ (type.fileOrIdentifier, good.getFullPathName());
    EXPECT_EQ (type.name, "QuillmereFixtureGain");
    EXPECT_EQ (result.numEffects, 1);
    EXPECT_FALSE (result.cancelled);
    EXPECT_EQ (progressNames.size(), 3);
    EXPECT_TRUE (progressNames.contains (good.getFullPathName()));    // the VST3 format's name for it
    EXPECT_EQ (fractions, juce::Array<float> ({ 0.0f, 1.0f / 3.0f, 2.0f / 3.0f }));

    const juce::StringArray failing { crashes.getFullPathName(), hangs.getFullPathName() };
    auto sorted = [] (juce::StringArray a) { a.sort (false); return a; };
    EXPECT_EQ (sorted (result.skipped), sorted (failing));
    EXPECT_FALSE (catalogue->getScanningMarker().exists());

    // A rescan passes them over, and passes over the good one since it is up to date.
    const auto start = juce::Time::getMillisecondCounter();
    result = scanOnThread (false);
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 1000u);
    EXPECT_EQ (sorted (result.skipped), sorted (failing));

    // Retrying forgives crashed plug-ins and tries the skipped files again (they fail again).
    restartAfterCrashWithMarker (type.createIdentifierString());
    ASSERT_TRUE (catalogue->crashedWhileLoading (type.createIdentifierString()));

    result = scanOnThread (true);
    EXPECT_TRUE (catalogue->crashedList().isEmpty());
    EXPECT_EQ (sorted (result.skipped), sorted (failing));
    EXPECT_EQ (known().getNumTypes(), 1);
}

TEST_F (PluginCatalogueTest, AWorkerSlowToStartMakesNoPluginLookHung)
{
    const auto good = fixtureCopy ("Extra");
    catalogue->addFolder (temp.getChildFile ("Extra"));

    // Longer than a file may take twice over: a file's time runs from the worker's opening it.
    ::setenv ("QM_TEST_WORKER_START_DELAY_MS", juce::String (2 * timeoutMs + 1000).toRawUTF8(), 1);
    const auto result = scanOnThread (false);
    ::unsetenv ("QM_TEST_WORKER_START_DELAY_MS");

    EXPECT_TRUE (result.skipped.isEmpty()) << result.skipped.joinIntoString (", ");
    ASSERT_EQ (known().getNumTypes(), 1);
    EXPECT_EQ (known().getTypes().getFirst().fileOrIdentifier, good.getFullPathName());
}

/** Scans through the built program as the worker, over fixture copies that misbehave as told. The
    program starts as a worker for each file after a crash or a hang, and a sanitized program on a busy
    machine took longer to start than the small worker's time allows. */
class ProgramWorkerCatalogueTest : public CatalogueTest
{
protected:
    ProgramWorkerCatalogueTest() : CatalogueTest (juce::File (QM_PROGRAM), 3 * pluginkit::testWorkerTimeoutMs) {}
};

TEST_F (ProgramWorkerCatalogueTest, PluginsThatCrashOrHangWhileOpenedAreSkippedAndTheScanGoesOn)
{
    const auto crashes = fixtureCopy ("Extra/A", "crashOnOpen");
    const auto hangs = fixtureCopy ("Extra/B", "hangOnOpen");
    const auto good = fixtureCopy ("Extra/C");
    catalogue->addFolder (temp.getChildFile ("Extra"));

    auto result = scanOnThread (false);

    ASSERT_EQ (known().getNumTypes(), 1);
    const auto type = known().getTypes().getFirst();
    EXPECT_EQ (type.fileOrIdentifier, good.getFullPathName());
    EXPECT_EQ (catalogue->typeForIdentifier (type.createIdentifierString()).fileOrIdentifier, good.getFullPathName());
    EXPECT_EQ (result.numEffects, 1);

    const juce::StringArray failing { crashes.getFullPathName(), hangs.getFullPathName() };
    auto sorted = [] (juce::StringArray a) { a.sort (false); return a; };
    EXPECT_EQ (sorted (result.skipped), failing);

    result = scanOnThread (false);
    EXPECT_EQ (sorted (result.skipped), failing);
    EXPECT_EQ (known().getNumTypes(), 1);

    // Retrying opens them again (they fail again) and forgives plug-ins that crashed a load.
    restartAfterCrashWithMarker (type.createIdentifierString());
    const auto start = juce::Time::getMillisecondCounter();
    result = scanOnThread (true);
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, 1500u) << "the hanging copy was opened again";
    EXPECT_EQ (sorted (result.skipped), failing);
    EXPECT_TRUE (catalogue->crashedList().isEmpty());
    EXPECT_EQ (known().getNumTypes(), 1);
}

TEST_F (PluginCatalogueTest, AFileTheLastScanDiedInIsSkippedEvenWhenRetrying)
{
    auto good = fixtureCopy ("Extra");
    catalogue->addFolder (temp.getChildFile ("Extra"));

    for (bool retry : { false, true })
    {
        SCOPED_TRACE (retry);
        known().addType (makeType ("Stale", good.getFullPathName()));
        catalogue->getScanningMarker().replaceWithText (good.getFullPathName() + "\r\n");

        auto result = scanOnThread (retry);

        EXPECT_EQ (result.skipped, juce::StringArray ({ good.getFullPathName() }));
        EXPECT_EQ (known().getNumTypes(), 0);
        EXPECT_FALSE (catalogue->getScanningMarker().exists());
    }
}

TEST_F (PluginCatalogueTest, ArmOnlyBundlesGoOnTheArchitectureListAndACancelledScanKeepsIt)
{
    auto bundle = temp.getChildFile ("Extra/ArmOnly.vst3");
    auto code = bundle.getChildFile ("Contents/MacOS/ArmOnly");
    code.getParentDirectory().createDirectory();
    code.replaceWithData (machO ({ arm }, false).getData(), machO ({ arm }, false).getSize());
    catalogue->addFolder (temp.getChildFile ("Extra"));
    known().addType (makeType ("ArmOnly", bundle.getFullPathName()));

    auto result = scanOnThread (false);
    EXPECT_EQ (result.intelOnly, juce::StringArray ({ bundle.getFullPathName() }));
    EXPECT_TRUE (result.skipped.isEmpty());
    EXPECT_EQ (known().getNumTypes(), 0);

    storeValue (PluginCatalogue::intelOnlyKey, "/earlier/Arm.vst3");
    result = scanOnThread (false, [] { return true; });
    EXPECT_TRUE (result.cancelled);
    EXPECT_EQ (result.intelOnly, juce::StringArray ({ "/earlier/Arm.vst3" }));
}

//==============================================================================
TEST (PluginArchitectureTest, OnlyMachOWithoutThisProcessorFails)
{
    struct Case { const char* what; juce::MemoryBlock data; bool passes; };

    juce::MemoryBlock pe ("MZ\x90\0\3\0\0\0\4\0\0\0", 12);
    juce::MemoryBlock truncated = machO ({ x86, arm }, true, 3);

    const Case cases[] = {
        { "thin arm64", machO ({ arm }, false), false },
        { "thin x86-64", machO ({ x86 }, false), true },
        { "fat arm64 only", machO ({ arm }, true), false },
        { "fat both", machO ({ arm, x86 }, true), true },
        { "fat 17 entries", machO ({ arm, arm, arm, arm, arm, arm, arm, arm, arm, arm, arm, arm, arm, arm, arm, arm, arm }, true), true },
        { "truncated fat", truncated, true },
        { "unknown cpu", machO ({ 0x12 }, false), true },
        { "PE", pe, true },
        { "short", juce::MemoryBlock ("\xcf\xfa\xed\xfe", 4), true },
    };

    TempFolder temp;

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto file = temp.getChildFile ("code");
        file.replaceWithData (c.data.getData(), c.data.getSize());
        EXPECT_EQ (pluginarch::canRunOnThisMachine (file), c.passes);
    }

    EXPECT_EQ (pluginarch::architecturesOf (temp.getChildFile ("code-fat")), std::vector<pluginarch::CpuArchitecture>());
    auto fat = temp.getChildFile ("fat");
    auto both = machO ({ arm, x86 }, true);
    fat.replaceWithData (both.getData(), both.getSize());
    EXPECT_EQ (pluginarch::architecturesOf (fat),
               (std::vector { pluginarch::CpuArchitecture::arm64, pluginarch::CpuArchitecture::x86_64 }));
}

TEST (PluginArchitectureTest, BundlesAreCheckedThroughTheirCodeFile)
{
    TempFolder temp;
    auto arm64 = machO ({ arm }, false);

    auto write = [&] (const juce::String& path)
    {
        auto f = temp.getChildFile (path);
        f.getParentDirectory().createDirectory();
        f.replaceWithData (arm64.getData(), arm64.getSize());
        return f;
    };

    auto named = write ("Named.vst3/Contents/MacOS/Named");
    write ("Named.vst3/Contents/MacOS/Another");
    EXPECT_EQ (pluginarch::bundleExecutable (temp.getChildFile ("Named.vst3")), named);
    EXPECT_FALSE (pluginarch::canRunOnThisMachine (temp.getChildFile ("Named.vst3")));

    auto other = write ("Odd.vst3/Contents/MacOS/Binary");
    EXPECT_EQ (pluginarch::bundleExecutable (temp.getChildFile ("Odd.vst3")), other);
    EXPECT_FALSE (pluginarch::canRunOnThisMachine (temp.getChildFile ("Odd.vst3")));

    // A Linux or Windows bundle has no MacOS folder.
    write ("Linux.vst3/Contents/x86_64-linux/Linux.so");
    EXPECT_EQ (pluginarch::bundleExecutable (temp.getChildFile ("Linux.vst3")), juce::File());
    EXPECT_TRUE (pluginarch::canRunOnThisMachine (temp.getChildFile ("Linux.vst3")));
}

} // namespace qm::test
