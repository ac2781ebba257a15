/*
 * Checks the engine's foundations: saved settings and plug-in lists, audio file reading, device
 * naming, jobs, IDs, source paths, notes, track flags and plug-in state. The persistence tests
 * write through one engine, or straight to the settings file, and then make another engine that
 * loads from the same storage folder. The model tests make an edit, change it through its objects
 * and read back the objects or the state tree beneath them. Undo steps are opened explicitly where
 * a test needs to tell one change from another.
 */
#include "tests/engine/EngineTestFixture.h"

#include "engine/core/AudioFile.h"
#include "engine/model/MidiList.h"
#include "engine/testing/ManualAudioIODeviceType.h"

namespace qm::eng::test
{

TEST_F (EngineTest, SettingsWrittenByOneEngineAreReadByTheNext)
{
    auto& storage = engine->getPropertyStorage();
    EXPECT_EQ (storage.getAppPrefsFolder(), temp.getChildFile ("storage"));
    // The second argument is what comes back when nothing is stored, so 0 here shows that the
    // storage begins without this setting.
    EXPECT_EQ ((int) storage.getProperty (SettingID::countInMode, 0), 0);

    storage.setProperty (SettingID::countInMode, 3);
    storage.setProperty (SettingID::audioDeviceState, "<DEVICESETUP deviceType=\"Manual\"/>");
    // The file is there while the first engine is still alive, so saving does not wait for it to
    // shut down.
    EXPECT_TRUE (temp.getChildFile ("storage/Settings.xml").existsAsFile());

    // The second engine reads the values from disk while the first is still running. The device
    // state contains quotes and angle brackets, so it also shows that markup survives being stored
    // inside an XML file.
    auto second = makeEngine (std::make_unique<EngineBehaviour>());
    EXPECT_EQ ((int) second->getPropertyStorage().getProperty (SettingID::countInMode, 0), 3);
    EXPECT_EQ (second->getPropertyStorage().getProperty (SettingID::audioDeviceState).toString(), "<DEVICESETUP deviceType=\"Manual\"/>");
    // This setting was never written, so the caller's default of true comes back.
    EXPECT_TRUE ((bool) second->getPropertyStorage().getProperty (SettingID::useOutOfProcessScanning, true));
}

// Each odd text in the names and files of known plug-ins, a setting that is XML itself: what one
// engine saved, the next reads as it was.
TEST_F (EngineTest, KnownPluginsReadBackAsSaved)
{
    const auto texts = qm::test::oddCharacterTexts();
    auto& list = engine->getPluginManager().knownPluginList;

    for (const auto& text : texts)
    {
        juce::PluginDescription d;
        d.name = d.manufacturerName = text;
        d.pluginFormatName = "VST3";
        d.fileOrIdentifier = "/nowhere/" + text + ".vst3";
        // Numbered from 1 as the list grows, so the ID leads back to the text whatever order the
        // list is read in. It also keeps the entries distinct.
        d.uniqueId = list.getNumTypes() + 1;
        list.addType (d);
    }

    // The old engine has to go first. A plain assignment would make the new engine, and let it
    // read the settings, before the old one was destroyed and had saved.
    engine.reset();   // it saves the list as it goes
    engine = makeEngine (std::make_unique<EngineBehaviour>());
    const auto types = engine->getPluginManager().knownPluginList.getTypes();
    // A lost entry stops the test here, before IDs are used as indexes into the texts.
    ASSERT_EQ (types.size(), texts.size());

    for (const auto& type : types)
    {
        const auto& text = texts[type.uniqueId - 1];
        EXPECT_EQ (type.name, text) << type.uniqueId;
        EXPECT_EQ (type.manufacturerName, text) << type.uniqueId;
        EXPECT_EQ (type.fileOrIdentifier, "/nowhere/" + text + ".vst3") << type.uniqueId;
    }
}

TEST_F (EngineTest, DeepOrDamagedSettingsAndCataloguesStartEmpty)
{
    const auto settingsFile = temp.getChildFile ("storage/Settings.xml");
    // The tags balance, so this is well-formed XML; what makes it unreadable is the nesting of
    // 100000 levels.
    const auto deep = juce::String::repeatedString ("<a>", 100000) + juce::String::repeatedString ("</a>", 100000);

    // A whole settings file the engine can't read: it starts with none, keeps the file aside and writes a fresh one.
    const std::string damagedFiles[] = {
        ("<PROPERTIES><VALUE name=\"countInMode\" val=\"3\"/><VALUE name=\"x\">" + deep + "</VALUE></PROPERTIES>").toStdString(),
        "<PROPERTIES><VALUE name=\"countInMode\" val=\"3\"><?x </VALUE></PROPERTIES>",
        "<PROPERTIES><VALUE name=\"countInMode\" val=\"3\xc3\"/></PROPERTIES>\xf0",
    };

    // The damage is of three kinds: extreme nesting, a processing instruction that never closes,
    // and bytes that are not complete UTF-8. Each file also holds a countInMode of 3, so reading 0
    // shows that nothing is picked out of a damaged file.
    for (const auto& bytes : damagedFiles)
    {
        // Written as raw bytes, because a text conversion could alter the broken UTF-8 before the
        // engine sees it.
        ASSERT_TRUE (settingsFile.replaceWithData (bytes.data(), bytes.size()));
        auto e = makeEngine (std::make_unique<EngineBehaviour>());
        EXPECT_EQ ((int) e->getPropertyStorage().getProperty (SettingID::countInMode, 0), 0) << bytes.substr (0, 60);
        EXPECT_TRUE (e->getPropertyStorage().getLoadError().isNotEmpty());
        EXPECT_EQ (qm::test::bytesOf (e->getPropertyStorage().getKeptAside()), juce::MemoryBlock (bytes.data(), bytes.size()))
            << "kept as it was before anything replaces it";
        // Saving replaces the damaged file. The false is then read by a further engine whose
        // default is true, so it can only have come from the fresh file.
        e->getPropertyStorage().setProperty (SettingID::useOutOfProcessScanning, false);
        EXPECT_FALSE ((bool) makeEngine (std::make_unique<EngineBehaviour>())->getPropertyStorage().getProperty (SettingID::useOutOfProcessScanning, true));
    }

    // A readable file whose plug-in catalogue is not: the catalogue starts empty, the rest is read.
    const juce::String damagedCatalogues[] = {
        "<KNOWNPLUGINS>" + deep + "</KNOWNPLUGINS>",
        "<KNOWNPLUGINS><PLUGIN name=\"x\"><?x </KNOWNPLUGINS>",
    };

    for (const auto& catalogue : damagedCatalogues)
    {
        // Building the outer document with XmlElement escapes the catalogue inside its attribute.
        // The settings file stays well-formed, and the damage shows only when the catalogue text
        // is parsed on its own.
        juce::XmlElement doc ("PROPERTIES");
        auto* count = doc.createNewChildElement ("VALUE");
        count->setAttribute ("name", "countInMode");
        count->setAttribute ("val", 3);
        auto* list = doc.createNewChildElement ("VALUE");
        list->setAttribute ("name", PropertyStorage::getNameOf (SettingID::knownPluginList));
        list->setAttribute ("val", catalogue);
        ASSERT_TRUE (settingsFile.replaceWithText (doc.toString()));

        auto e = makeEngine (std::make_unique<EngineBehaviour>());
        // The 3 survives, so a bad catalogue costs the plug-in list and not the other settings.
        EXPECT_EQ ((int) e->getPropertyStorage().getProperty (SettingID::countInMode, 0), 3);
        EXPECT_EQ (e->getPluginManager().knownPluginList.getNumTypes(), 0);
    }
}

TEST_F (EngineTest, AudioFilesAreValidOnlyWhenReadable)
{
    auto wav = writeRampWav (temp.getChildFile ("a.wav"), 1.5, 44100.0);
    AudioFile file (*engine, wav);
    EXPECT_TRUE (file.isValid());
    EXPECT_DOUBLE_EQ (file.getSampleRate(), 44100.0);
    // 1.5 s at 44100 samples per second is 66150 samples.
    EXPECT_EQ (file.getLengthInSamples(), 66150);
    EXPECT_NEAR (file.getLength(), 1.5, 1e-9);
    EXPECT_EQ (file.getNumChannels(), 2);

    // A changed file is read again.
    writeRampWav (wav, 0.5, 44100.0);
    // The same AudioFile object reports the new length, so what it read earlier must not be kept
    // once the file on disk differs.
    EXPECT_NEAR (file.getLength(), 0.5, 1e-9);

    // The name ends in .wav and the text begins like a wav header, so it is the content that has
    // to decide.
    auto text = temp.getChildFile ("b.wav");
    ASSERT_TRUE (text.replaceWithText ("RIFF but not really"));

    // A broken file, a missing one and an empty path all give an object that can be asked and
    // reports itself as not valid.
    for (auto& bad : { text, temp.getChildFile ("missing.wav"), juce::File() })
        EXPECT_FALSE (AudioFile (*engine, bad).isValid()) << bad.getFullPathName();
}

TEST_F (EngineTest, DefaultDeviceNamingIsMonoInputsAndStereoOutputPairs)
{
    ManualDeviceLayout layout;
    layout.inputNames = { "a", "b" };
    layout.outputNames = { "l", "r", "c" };
    ManualAudioIODeviceType type ({ layout });
    // createDevice() hands ownership to the caller, hence the unique_ptr.
    std::unique_ptr<juce::AudioIODevice> device (type.createDevice (layout.name, layout.name));
    ASSERT_NE (device, nullptr);

    EngineBehaviour behaviour;
    std::vector<WaveDeviceDescription> ins, outs;
    // The last argument picks the direction: true describes inputs, false outputs.
    behaviour.describeWaveDevices (ins, *device, true);
    behaviour.describeWaveDevices (outs, *device, false);

    ASSERT_EQ (ins.size(), 2u);
    // Names are numbered from 1 and ignore the channel names "a" and "b", while channel indexes
    // count from 0: "Input 2" is channel 1.
    EXPECT_EQ (ins[1].name, "Input 2");
    EXPECT_EQ (ins[1].channels, std::vector<int> { 1 });
    ASSERT_EQ (outs.size(), 2u);
    EXPECT_EQ (outs[0].name, "Output 1+2");
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ (outs[0].channels, (std::vector<int> { 0, 1 }));
    // Three outputs make one pair, and the channel left over becomes a device of its own.
    EXPECT_EQ (outs[1].name, "Output 3");
    EXPECT_EQ (outs[1].channels, std::vector<int> { 2 });
}

TEST_F (EngineTest, TheDefaultJobRunnerRunsTheJobToTheEnd)
{
    struct CountingJob : ThreadPoolJobWithProgress
    {
        CountingJob() : ThreadPoolJobWithProgress ("Count") {}
        int steps = 0;
        // The step is counted before the comparison, so calls one to four ask to run again and the
        // fifth finishes. A runner that stopped after one call would leave steps at 1.
        JobStatus runJob() override         { return ++steps < 5 ? jobNeedsRunningAgain : jobHasFinished; }
        float getCurrentTaskProgress() override { return (float) steps / 5.0f; }
    } job;

    // The job lives on the stack and is read on the next line, so the call must not return before
    // the job is done.
    engine->getUIBehaviour().runTaskWithProgressBar (job);
    EXPECT_EQ (job.steps, 5);
    EXPECT_EQ (job.getJobName(), "Count");
}

TEST_F (EngineTest, ItemAndProjectIDsReadBackWhatTheyWrite)
{
    // IDs are stored as decimal text: hexadecimal 123456789abc is 20015998343868.
    auto id = EditItemID::fromRawID (0x123456789abcULL);
    juce::ValueTree v ("X");
    id.writeID (v, IDs::id, nullptr);
    EXPECT_EQ (v[IDs::id].toString(), "20015998343868");
    EXPECT_EQ (EditItemID::fromProperty (v, IDs::id), id);
    EXPECT_EQ (EditItemID::fromVar (juce::var ((juce::int64) 42)).getRawID(), 42u);

    // Empty text, letters, a sign or a fraction give an invalid ID rather than a number read from
    // part of the text.
    for (const char* bad : { "", "abc", "-5", "1.5" })
        EXPECT_FALSE (EditItemID::fromString (bad).isValid()) << bad;

    // The whole unsigned range writes and reads back; beyond it is no id.
    for (auto raw : { (juce::uint64) 1 << 63, std::numeric_limits<juce::uint64>::max() })
    {
        EditItemID::fromRawID (raw).writeID (v, IDs::id, nullptr);
        EXPECT_FALSE (v[IDs::id].toString().startsWithChar ('-'));
        EXPECT_EQ (EditItemID::fromProperty (v, IDs::id).getRawID(), raw);
    }

    // This is one more than the largest unsigned 64-bit value, and must not wrap round to 0 or be
    // cut to the maximum.
    EXPECT_FALSE (EditItemID::fromString ("18446744073709551616").isValid());

    auto project = ProjectItemID::createNewID (7);
    EXPECT_TRUE (project.isValid());
    EXPECT_EQ (ProjectItemID::fromString (project.toString()), project);
    // The number passed in comes before the underscore. Text such as "3_", with nothing after it,
    // is not an ID.
    EXPECT_TRUE (project.toString().startsWith ("7_"));
    EXPECT_FALSE (ProjectItemID::fromString ("garbage").isValid());
    EXPECT_FALSE (ProjectItemID::fromString ("3_").isValid());
}

// Neither file is created here, so storing and resolving a source has to work from the paths
// alone.
TEST_F (EngineTest, SourcesPointedAtFilesAreStoredRelativeInsideTheSong)
{
    auto edit = makeEdit();
    auto track = edit->insertNewAudioTrack ({ nullptr, nullptr });
    auto clip = track->insertWaveClip ("c", {}, { { 0.0, 1.0 }, 0.0 }, false);
    auto inside = temp.getChildFile ("Song/Audio/Vocal_Take_4.wav");
    auto outside = temp.getChildFile ("Other/x.wav");

    // With the history empty, canUndo() below tells whether the first change was recorded.
    edit->getUndoManager().clearUndoHistory();
    edit->getUndoManager().beginNewTransaction ("Point");
    // With false the change bypasses the undo history. A file outside the song's folder is stored
    // by its full path.
    clip->getSourceFileReference().setToDirectFileReference (outside, false);
    EXPECT_EQ (clip->state[IDs::source].toString(), outside.getFullPathName());
    EXPECT_EQ (clip->getSourceFileReference().getFile(), outside);
    EXPECT_FALSE (edit->getUndoManager().canUndo());

    // With true the change can be undone. The file lies under the song's folder, so the stored
    // text is relative to that folder.
    clip->getSourceFileReference().setToDirectFileReference (inside, true);
    EXPECT_EQ (clip->state[IDs::source].toString(), "Audio/Vocal_Take_4.wav");
    EXPECT_EQ (clip->getCurrentSourceFile(), inside);

    // The undo goes back to the outside file and no further, because that earlier change was never
    // recorded.
    edit->getUndoManager().undo();
    EXPECT_EQ (clip->getCurrentSourceFile(), outside);
    EXPECT_EQ (resolveSource (*edit, "Audio/a.wav"), temp.getChildFile ("Song/Audio/a.wav"));
    // An empty source means no file; joined to the song's folder it would wrongly name the folder.
    EXPECT_EQ (resolveSource (*edit, ""), juce::File());
}

TEST_F (EngineTest, NoteListsClearAndAddThroughTheUndoManager)
{
    auto edit = makeEdit();
    auto track = edit->insertNewAudioTrack ({ nullptr, nullptr });
    auto clip = track->insertMIDIClip ("m", { 0.0, 2.0 });
    auto& list = clip->getSequence();
    auto* um = &edit->getUndoManager();

    auto note = list.addNote (40, 1.5, 0.25, 127, 0, um);
    // Out-of-range values are limited rather than refused: pitch 200 and velocity 300 become 127,
    // and length -3 becomes 0.
    list.addNote (200, -1.0, -3.0, 300, 0, um);
    ASSERT_EQ (list.getNotes().size(), 2);
    // The note added first stays first, although the second was given an earlier start.
    EXPECT_EQ (list.getNotes()[0], note);
    EXPECT_EQ (note->getNoteNumber(), 40);
    EXPECT_DOUBLE_EQ (note->getStartBeat(), 1.5);
    EXPECT_DOUBLE_EQ (note->getLengthBeats(), 0.25);
    EXPECT_EQ (note->getVelocity(), 127);
    EXPECT_EQ (list.getNotes()[1]->getNoteNumber(), 127) << "pitch, velocity and length are kept legal";
    EXPECT_EQ (list.getNotes()[1]->getVelocity(), 127);
    EXPECT_DOUBLE_EQ (list.getNotes()[1]->getLengthBeats(), 0.0);

    // Separates the clearing from the notes added above. In one step with them, the undo would
    // remove the notes instead of bringing them back.
    um->beginNewTransaction ("Clear");
    list.clear (um);
    EXPECT_TRUE (list.getNotes().isEmpty());
    um->undo();
    EXPECT_EQ (list.getNotes().size(), 2);
}

TEST_F (EngineTest, TrackFlagsAndColour)
{
    auto edit = makeEdit();
    auto track = edit->insertNewAudioTrack ({ nullptr, nullptr });
    EXPECT_FALSE (track->isMuted());
    EXPECT_FALSE (track->isSolo());
    EXPECT_TRUE (track->getColour().isTransparent()) << "no colour";

    track->setMute (true);
    track->setSolo (true);
    track->setColour (juce::Colour (0xff336699));
    EXPECT_TRUE (track->isMuted());
    EXPECT_TRUE (track->isSolo());
    EXPECT_EQ (track->getColour(), juce::Colour (0xff336699));

    // Transparent stands for no colour. The stored property may be missing or empty; either
    // passes.
    track->setColour (juce::Colours::transparentBlack);
    EXPECT_FALSE (track->state.hasProperty (IDs::colour) && track->state[IDs::colour].toString().isNotEmpty());
}

TEST_F (EngineTest, ALiveObjectAskedToAdoptAnotherStateTakesItsValues)
{
    auto edit = makeEdit();
    auto track = edit->insertNewAudioTrack ({ nullptr, nullptr });
    auto plugin = track->pluginList.insertPlugin (edit->getPluginCache().createNewPlugin ("test.gain", {}), 0);

    // The copy is a separate tree but keeps the plug-in's ID, and that ID is what ties it to the
    // live object below.
    auto other = plugin->state.createCopy();
    other.setProperty ("gain", 7.0f, nullptr);
    // As the ID belongs to a live plug-in, the cache returns that plug-in with the new gain
    // instead of making a second one.
    auto adopted = edit->getPluginCache().createNewPlugin (other);
    EXPECT_EQ (adopted, plugin);
    EXPECT_FLOAT_EQ (plugin->getAutomatableParameterByID ("gain")->getCurrentValue(), 7.0f);
    // ValueTree compares by identity here, so this shows that the plug-in took over the values and
    // kept its own tree.
    EXPECT_TRUE (plugin->state != other);

    // With a fresh id the copy is a plug-in of its own.
    EditItemID::remapIDs (other, *edit);
    auto copy = edit->getPluginCache().createNewPlugin (other);
    ASSERT_NE (copy, nullptr);
    EXPECT_NE (copy, plugin);
    // The new plug-in works directly on the tree it was given, unlike the live one above.
    EXPECT_TRUE (copy->state == other);
}

} // namespace qm::eng::test
