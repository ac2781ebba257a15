/*
 * Checks, over several starts of the program, that a plug-in which crashed while a song loaded is
 * kept out of the next load without being lost from the song. One start builds and saves the song,
 * a child process dies opening it, the next start refuses the plug-in, and a forgiving scan lets
 * it load again. The starts share one storage folder and one song, so each block depends on what
 * the one before left on disk. A marker file holding the plug-in's identifier carries the news of
 * the crash from the dead process to the next start.
 */
#include <gtest/gtest.h>

#include "app/AppContext.h"
#include "app/CreateEngine.h"
#include "tests/plugins/GatedProgram.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/PluginManager.h"
#include "engine/render/Renderer.h"
#include "engine/testing/ManualAudioIODeviceType.h"
#include "engine/testing/ManualDevicePump.h"
#include "plugins/PluginCatalogue.h"
#include "song/Session.h"
#include "song/SongFolder.h"
#include "tests/support/TestSupport.h"

#include <cstdlib>

namespace qm::test
{

namespace
{
    // Looks only in the effects of track 0 and gives null when none is external. An unloaded
    // plug-in is still found, because the chain keeps its ExternalPlugin object.
    eng::ExternalPlugin* firstExternal (Session& s)
    {
        for (auto* p : s.effectsOf ({ 0, {} }))
            if (auto* e = dynamic_cast<eng::ExternalPlugin*> (p))
                return e;

        return nullptr;
    }

    // Renders the first half second to a file and reads it back, so two states of the song can be
    // compared by sample. A failed render is reported, but the read still goes ahead.
    juce::AudioBuffer<float> render (Session& s, const juce::File& file)
    {
        eng::Renderer::Parameters params (*s.edit);
        params.destFile = file;
        params.time = { 0.0, 0.5 };
        EXPECT_EQ (eng::Renderer::renderToFile ("Render", params), file);
        return readAudio (file);
    }

    /** The external plug-in's element in the saved song, as one line. */
    juce::String pluginElement (const juce::File& editFile)
    {
        // Stays empty if the file doesn't parse or holds no such element; with several, the last
        // one visited wins.
        juce::String text;
        std::function<void (const juce::XmlElement&)> find = [&] (const juce::XmlElement& e)
        {
            if (e.hasTagName ("PLUGIN") && e.getStringAttribute ("type") == eng::ExternalPlugin::xmlTypeName)
                text = e.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());

            for (auto* child : e.getChildIterator())
                find (*child);
        };

        if (auto xml = juce::parseXML (editFile))
            find (*xml);

        return text;
    }

    constexpr const char* childSongVariable = "QM_GATE_CHILD_SONG";
}

/** Run only as a child of the test below (which names the song in its environment):
    opens the song as the program does, with the fixture set to crash while its state is restored. */
TEST (PluginLoadGateChild, OpensTheSong)
{
    const auto* song = std::getenv (childSongVariable);

    // In an ordinary run of the whole suite the variable is unset, so this test skips itself
    // instead of crashing the runner.
    if (song == nullptr)
        GTEST_SKIP() << "run as a child only";

    const juce::File songFolder (song);
    // The child is given only the song's path, so it reaches the parent's storage as a sibling
    // folder. Both processes must use the same one, or the parent would never see the marker.
    GatedProgram program (songFolder.getSiblingFile ("storage"));
    program.open (songFolder);
    ADD_FAILURE() << "the plug-in did not crash the song's load";
}

TEST (PluginLoadGateTest, APluginThatCrashedALoadIsLeftUnloadedInItsChainAndFileUntilRetried)
{
    TempFolder temp;
    const auto storage = temp.getChildFile ("storage");
    const auto settings = storage.getChildFile ("Plugins.settings");
    // Declared outside the blocks because they must outlive each program, which is torn down at
    // the end of its block.
    juce::File songFolder, editFile;
    juce::AudioBuffer<float> dry, wet;
    juce::String identifier, savedElement;

    // A song with one clip and the fixture on its track, its state saved; the studio clears the
    // marker once the song's plug-ins have loaded.
    {
        GatedProgram program (storage);
        ProjectFolder folder;
        ASSERT_TRUE (songFolder::create (temp.getFolder(), "Song", folder).wasOk());
        songFolder = folder.folder;
        editFile = songFolder.getChildFile (songFolder::editFileName);

        // One second of a repeating ramp at 48 kHz: it climbs from 0 to 0.398 over 200 samples,
        // then starts again. That covers the half second rendered, with a signal the plug-in can
        // visibly change.
        juce::AudioBuffer<float> ramp (2, 48000);
        for (int i = 0; i < ramp.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                ramp.setSample (ch, i, (float) ((i % 200) * 0.002));
        ASSERT_TRUE (writeWav (temp.getChildFile ("ramp.wav"), ramp, 48000.0));

        auto s = openSession (*program.engine, folder);
        ASSERT_NE (s, nullptr);
        ASSERT_NE (s->addTrack ("Vocal", false), nullptr);
        ASSERT_NE (s->importAudio (0, temp.getChildFile ("ramp.wav"), 0.0), nullptr);
        // Taken before the plug-in is added, as the reference for a chain whose plug-in doesn't
        // run.
        dry = render (*s, temp.getChildFile ("dry.wav"));

        juce::OwnedArray<juce::PluginDescription> found;
        program.engine->getPluginManager().pluginFormatManager.getFormat (0)->findAllTypesForFile (found, QM_FIXTURE_VST3_BUNDLE);
        ASSERT_EQ (found.size(), 1);
        identifier = found[0]->createIdentifierString();

        auto* plugin = dynamic_cast<eng::ExternalPlugin*> (s->addPlugin ({ 0, {} }, *found[0], 0));
        ASSERT_TRUE (plugin != nullptr && plugin->getAudioPluginInstance() != nullptr);
        // The marker is written by the load itself and remains after it succeeds, until something
        // clears it.
        EXPECT_EQ (program.catalogue->getLoadingMarker().loadFileAsString(), identifier);
        // Moves a parameter before rendering and saving, so the wet sound and the saved state both
        // depend on it.
        plugin->getAudioPluginInstance()->getParameters()[0]->setValueNotifyingHost (0.25f);
        wet = render (*s, temp.getChildFile ("wet.wav"));
        ASSERT_TRUE (s->save());
        // With the marker cleared here, the one found after the child's death can only come from
        // the child's own load.
        program.catalogue->clearLoadingMarker();

        savedElement = pluginElement (editFile);
        ASSERT_TRUE (savedElement.contains ("state=")) << savedElement;
    }

    // If both sounds were equal, the later comparisons with dry and wet couldn't tell an unloaded
    // plug-in from a running one.
    ASSERT_FALSE (identical (dry, wet)) << "the fixture changes the sound when it runs";

    // Another start of the program dies while the song loads the plug-in.
    {
        juce::ChildProcess child;
        // Runs this same executable through env, which sets the crash mode and the song's path for
        // the child alone; the filter limits it to the one test.
        ASSERT_TRUE (child.start (juce::StringArray { "env", "QM_FIXTURE_MODE=crashOnState",
                                                      juce::String (childSongVariable) + "=" + songFolder.getFullPathName(),
                                                      juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                                      "--gtest_filter=PluginLoadGateChild.OpensTheSong" }));
        // Returns only when the child's output has closed, so the marker is read after the child
        // is done with it.
        const auto output = child.readAllProcessOutput();
        // A start line with neither a pass nor a failure line after it means the process died
        // inside the test.
        ASSERT_TRUE (output.contains ("[ RUN      ] PluginLoadGateChild.OpensTheSong")) << output;
        EXPECT_FALSE (output.contains ("[       OK ]")) << output;
        EXPECT_FALSE (output.contains ("[  FAILED  ]")) << output;
    }

    const auto marker = settings.getSiblingFile ("Plugins loading.txt");
    EXPECT_EQ (marker.loadFileAsString().trim(), identifier);

    // The next start records it and leaves it unloaded: the audio passes, the song keeps it.
    {
        GatedProgram program (storage);
        // Constructing the program has already moved the identifier from the marker to the crashed
        // list and deleted the marker.
        EXPECT_EQ (program.catalogue->crashedList(), juce::StringArray ({ identifier }));
        EXPECT_FALSE (marker.exists());

        auto s = program.open (songFolder);
        ASSERT_NE (s, nullptr);
        auto* plugin = firstExternal (*s);
        ASSERT_NE (plugin, nullptr);
        EXPECT_EQ (plugin->getAudioPluginInstance(), nullptr);
        EXPECT_TRUE (isUnloadedPlugin (plugin));
        EXPECT_FALSE (marker.exists()) << "a refused load marks nothing";
        EXPECT_TRUE (identical (render (*s, temp.getChildFile ("gated.wav")), dry));

        s->setTempo (100.0);     // any change, so the song is written again
        ASSERT_TRUE (s->save());
        // The element must match to the character, state included, though no instance existed to
        // supply that state when saving.
        EXPECT_EQ (pluginElement (editFile), savedElement);

        // Trying skipped plug-ins again forgives it.
        program.catalogue->scan (true, {}, {});
        EXPECT_TRUE (program.catalogue->crashedList().isEmpty());
    }

    // A load that nobody clears (not the studio's), then an orderly quit: nothing is branded crashed.
    {
        GatedProgram program (storage);
        auto s = program.open (songFolder);
        ASSERT_NE (s, nullptr);
        ASSERT_NE (firstExternal (*s), nullptr);
        EXPECT_NE (firstExternal (*s)->getAudioPluginInstance(), nullptr);
        // Equality with wet shows that the saved parameter value was restored, not just that the
        // plug-in loaded.
        EXPECT_TRUE (identical (render (*s, temp.getChildFile ("loaded.wav")), wet));
        EXPECT_EQ (marker.loadFileAsString(), identifier);
    }

    // The block above left its marker in place when its program was destroyed, so this start shows
    // that an orderly quit isn't taken for a crash.
    GatedProgram program (storage);
    EXPECT_TRUE (program.catalogue->crashedList().isEmpty());
}

} // namespace qm::test
