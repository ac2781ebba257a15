/*
 * Checks what of a song survives being saved as XML and opened again, and which files are refused.
 * Several tests build an edit, write it with EditFileOperations, load the file with
 * loadEditFromFile and make a second edit from the resulting state; others hand the loader crafted
 * files, or the edit a crafted state. The loader reports failure by returning an invalid tree, so
 * validity is checked before a state is used. buildSong supplies shared content, and the tests
 * calling it rely on its track order, names and values.
 */
#include "tests/engine/EngineTestFixture.h"

#include "engine/model/MarkerManager.h"
#include "engine/model/WaveAudioClip.h"
#include "engine/model/MarkerTrack.h"
#include "engine/model/TempoSequence.h"
#include "engine/plugins/AuxReturnPlugin.h"
#include "engine/plugins/AuxSendPlugin.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/PluginCache.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

#include <sys/stat.h>

namespace qm::eng::test
{

namespace
{
    /** Two tracks, a wave clip on a file inside "Audio", a MIDI clip with notes, markers, 90 bpm 6/8,
        program keys on clips. */
    void buildSong (Edit& edit, const juce::File& wav)
    {
        auto vocal = edit.insertNewAudioTrack ({ nullptr, nullptr });
        // The second member of the insert point is the track to follow, so Drums comes after
        // Vocal. Tests rely on Vocal being audio track 0.
        auto drums = edit.insertNewAudioTrack ({ nullptr, vocal.get() });
        vocal->setName ("Vocal");
        drums->setName ("Drums");

        auto clip = vocal->insertWaveClip ("Take", wav, { { 1.0, 2.5 }, 0.25 }, false);
        // This key and the two on the MIDI clip are set by plain string rather than through IDs;
        // saving has to carry them along like the engine's own properties.
        clip->state.setProperty ("quillmereTake", 3, &edit.getUndoManager());

        auto midi = drums->insertMIDIClip ("Beat", { 0.0, 4.0 });
        midi->getSequence().addNote (36, 0.0, 0.5, 100, 0, &edit.getUndoManager());
        midi->getSequence().addNote (38, 1.0, 0.5, 90, 0, &edit.getUndoManager());
        midi->state.setProperty ("quillmereDrumPattern", "rock/1", &edit.getUndoManager());
        midi->state.setProperty ("quillmereDrumSeed", 1234, &edit.getUndoManager());

        auto& markers = edit.getMarkerManager();
        markers.createMarker (markers.getNextUniqueID(), 2.0, 0.5)->setName ("Chorus");
        markers.createMarker (markers.getNextUniqueID(), 5.0, 0.5)->setName ("Bridge");

        edit.getTempoSequence().getTempo (0)->setBpm (90.0);
        edit.getTempoSequence().getTimeSig (0)->setStringTimeSig ("6/8");
    }

    // Returns the content as one string for comparing whole files. The result of the load is not
    // checked: a file that cannot be read gives an empty string, so callers first assert that the
    // write succeeded.
    juce::String readBytes (const juce::File& f)
    {
        juce::MemoryBlock block;
        f.loadFileAsData (block);
        return block.toString();
    }
}

TEST_F (EngineTest, SavedSongCopiedElsewhereLoadsWithSourcesInTheCopy)
{
    auto songFolder = temp.getChildFile ("Song");
    auto editFile = songFolder.getChildFile ("Song.quillmereedit");
    auto wav = writeRampWav (songFolder.getChildFile ("Audio/Vocal_Take_1.wav"), 2.0);
    // Declared outside the scope because it has to outlive the first edit, which is destroyed
    // before the folder is copied.
    juce::ValueTree saved;

    {
        auto edit = makeEdit ({}, editFile);
        buildSong (*edit, wav);
        // The source is stored relative to the song's folder, and that is what lets a copied song
        // find its own audio.
        EXPECT_EQ (getAudioTracks (*edit)[0]->getClips()[0]->state[IDs::source].toString(), "Audio/Vocal_Take_1.wav");
        ASSERT_TRUE (EditFileOperations (*edit).writeToFile (editFile, false));
        // A ValueTree is a reference to shared data, so a deep copy is needed to freeze the state
        // as it was saved.
        saved = edit->state.createCopy();
    }

    auto copyFolder = temp.getChildFile ("Elsewhere/Song copy");
    ASSERT_TRUE (copyFolder.getParentDirectory().createDirectory());
    ASSERT_TRUE (songFolder.copyDirectoryTo (copyFolder));
    // With the original gone, a path that still led there would fail instead of quietly finding
    // the old file.
    ASSERT_TRUE (songFolder.deleteRecursively());

    auto copyFile = copyFolder.getChildFile ("Song.quillmereedit");
    auto loaded = loadEditFromFile (*engine, copyFile);
    ASSERT_TRUE (loaded.isValid());
    // Compares types, properties and children in depth; it does not ask for the same underlying
    // tree.
    EXPECT_TRUE (loaded.isEquivalentTo (saved));

    auto edit = makeEdit (loaded, copyFile);
    auto* clip = dynamic_cast<WaveAudioClip*> (getAudioTracks (*edit)[0]->getClips()[0].get());
    ASSERT_NE (clip, nullptr);
    EXPECT_EQ (clip->getCurrentSourceFile(), copyFolder.getChildFile ("Audio/Vocal_Take_1.wav"));
    EXPECT_TRUE (clip->getAudioFile().isValid());
    EXPECT_NEAR (clip->getMaximumLength(), 2.0, 1e-9);
    EXPECT_DOUBLE_EQ (edit->getTempoSequence().getTempo (0)->getBpm(), 90.0);
    EXPECT_EQ (edit->getTempoSequence().getTimeSig (0)->getStringTimeSig(), "6/8");
    EXPECT_EQ (edit->getMarkerManager().getMarkers().size(), 2);
    // Building an edit from a loaded state must not count as a change, whatever the constructor
    // adds or normalises on the way.
    EXPECT_FALSE (edit->hasChangedSinceSaved());
}

TEST_F (EngineTest, FilesThatAreNotEditDocumentsLoadAsInvalid)
{
    auto notXml = temp.getChildFile ("a.quillmereedit");
    auto otherXml = temp.getChildFile ("b.quillmereedit");
    ASSERT_TRUE (notXml.replaceWithText ("not a song"));
    // Well-formed XML this time, so it is the root tag that has to be rejected and not the syntax.
    ASSERT_TRUE (otherXml.replaceWithText ("<PROJECT id=\"1\"/>"));

    EXPECT_FALSE (loadEditFromFile (*engine, notXml).isValid());
    EXPECT_FALSE (loadEditFromFile (*engine, otherXml).isValid());
    EXPECT_FALSE (loadEditFromFile (*engine, temp.getChildFile ("missing.quillmereedit")).isValid());

    auto lowerCase = temp.getChildFile ("c.quillmereedit");
    ASSERT_TRUE (lowerCase.replaceWithText ("<edit/>"));
    EXPECT_FALSE (loadEditFromFile (*engine, lowerCase).isValid()) << "the root tag is compared exactly";

    // Nesting this deep would overflow the stack inside the parser.
    auto deep = temp.getChildFile ("d.quillmereedit");
    const int levels = 200000;
    // The attribute value contains "/>", which a simple scan would take for the end of an empty
    // element. Such a scan would count no nesting at all, while the real depth is 200000.
    ASSERT_TRUE (deep.replaceWithText ("<EDIT>" + juce::String::repeatedString ("<TRACK a=\"/>\">", levels)
                                       + juce::String::repeatedString ("</TRACK>", levels) + "</EDIT>"));
    EXPECT_FALSE (loadEditFromFile (*engine, deep).isValid());

    // Markup inside comments, CDATA and attribute values does not count as nesting.
    auto shallow = temp.getChildFile ("e.quillmereedit");
    // The comment and the attribute each hold 300 things that look like opening tags, while the
    // real depth is two: EDIT and its TRACKs. A bare > is allowed in an attribute value; only the
    // < has to be escaped.
    ASSERT_TRUE (shallow.replaceWithText ("<?xml version=\"1.0\"?>\n<!-- " + juce::String::repeatedString ("<a>", 300)
                                          + " -->\n<EDIT name=\"" + juce::String::repeatedString ("&lt;b>", 300) + "\"><TRACK/><TRACK></TRACK></EDIT>"));
    auto state = loadEditFromFile (*engine, shallow);
    ASSERT_TRUE (state.isValid());
    // The self-closing TRACK and the one with a separate closing tag count alike.
    EXPECT_EQ (state.getNumChildren(), 2);
}

TEST_F (EngineTest, SongFilesThatWouldStallOrOverflowAParserAreRefused)
{
    // Closing tags hidden where a scan in front of the parser once counted them as markup, so the
    // real nesting reached a parser that recurses once per level; and documents JUCE's parser never
    // finishes reading.
    const int levels = 100000;
    const auto open = juce::String::repeatedString ("<TRACK>", levels);
    const auto close = juce::String::repeatedString ("</TRACK>", levels);
    // In the first two texts the closing tags sit in a processing instruction. A count that took
    // them as markup would fall to -100000 and be back at about 0 when the real nesting is at its
    // deepest. The third keeps its tags in an entity, where they appear only on expansion. The
    // last two open a processing instruction that never ends.
    const juce::String hostile[] = {
        "<EDIT><?x >" + close + "?>" + open + close + "</EDIT>",
        "<!DOCTYPE EDIT [ <?x " + close + " ?> ]><EDIT>" + open + close + "</EDIT>",
        "<!DOCTYPE EDIT [ <!ENTITY a \"" + juce::String::repeatedString ("<TRACK>", 300) + "\"> ]><EDIT>&a;</EDIT>",
        "<EDIT><TRACK><?x </TRACK></EDIT>",
        "<EDIT><TRACK><?x",
    };

    auto file = temp.getChildFile ("h.quillmereedit");

    for (const auto& text : hostile)
    {
        ASSERT_TRUE (file.replaceWithText (text));
        // Prints only the start of the text, as the longest ones run to over two million
        // characters.
        EXPECT_FALSE (loadEditFromFile (*engine, file).isValid()) << text.substring (0, 60);
    }

    // Not UTF-8: a lone lead byte at the very end.
    const char notUtf8[] = "<EDIT name=\"\xc3\"/>\xf0";
    // The array's terminating zero is left out, so 0xf0 really is the last byte; it announces a
    // four-byte character whose other three bytes never come. The 0xc3 before the quote lacks its
    // second byte too.
    ASSERT_TRUE (file.replaceWithData (notUtf8, sizeof (notUtf8) - 1));
    EXPECT_FALSE (loadEditFromFile (*engine, file).isValid());

    // A named pipe where the song file belongs: refused at once, not read for ever.
    const auto pipe = temp.getChildFile ("p.quillmereedit");
    // Opening a pipe for reading normally waits until someone opens it for writing, which nobody
    // does here. A loader that simply opened the path would hang the test instead of failing it.
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE (loadEditFromFile (*engine, pipe).isValid());

    // The same shapes at a depth songs have still open.
    const auto fine = "<!DOCTYPE EDIT [ <?x </TRACK> ?> ]><EDIT><?x </TRACK>?>" + juce::String::repeatedString ("<TRACK>", 50)
                      + juce::String::repeatedString ("</TRACK>", 50) + "</EDIT>";
    ASSERT_TRUE (file.replaceWithText (fine));
    // The fifty TRACKs are nested in each other, so EDIT has one child; the processing instruction
    // in front of them adds none.
    EXPECT_EQ (loadEditFromFile (*engine, file).getNumChildren(), 1);
}

TEST_F (EngineTest, NamesWithMarkupAndNonAsciiCharactersSurviveSaving)
{
    auto editFile = temp.getChildFile ("Song/Song.quillmereedit");
    // Covers markup characters, multi-byte UTF-8, whitespace and an empty name. An XML parser
    // turns a raw line break or tab in an attribute into a space, so these survive only if they
    // are written as character references.
    const juce::String names[] = { "Tom & \"Jerry\" <live>", juce::CharPointer_UTF8 ("Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac"), "line\nbreak\ttab", "" };

    {
        auto edit = makeEdit ({}, editFile);

        // Inserting after the current last track keeps the order of the names, so they can be
        // compared by index below. While there is no track yet, getLast gives null.
        for (auto& name : names)
            edit->insertNewAudioTrack ({ nullptr, getAudioTracks (*edit).getLast() })->setName (name);

        ASSERT_TRUE (EditFileOperations (*edit).writeToFile (editFile, false));
    }

    auto edit = makeEdit (loadEditFromFile (*engine, editFile), editFile);
    auto tracks = getAudioTracks (*edit);
    ASSERT_EQ (tracks.size(), 4);

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (tracks[i]->getName(), names[i]);
}

// Each odd text in every name and path a song stores (track, clip, marker and bus names, a clip's
// file outside the song, a plug-in's description): saved and opened again, exactly as it was.
TEST_F (EngineTest, EveryNameAndPathOfASongReadsBackAsSaved)
{
    auto editFile = temp.getChildFile ("Song/Song.quillmereedit");
    const auto texts = qm::test::oddCharacterTexts();
    // Puts the text into plain fields and into the middle of a path. The same function later gives
    // the expected values, so both sides are built alike.
    const auto describe = [] (const juce::String& text)
    {
        juce::PluginDescription d;
        d.name = d.manufacturerName = d.category = text;
        d.pluginFormatName = "VST3";
        d.fileOrIdentifier = "/nowhere/" + text + ".vst3";
        return d;
    };

    {
        auto edit = makeEdit ({}, editFile);
        auto& markers = edit->getMarkerManager();

        for (int i = 0; i < texts.size(); ++i)
        {
            auto track = edit->insertNewAudioTrack ({ nullptr, getAudioTracks (*edit).getLast() });
            track->setName (texts[i]);
            // The text is also part of a real file name, so it has to get through the file system
            // as well as the XML. Library lies beside the song's folder, not in it.
            track->insertWaveClip (texts[i], writeRampWav (temp.getChildFile ("Library/" + texts[i] + ".wav"), 0.05), { { 0.0, 0.05 }, 0.0 }, false);
            // The marker times rise with i, so the markers can be matched to their texts by index
            // after loading.
            markers.createMarker (markers.getNextUniqueID(), i, 0.5)->setName (texts[i]);

            // The element goes straight into the track's state instead of through its plug-in
            // list, as the described path leads to no real plug-in. Only the stored description
            // matters here.
            juce::ValueTree plugin (IDs::PLUGIN, { { IDs::type, ExternalPlugin::xmlTypeName } });
            ExternalPlugin::writeDescription (plugin, describe (texts[i]));
            track->state.appendChild (plugin, nullptr);
        }

        // One bus name carries all the texts at once. It is compared whole and never split again,
        // so it does no harm if a text contains the separator itself.
        edit->setAuxBusName (0, texts.joinIntoString ("|"));
        ASSERT_TRUE (EditFileOperations (*edit).writeToFile (editFile, false));
    }

    const auto state = loadEditFromFile (*engine, editFile);
    ASSERT_TRUE (state.isValid()) << "the song opens again";
    auto edit = makeEdit (state, editFile);
    const auto tracks = getAudioTracks (*edit);
    const auto markers = edit->getMarkerManager().getMarkers();
    ASSERT_EQ (tracks.size(), texts.size());
    ASSERT_EQ (markers.size(), texts.size());
    EXPECT_EQ (edit->getAuxBusName (0), texts.joinIntoString ("|"));

    for (int i = 0; i < texts.size(); ++i)
    {
        // Shows the UTF-8 bytes in hex, since the odd characters might be invisible or garbled in
        // a failure message.
        const auto shown = juce::String::toHexString (texts[i].toRawUTF8(), (int) texts[i].getNumBytesAsUTF8());
        EXPECT_EQ (tracks[i]->getName(), texts[i]) << shown;
        EXPECT_EQ (markers[i]->getName(), texts[i]) << shown;

        auto* clip = dynamic_cast<WaveAudioClip*> (tracks[i]->getClips()[0].get());
        ASSERT_NE (clip, nullptr) << shown;
        EXPECT_EQ (clip->getName(), texts[i]) << shown;
        EXPECT_EQ (clip->getCurrentSourceFile(), temp.getChildFile ("Library/" + texts[i] + ".wav")) << shown;

        // Looked up by type, because the track's state has other children as well, such as the
        // clip.
        const auto stored = ExternalPlugin::readDescription (tracks[i]->state.getChildWithProperty (IDs::type, ExternalPlugin::xmlTypeName));
        const auto written = describe (texts[i]);
        EXPECT_EQ (stored.name, written.name) << shown;
        EXPECT_EQ (stored.manufacturerName, written.manufacturerName) << shown;
        EXPECT_EQ (stored.fileOrIdentifier, written.fileOrIdentifier) << shown;
    }
}

TEST_F (EngineTest, SourcesOutsideTheSongFolderStayAbsolute)
{
    auto outside = writeRampWav (temp.getChildFile ("Library/loop.wav"), 0.5);
    auto edit = makeEdit();
    auto track = edit->insertNewAudioTrack ({ nullptr, nullptr });
    auto clip = track->insertWaveClip ("loop", outside, { { 0.0, 0.5 }, 0.0 }, false);

    EXPECT_EQ (clip->state[IDs::source].toString(), outside.getFullPathName());
    EXPECT_EQ (clip->getCurrentSourceFile(), outside);

    // Takes resolve the same way as the clip's own source.
    juce::ValueTree takes (IDs::TAKES);
    // The test writes no file of this name: the path has to be resolved against the song's folder
    // whether or not the audio is there.
    takes.appendChild (juce::ValueTree (IDs::TAKE, { { IDs::source, "Audio/Vocal_Take_2.wav" } }), nullptr);
    takes.appendChild (juce::ValueTree (IDs::TAKE, { { IDs::source, outside.getFullPathName() } }), nullptr);
    clip->state.appendChild (takes, nullptr);
    auto files = dynamic_cast<WaveAudioClip&> (*clip).getTakes();
    ASSERT_EQ (files.size(), 2);
    EXPECT_EQ (files[0], temp.getChildFile ("Song/Audio/Vocal_Take_2.wav"));
    EXPECT_EQ (files[1], outside);
}

TEST_F (EngineTest, SaveReplacesTheFileOnlyWhenTheWriteSucceeds)
{
    auto editFile = temp.getChildFile ("Song/Song.quillmereedit");
    auto edit = makeEdit ({}, editFile);
    ASSERT_TRUE (EditFileOperations (*edit).writeToFile (editFile, false));
    auto before = readBytes (editFile);

    EXPECT_FALSE (EditFileOperations (*edit).writeToFile (editFile, true)) << "the quick binary form is refused";
    EXPECT_EQ (readBytes (editFile), before);

    // A destination whose folder cannot exist (a file is in the way) fails without touching anything.
    auto blocker = temp.getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    EXPECT_FALSE (EditFileOperations (*edit).writeToFile (blocker.getChildFile ("Song.quillmereedit"), false));

    // Makes the next save differ from the first, so that the changed bytes prove the file was
    // really replaced.
    edit->insertNewAudioTrack ({ nullptr, nullptr });
    ASSERT_TRUE (EditFileOperations (*edit).writeToFile (editFile, false));
    EXPECT_NE (readBytes (editFile), before);
    EXPECT_EQ (editFile.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1) << "no temporary file left behind";
}

TEST_F (EngineTest, TransportAndInputStateNeverMarkTheSongChanged)
{
    auto edit = makeEdit();
    edit->resetChangedStatus();

    // These three changes reach the edit in different ways: through a property of the edit,
    // straight into the state without undo, and through the undo manager. Not even the undoable
    // one may mark the song as changed.
    edit->recordingPunchInOut = true;
    edit->state.getChildWithName (IDs::TRANSPORT).setProperty (IDs::position, 12.5, nullptr);
    edit->state.getChildWithName (IDs::INPUTDEVICES)
        .appendChild (juce::ValueTree (IDs::INPUTDEVICE, { { IDs::name, "In 1 - Mic" } }), &edit->getUndoManager());
    EXPECT_FALSE (edit->hasChangedSinceSaved());

    struct Case { const char* what; std::function<void (Edit&)> change; };
    const Case cases[] = {
        { "click enabled", [] (Edit& e) { e.clickTrackEnabled = true; } },
        { "click gain", [] (Edit& e) { e.clickTrackGain = 0.8f; } },
        { "aux bus name", [] (Edit& e) { e.setAuxBusName (0, "Reverb"); } },
        { "tempo", [] (Edit& e) { e.getTempoSequence().getTempo (0)->setBpm (100.0); } },
        { "new track", [] (Edit& e) { e.insertNewAudioTrack ({ nullptr, nullptr }); } },
    };

    for (const auto& c : cases)
    {
        // Cleared before each case, so that every change has to set the flag by itself and cannot
        // profit from the one before.
        edit->resetChangedStatus();
        c.change (*edit);
        EXPECT_TRUE (edit->hasChangedSinceSaved()) << c.what;
    }

    // The punch setting did not mark the song as changed, but its value must still have been kept.
    EXPECT_TRUE (edit->recordingPunchInOut.get());
    EXPECT_EQ (edit->getAuxBusName (0), "Reverb");
    EXPECT_TRUE (edit->clickTrackEnabled.get());
}

TEST_F (EngineTest, EmptyEditsGetRandomProjectIDsAndStandardParts)
{
    auto a = createEmptyEditState (*engine);
    auto b = createEmptyEditState (*engine);
    EXPECT_TRUE (ProjectItemID::fromProperty (a, IDs::projectID).isValid());
    EXPECT_NE (a[IDs::projectID], b[IDs::projectID]);

    // A state without a valid project id gets a new one.
    a.removeProperty (IDs::projectID, nullptr);
    auto edit = makeEdit (a);
    EXPECT_TRUE (edit->getProjectItemID().isValid());
    // The new id has to be in the state as well as in the edit, or it would not be saved with the
    // song.
    EXPECT_EQ (edit->state[IDs::projectID].toString(), edit->getProjectItemID().toString());

    ASSERT_NE (edit->getMasterVolumePlugin(), nullptr);
    EXPECT_NEAR (edit->getMasterVolumePlugin()->getVolumeDb(), 0.0f, 1e-4f);
    EXPECT_EQ (edit->getMasterPluginList().size(), 0);
    EXPECT_TRUE (getAudioTracks (*edit).isEmpty());
    // Creating the standard parts must leave nothing to undo; otherwise the first undo in a new
    // song could take them away.
    EXPECT_FALSE (edit->getUndoManager().canUndo());

    // The engine's default gives one audio track to an edit without any.
    Edit::Options options { *engine, createEmptyEditState (*engine), {} };
    // Constructed directly, since the edit from makeEdit above has no track and so does not show
    // the engine's default.
    Edit withDefault (options);
    ASSERT_EQ (getAudioTracks (withDefault).size(), 1);
    EXPECT_NE (getAudioTracks (withDefault)[0]->getVolumePlugin(), nullptr);
    EXPECT_NE (getAudioTracks (withDefault)[0]->getLevelMeterPlugin(), nullptr);
}

// Ids near the end of their range, as a damaged or crafted file may hold: new items never take the id
// of an item already there, and a reference keeps pointing at the item it named.
TEST_F (EngineTest, IdsReadFromADocumentNeverLetNewItemsReuseOne)
{
    constexpr auto largest = std::numeric_limits<juce::uint64>::max();

    // Collects the id of every item in the tree, at any depth and with duplicates kept, as the
    // duplicates are what the test looks for.
    const auto allIds = [] (const juce::ValueTree& root)
    {
        std::vector<juce::uint64> ids;
        // A std::function, because a lambda declared with auto cannot call itself by name.
        std::function<void (const juce::ValueTree&)> walk = [&] (const juce::ValueTree& v)
        {
            if (v.hasProperty (IDs::id))
                ids.push_back (EditItemID::fromProperty (v, IDs::id).getRawID());

            for (const auto& child : v)
                walk (child);
        };
        walk (root);
        return ids;
    };

    // A 0 leaves the document's own value in place. The eight tracks inserted below are enough to
    // expose a plain counter: from largest - 5 it would wrap to 0 at the sixth step.
    struct Case { const char* name; juce::uint64 nextID, vocalID; };
    const Case cases[] {
        { "next id at the end of the range", largest, 0 },
        { "next id past the usable range", largest - 5, 0 },
        { "an item at the end of the range", 0, largest },
        { "an item just below it", 0, largest - 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::ValueTree state;

        {
            auto made = makeEdit();
            buildSong (*made, temp.getChildFile ("a.wav"));
            made->flushState();
            // Copied, because the crafted ids are written into this tree and must not reach the
            // edit it came from.
            state = made->state.createCopy();
        }

        auto vocal = state.getChildWithProperty (IDs::name, "Vocal");
        ASSERT_TRUE (vocal.isValid());

        if (c.nextID != 0)
            state.setProperty (IDs::nextID, juce::String (c.nextID), nullptr);

        if (c.vocalID != 0)
            vocal.setProperty (IDs::id, juce::String (c.vocalID), nullptr);

        // An input that records onto the vocal track names it by id.
        juce::ValueTree target (IDs::INPUTTARGET);
        // Taken from the vocal track after its id may have been changed, so that item and
        // reference agree in the document.
        target.setProperty (IDs::targetID, vocal[IDs::id], nullptr);
        juce::ValueTree device (IDs::INPUTDEVICE);
        device.setProperty (IDs::name, "Mic", nullptr);
        device.appendChild (target, nullptr);
        state.getOrCreateChildWithName (IDs::INPUTDEVICES, nullptr).appendChild (device, nullptr);

        auto edit = makeEdit (state);
        auto* vocalTrack = getAudioTracks (*edit)[0];
        ASSERT_EQ (vocalTrack->getName(), "Vocal");
        // Compares with the id the track has now rather than with the one in the document. An item
        // may be renumbered on loading, but then its references have to follow.
        EXPECT_EQ (EditItemID::fromProperty (edit->state.getChildWithName (IDs::INPUTDEVICES).getChild (0).getChild (0), IDs::targetID),
                   vocalTrack->itemID);

        for (int i = 0; i < 8; ++i)
            edit->insertNewAudioTrack ({ nullptr, getAudioTracks (*edit).getLast() });

        auto ids = allIds (edit->state);
        EXPECT_TRUE (std::find (ids.begin(), ids.end(), 0) == ids.end());
        // Sorting brings equal ids next to each other, as adjacent_find compares neighbours only.
        std::sort (ids.begin(), ids.end());
        EXPECT_TRUE (std::adjacent_find (ids.begin(), ids.end()) == ids.end()) << "no id twice";
    }
}

TEST_F (EngineTest, SaveReopenSaveIsByteIdenticalForEveryElement)
{
    auto songFolder = temp.getChildFile ("Song");
    auto editFile = songFolder.getChildFile ("Song.quillmereedit");
    auto wav = writeRampWav (songFolder.getChildFile ("Audio/Vocal_Take_1.wav"), 2.0);

    {
        auto edit = makeEdit ({}, editFile);
        buildSong (*edit, wav);
        auto* um = &edit->getUndoManager();
        auto tracks = getAudioTracks (*edit);
        auto* vocal = tracks[0];

        vocal->setColour (juce::Colours::orange);
        vocal->setMute (true);
        tracks[1]->setSolo (true);
        edit->clickTrackEnabled = true;
        edit->clickTrackEmphasiseBars = true;
        edit->clickTrackGain = 0.7f;
        edit->setAuxBusName (0, "Reverb");
        edit->setAuxBusName (1, "Delay");
        edit->recordingPunchInOut = true;

        auto transport = edit->state.getChildWithName (IDs::TRANSPORT);
        // These go in without an undo manager. The calls can be chained because setProperty
        // returns the tree it was called on.
        transport.setProperty (IDs::position, 3.25, nullptr).setProperty (IDs::loopStart, 1.0, nullptr)
                 .setProperty (IDs::loopEnd, 5.0, nullptr).setProperty (IDs::looping, true, nullptr);

        juce::ValueTree input (IDs::INPUTDEVICE, { { IDs::name, "In 1 - Mic 1" } });
        input.appendChild (juce::ValueTree (IDs::INPUTTARGET, { { IDs::targetID, vocal->itemID.toString() }, { IDs::armed, true } }), nullptr);
        edit->state.getChildWithName (IDs::INPUTDEVICES).appendChild (input, um);

        auto& cache = edit->getPluginCache();
        edit->getMasterPluginList().insertPlugin (cache.createNewPlugin ("test.gain", {}), -1);
        edit->getMasterPluginList().insertPlugin (cache.createNewPlugin ("level", {}), -1);
        edit->getMasterVolumePlugin()->setVolumeDb (-3.0f);

        auto send = vocal->pluginList.insertPlugin (AuxSendPlugin::create(), 1);
        dynamic_cast<AuxSendPlugin&> (*send).setGainDb (-6.0f);

        auto bus = edit->insertNewAudioTrack ({ nullptr, tracks[1] });
        bus->state.setProperty ("quillmereReturnBus", 0, um);
        bus->pluginList.insertPlugin (AuxReturnPlugin::create(), 0);

        // Inserted at index 0, in front of the plug-ins already there, so the order within the
        // list has to survive saving too.
        auto disabled = vocal->pluginList.insertPlugin (cache.createNewPlugin ("test.delay", {}), 0);
        disabled->setEnabled (false);
        disabled->state.setProperty ("quillmerePausedForTake", true, um);

        // An external plug-in's element is kept as it is.
        vocal->state.addChild (juce::ValueTree ("PLUGIN", { { IDs::type, "vst" }, { IDs::id, edit->createNewItemID().toString() },
                                                            { IDs::name, "Fixture" }, { "state", "AAECAw==" } }), 3, um);

        auto clip = dynamic_cast<WaveAudioClip*> (vocal->getClips()[0].get());
        clip->setGainDB (-4.5f);
        clip->setFadeIn (0.1);
        clip->setFadeOut (0.2);
        clip->pluginList.insertPlugin (cache.createNewPlugin ("test.gain", {}), 0);
        juce::ValueTree takes (IDs::TAKES);
        takes.appendChild (juce::ValueTree (IDs::TAKE, { { IDs::source, "Audio/Vocal_Take_1.wav" } }), nullptr);
        clip->state.appendChild (takes, um);

        ASSERT_TRUE (EditFileOperations (*edit).writeToFile (editFile, false));
    }

    auto first = readBytes (editFile);

    // An element that was not written at all would make the byte comparison below say nothing
    // about it, so each must be present. The tag is searched together with the character after it,
    // because "<TAKE" alone would also be found in "<TAKES" and "<TEMPO" in "<TEMPOSEQUENCE".
    for (const char* element : { "TEMPOSEQUENCE", "TEMPO", "TIMESIG", "TRANSPORT", "CLICKTRACK", "AUXBUSNAMES", "INPUTDEVICES",
                                 "INPUTDEVICE", "INPUTTARGET", "MASTERVOLUME", "MASTERPLUGINS", "MARKERTRACK", "MARKERCLIP",
                                 "TRACK", "PLUGIN", "AUDIOCLIP", "TAKES", "TAKE", "MIDICLIP", "SEQUENCE", "NOTE" })
        EXPECT_TRUE (first.contains ("<" + juce::String (element) + " ")
                     || first.contains ("<" + juce::String (element) + ">")
                     || first.contains ("<" + juce::String (element) + "/>")) << element;

    {
        // Nothing is changed between loading and saving, so a difference in the second file can
        // only come from the round trip itself.
        auto edit = makeEdit (loadEditFromFile (*engine, editFile), editFile);
        EXPECT_FALSE (edit->hasChangedSinceSaved());
        ASSERT_TRUE (EditFileOperations (*edit).writeToFile (editFile, false));
    }

    // A renumbered id, a reordered attribute or a number formatted differently after loading would
    // show up here.
    EXPECT_EQ (readBytes (editFile), first);
}

} // namespace qm::eng::test
