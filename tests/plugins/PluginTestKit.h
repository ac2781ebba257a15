#pragma once

#include <gtest/gtest.h>

#include "engine/plugins/PluginManager.h"
#include "plugins/PluginCatalogue.h"
#include "tests/support/TestSupport.h"

#include <thread>

namespace qm::test
{

namespace pluginkit
{
    /** The time a file may take in the small test worker: short, since a hang waits it out. */
    constexpr int testWorkerTimeoutMs = 1500 * childTimeScale;

    /** Scans in a worker: by default the test worker, which crashes on "CrashOnScan" files and hangs
        on "HangOnScan" ones; a short time-out ends a hang. */
    struct WorkerScanBehaviour : public eng::EngineBehaviour
    {
        explicit WorkerScanBehaviour (juce::File executable = juce::File (QM_TEST_SCAN_WORKER), int timeout = testWorkerTimeoutMs)
            : worker (std::move (executable)), timeoutMs (timeout) {}

        bool scansPluginsOutOfProcess() override            { return true; }
        juce::File getPluginScanWorkerExecutable() override { return worker; }
        int getPluginScanTimeoutMs() override               { return timeoutMs; }

        const juce::File worker;
        const int timeoutMs;
    };

    inline juce::PluginDescription makeType (const juce::String& name, const juce::String& file,
                                      bool instrument = false, int inputs = 2)
    {
        juce::PluginDescription d;
        d.name = name;
        d.manufacturerName = "Maker";
        d.pluginFormatName = "VST3";
        d.fileOrIdentifier = file;
        d.uniqueId = d.deprecatedUid = name.hashCode();
        d.isInstrument = instrument;
        d.numInputChannels = inputs;
        d.numOutputChannels = 2;
        return d;
    }

    /** A Mach-O header: thin (little-endian) or universal (big-endian entries of 20 bytes). */
    inline juce::MemoryBlock machO (std::initializer_list<juce::uint32> cpuTypes, bool fat, int claimedEntries = -1)
    {
        juce::MemoryOutputStream out;

        if (! fat)
        {
            out.writeInt ((int) 0xfeedfacf);
            out.writeInt ((int) *cpuTypes.begin());
            out.writeInt (0);
        }
        else
        {
            out.writeIntBigEndian ((int) 0xcafebabe);
            out.writeIntBigEndian (claimedEntries >= 0 ? claimedEntries : (int) cpuTypes.size());

            for (auto cpu : cpuTypes)
            {
                out.writeIntBigEndian ((int) cpu);
                for (int i = 0; i < 4; ++i)
                    out.writeIntBigEndian (0);
            }
        }

        return out.getMemoryBlock();
    }

    constexpr juce::uint32 x86 = 0x01000007, arm = 0x0100000c;

    /** A copy of the fixture bundle inside the folder, misbehaving in the mode given (see
        FixtureGainProcessor.cpp) through a file beside its code file. */
    inline juce::File fixtureCopy (const juce::File& folder, const juce::String& mode = {})
    {
        auto target = folder.getChildFile (juce::File (QM_FIXTURE_VST3_BUNDLE).getFileName());
        folder.createDirectory();
        EXPECT_TRUE (juce::File (QM_FIXTURE_VST3_BUNDLE).copyDirectoryTo (target));

        if (mode.isNotEmpty())
            for (const auto& code : juce::RangedDirectoryIterator (target, true, "*.so"))
                EXPECT_TRUE (code.getFile().getSiblingFile ("FixtureMode.txt").replaceWithText (mode));

        return target;
    }
}

/** A real engine scanning through the test worker, and a catalogue on a private settings file that
    searches no default locations. */
class CatalogueTest : public ::testing::Test
{
protected:
    explicit CatalogueTest (juce::File scanWorker = juce::File (QM_TEST_SCAN_WORKER), int scanTimeoutMs = pluginkit::testWorkerTimeoutMs)
        : worker (std::move (scanWorker)), timeoutMs (scanTimeoutMs) {}

    const juce::File worker;
    const int timeoutMs;
    TempFolder temp;
    juce::File settings = temp.getChildFile ("prefs/Plugins.settings");
    std::unique_ptr<eng::Engine> engine = makeEngine();
    std::unique_ptr<PluginCatalogue> catalogue = makeCatalogue();

    std::unique_ptr<eng::Engine> makeEngine()
    {
        eng::Engine::Options options;
        options.storageFolder = temp.getChildFile ("storage");
        options.useDefaultDeviceTypes = false;
        return std::make_unique<eng::Engine> ("QuillmereTest", nullptr, std::make_unique<pluginkit::WorkerScanBehaviour> (worker, timeoutMs), options);
    }

    std::unique_ptr<PluginCatalogue> makeCatalogue()
    {
        auto c = std::make_unique<PluginCatalogue> (*engine, settings);
        c->setDefaultLocationsForTesting ([] (auto&) { return juce::FileSearchPath(); });
        return c;
    }

    /** A new catalogue on the same file, as the next start makes it. */
    void restart()
    {
        catalogue.reset();
        catalogue = makeCatalogue();
    }

    /** The next start after a run that died with this in its loading marker. */
    void restartAfterCrashWithMarker (const juce::String& markerText)
    {
        catalogue.reset();
        settings.getSiblingFile ("Plugins loading.txt").replaceWithText (markerText);
        catalogue = makeCatalogue();
    }

    juce::KnownPluginList& known()     { return engine->getPluginManager().knownPluginList; }

    juce::String storedValue (const juce::String& key)
    {
        auto xml = juce::parseXML (settings);
        if (xml == nullptr)
            return "<missing>";

        for (auto* v : xml->getChildWithTagNameIterator ("VALUE"))
            if (v->getStringAttribute ("name") == key)
                return v->getStringAttribute ("val");

        return "<missing>";
    }

    void storeValue (const juce::String& key, const juce::String& value)
    {
        catalogue.reset();
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        {
            juce::PropertiesFile file (settings, options);
            file.setValue (key, value);
        }
        catalogue = makeCatalogue();
    }

    /** A copy of the fixture bundle; it keeps its name, since its code file is found by it. A mode
        ("crashOnOpen", "hangOnOpen", "crashOnState", "noEditor") makes this copy misbehave. */
    juce::File fixtureCopy (const juce::String& folder, const juce::String& mode = {})
    {
        return pluginkit::fixtureCopy (temp.getChildFile (folder), mode);
    }

    PluginCatalogue::ScanResult scanOnThread (bool retry, std::function<bool()> shouldExit = {})
    {
        PluginCatalogue::ScanResult result;
        std::thread t ([&] { result = catalogue->scan (retry, shouldExit, {}); });
        t.join();
        return result;
    }

    juce::StringArray knownFiles()
    {
        juce::StringArray files;
        for (auto& t : known().getTypes())
            files.add (t.fileOrIdentifier);
        return files;
    }
};

} // namespace qm::test
