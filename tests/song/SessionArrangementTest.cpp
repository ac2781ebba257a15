/*
 * Runs the arranging operations of a Session (tracks, imports, clip edits, tempo, markers) on a
 * small song and checks the resulting positions, files and undo history. SetUp builds the song and
 * clears the history, so whatever a test finds there comes from its own calls. The table test
 * feeds accepted and refused calls through one loop that compares the whole state before and
 * after; the other tests follow exact numbers through sequences of edits. Clip pointers are
 * borrowed from the edit, and a move to another track replaces the clip, so tests continue with
 * the pointer that moveClip returns.
 */
#include "tests/song/SessionTestKit.h"

#include "drums/DrumKitPlugin.h"
#include "engine/devices/EditInputDevices.h"

using namespace qm;

namespace
{
/** A song with an audio track "Vocal" (a 4 s recording from 1 s), a drum track "Drums" (a one-bar
    drum clip from 0 s), a marker "Verse" at 3 s, and nothing to undo. */
class ArrangementTest : public qm::test::SessionTest
{
public:     // read by the table's functions
    // Owns the edit, and with it the clips that the two raw pointers below refer to. Replacing the
    // session makes both pointers stale until SetUp has assigned them again.
    std::unique_ptr<Session> s;
    eng::Clip* audio = nullptr;
    eng::Clip* drum = nullptr;
    juce::File outside;

    // Runs once from the framework and again for each row of the table test, so it has to replace
    // every member rather than add to what is there. Tracks end up as Vocal at index 0 and Drums
    // at index 1.
    void SetUp() override
    {
        outside = writeWav (temp.getChildFile ("outside/take.wav"), 4.0);
        s = open();
        ASSERT_NE (s, nullptr);
        s->addTrack ("Vocal", false);
        audio = s->importAudio (0, outside, 1.0);
        ASSERT_NE (audio, nullptr);
        drum = addDrumClip (*s, 0.0, 2.0);
        ASSERT_NE (drum, nullptr);
        ASSERT_TRUE (s->addMarker (3.0, "Verse"));
        // Building the song leaves undo steps behind. Without this, canUndo() would be true after
        // a refusal and undoNames() would list more than the tested operation.
        s->edit->getUndoManager().clearUndoHistory();
    }

    /** A drum track (made here until the session makes its own) with a four-on-the-floor clip. */
    static eng::Clip* addDrumClip (Session& session, double start, double end)
    {
        auto* t = session.addTrack ("Drums", false);
        // Index 0 puts the kit ahead of the plugins the track already has, so the sound it makes
        // runs through them.
        t->pluginList.insertPlugin (session.edit->getPluginCache().createNewPlugin (DrumKitPlugin::xmlTypeName, {}), 0);

        DrumPattern pattern;

        // Kicks are evenly spaced, so the note count scales with clip length. The trim tests rely
        // on this when they expect half the notes for half a bar.
        for (int step = 0; step < pattern.stepCount(); step += 4)
            pattern.setVelocity (drums::lanes::kick, step, 100);

        auto clip = t->insertMIDIClip ("Beat", { start, end });
        // The pattern and the seed go into the clip's state before renderDrumClip, which is handed
        // nothing but the clip. They are written without an undo manager, so they make no undo
        // step.
        clip->state.setProperty (keys::drumPattern, pattern.toText(), nullptr);
        clip->state.setProperty (keys::drumSeed, 7, nullptr);
        session.renderDrumClip (*clip);
        // The local reference ends here, but the track still holds the clip, so the raw pointer
        // stays valid while the clip is on it.
        return clip.get();
    }

    // The cast is to a reference, so a clip that isn't MIDI throws std::bad_cast instead of giving
    // a count.
    int noteCount (eng::Clip& clip) { return dynamic_cast<eng::MidiClip&> (clip).getSequence().getNotes().size(); }
};

// One table line. The function receives the fixture as an argument because SetUp makes new clips
// for each row: a clip pointer captured when the table was built would be dangling by the time it
// ran.
struct Row
{
    const char* what;
    std::function<bool (ArrangementTest&, Session&)> run;     // false: a refusal (operations without a result say false when they should refuse)
    // Serves twice: it is the name the single undo step must have, and when empty it marks the row
    // as an expected refusal.
    const char* undoName;                                     // empty: refused
};
} // namespace

TEST_F (ArrangementTest, EveryOperationIsOneNamedStepOrARefusalThatChangesNothing)
{
    const auto missing = temp.getChildFile ("outside/missing.wav");

    // The refusals rest on the fixture's numbers. Tracks are 0 and 1, so -1, 2, 5 and 7 name none,
    // and the one marker has index 0. The recording spans 1 s to 5 s: splitting at 1.005 or 4.995
    // would leave a 0.005 s piece, and 7.0 is outside it. Audio and drum clips don't trade tracks,
    // and gain and fades are refused for the MIDI clip. A signature is refused for 0 or 17 beats
    // and for a denominator of 3, while 7/8 passes.
    const Row rows[] = {
        { "rename", [] (auto&, Session& s) { s.renameTrack (0, "Lead"); return true; }, "Rename track" },
        { "rename no track", [] (auto&, Session& s) { s.renameTrack (2, "Lead"); return false; }, "" },
        { "delete track", [] (auto&, Session& s) { s.deleteTrack (1); return true; }, "Delete track" },
        { "delete no track", [] (auto&, Session& s) { s.deleteTrack (-1); return false; }, "" },
        { "delete clip", [] (auto& f, Session& s) { return s.deleteClip (f.drum); }, "Delete recording" },
        { "delete null", [] (auto&, Session& s) { return s.deleteClip (nullptr); }, "" },
        { "import", [] (auto& f, Session& s) { return s.importAudio (0, f.outside, 6.0) != nullptr; }, "Import audio" },
        { "import no track", [] (auto& f, Session& s) { return s.importAudio (5, f.outside, 0.0) != nullptr; }, "" },
        { "import no file", [&] (auto&, Session& s) { return s.importAudio (0, missing, 0.0) != nullptr; }, "" },
        { "move", [] (auto& f, Session& s) { return s.moveClip (*f.audio, 2.0, 0); }, "Move recording" },
        { "move drums", [] (auto& f, Session& s) { return s.moveClip (*f.drum, 4.0, 1); }, "Move recording" },
        { "move audio to drums", [] (auto& f, Session& s) { return s.moveClip (*f.audio, 0.0, 1); }, "" },
        { "move drums to audio", [] (auto& f, Session& s) { return s.moveClip (*f.drum, 0.0, 0); }, "" },
        { "move no track", [] (auto& f, Session& s) { return s.moveClip (*f.audio, 0.0, 7); }, "" },
        { "nudge", [] (auto& f, Session& s) { s.nudge (*f.audio, 0.5); return true; }, "Move recording" },
        { "trim start", [] (auto& f, Session& s) { return s.trimStart (*f.audio, 2.0); }, "Trim recording" },
        { "trim end", [] (auto& f, Session& s) { return s.trimEnd (*f.audio, 3.0); }, "Trim recording" },
        { "split", [] (auto& f, Session& s) { return s.split (*f.audio, 3.0) != nullptr; }, "Split" },
        { "split near start", [] (auto& f, Session& s) { return s.split (*f.audio, 1.005) != nullptr; }, "" },
        { "split near end", [] (auto& f, Session& s) { return s.split (*f.audio, 4.995) != nullptr; }, "" },
        { "split outside", [] (auto& f, Session& s) { return s.split (*f.audio, 7.0) != nullptr; }, "" },
        { "duplicate", [] (auto& f, Session& s) { return s.duplicate (*f.audio) != nullptr; }, "Duplicate" },
        { "gain", [] (auto& f, Session& s) { return s.setClipGain (*f.audio, -3.0f); }, "Clip gain" },
        { "gain on MIDI", [] (auto& f, Session& s) { return s.setClipGain (*f.drum, -3.0f); }, "" },
        { "fades", [] (auto& f, Session& s) { return s.setFades (*f.audio, 0.5, 0.5); }, "Fade" },
        { "fades on MIDI", [] (auto& f, Session& s) { return s.setFades (*f.drum, 0.5, 0.5); }, "" },
        { "tempo", [] (auto&, Session& s) { return s.setTempo (100.0); }, "Tempo" },
        { "signature", [] (auto&, Session& s) { return s.setTimeSignature (7, 8); }, "Time signature" },
        { "signature 0/4", [] (auto&, Session& s) { return s.setTimeSignature (0, 4); }, "" },
        { "signature 4/3", [] (auto&, Session& s) { return s.setTimeSignature (4, 3); }, "" },
        { "signature 17/4", [] (auto&, Session& s) { return s.setTimeSignature (17, 4); }, "" },
        { "add marker", [] (auto&, Session& s) { return s.addMarker (1.0, "Intro"); }, "Add marker" },
        { "rename marker", [] (auto&, Session& s) { return s.renameMarker (0, "Chorus"); }, "Rename marker" },
        { "rename no marker", [] (auto&, Session& s) { return s.renameMarker (1, "Chorus"); }, "" },
        { "delete marker", [] (auto&, Session& s) { return s.deleteMarker (0); }, "Delete marker" },
        { "delete no marker", [] (auto&, Session& s) { return s.deleteMarker (-1); }, "" },
    };

    for (const auto& row : rows)
    {
        // A new song per row keeps one operation from affecting the next, and renews the clip
        // pointers the row reads from the fixture.
        SetUp();
        const auto before = stateXml (*s);
        const bool refused = juce::String (row.undoName).isEmpty();

        // For operations without a result the row returns a constant that matches its undo name,
        // so for those the state and undo checks below do the real testing.
        EXPECT_EQ (row.run (*this, *s), ! refused) << row.what;

        if (refused)
        {
            EXPECT_EQ (stateXml (*s), before) << row.what;
            // Equal state isn't enough: a refusal that had opened a step and put nothing in it
            // would still give the user an undo that does nothing.
            EXPECT_FALSE (s->canUndo()) << row.what;
            continue;
        }

        EXPECT_NE (stateXml (*s), before) << row.what;
        // Comparing the whole list proves there is exactly one step, not just that the newest one
        // has the right name.
        EXPECT_EQ (undoNames (*s), juce::StringArray (row.undoName)) << row.what;

        // One undo takes the whole step back.
        s->undo();
        EXPECT_EQ (stateXml (*s), before) << row.what;
    }
}

TEST_F (ArrangementTest, TracksAndNames)
{
    // Outer white space goes, slash, backslash and colon become hyphens, and line breaks vanish:
    // "a\\b\r\nc\t" turns into "a-bc". A name with nothing left becomes "Track".
    const std::pair<const char*, const char*> names[] = {
        { "  Lead/Vox:1  ", "Lead-Vox-1" }, { " \t  \t", "Track" }, { "a\\b\r\nc\t", "a-bc" }, { "", "Track" },
    };

    for (const auto& [given, cleaned] : names)
        EXPECT_EQ (cleanTrackName (given), cleaned) << given;

    // In a song of only the two buses the first track goes first, the next right after it.
    ProjectFolder other = makeSongFolder ("Other");
    auto fresh = openSession (*engine, other);
    auto* first = fresh->addTrack ("One", false);
    auto* second = fresh->addTrack ("Two", false);
    const auto all = eng::getAudioTracks (*fresh->edit);
    // Two buses plus the two new tracks. The engine's list includes the buses.
    ASSERT_EQ (all.size(), 4);
    EXPECT_EQ (all[0], first);
    EXPECT_EQ (all[1], second);
    EXPECT_EQ (fresh->indexOfTrack (first), 0);
    EXPECT_EQ (first->getName(), "One");

    // Adding a track is no step of its own: it joins the caller's.
    fresh->edit->getUndoManager().clearUndoHistory();
    // beginEdit opens the step named "Karaoke". If addTrack began one itself, a second name would
    // show up in the list below.
    ASSERT_TRUE (fresh->beginEdit ("Karaoke"));
    fresh->addTrack ("Your vocal", false);
    EXPECT_EQ (undoNames (*fresh), juce::StringArray ("Karaoke"));
    // trackCount leaves the buses out: One, Two and Your vocal make 3.
    EXPECT_EQ (fresh->trackCount(), 3);
}

TEST_F (ArrangementTest, ImportsCopyUnderFreeNamesAndLeaveNothingBehindOnFailure)
{
    // Same file name as the fixture's recording but from another folder, so the copy into the
    // audio folder collides with "take.wav" and has to become "take2.wav". The clip is named after
    // the copy.
    const auto other = writeWav (temp.getChildFile ("elsewhere/take.wav"), 1.0);
    auto* second = s->importAudio (0, other, 8.0);
    ASSERT_NE (second, nullptr);

    EXPECT_TRUE (audioFolder().getChildFile ("take.wav").existsAsFile());
    EXPECT_TRUE (audioFolder().getChildFile ("take2.wav").existsAsFile());
    EXPECT_EQ (audio->getName(), "take");
    EXPECT_EQ (second->getName(), "take2");
    EXPECT_DOUBLE_EQ (second->getPosition().getStart(), 8.0);
    EXPECT_NEAR (second->getPosition().getLength(), 1.0, 1.0e-9);
    EXPECT_TRUE (other.existsAsFile());

    // A copy whose file went outside the program keeps its name: its clip must not play the next one.
    ASSERT_TRUE (audioFolder().getChildFile ("take2.wav").deleteFile());
    auto* third = s->importAudio (0, other, 12.0);
    ASSERT_NE (third, nullptr);
    // "take2" is free on disk again, yet the second clip still refers to it. Choosing a name by
    // looking at the folder alone would give "take2" here, and that clip would start playing the
    // third import's file.
    EXPECT_EQ (third->getName(), "take3");
    EXPECT_EQ (dynamic_cast<eng::AudioClipBase*> (second)->getCurrentSourceFile(), audioFolder().getChildFile ("take2.wav"));

    // A file whose name fills what a name may hold gives up its last letters for the number of its
    // second copy, and each copy's writer finds a temporary that fits.
    const auto chinese = juce::String::repeatedString (juce::CharPointer_UTF8 ("\xe6\xad\x8c"), 83);
    // 83 characters of three UTF-8 bytes make 249, and "ab.wav" adds 6, which gives 255 bytes, the
    // longest name allowed below. The second copy has no room for its number, so "ab" becomes "a2"
    // and the length stays at 255.
    const auto longOne = writeWav (temp.getChildFile ("outside").getChildFile (chinese + "ab.wav"), 0.5);
    ASSERT_TRUE (longOne.existsAsFile());

    for (const auto* expected : { "\xe6\xad\x8c" "ab.wav", "\xe6\xad\x8c" "a2.wav" })
    {
        auto* copy = s->importAudio (0, longOne, 16.0);
        ASSERT_NE (copy, nullptr) << s->lastFileError().describe();
        const auto file = dynamic_cast<eng::AudioClipBase*> (copy)->getCurrentSourceFile();
        EXPECT_TRUE (file.existsAsFile());
        // The expected ending includes the last three-byte character, which shows that shortening
        // took just the "b" and didn't cut into a multi-byte character.
        EXPECT_TRUE (file.getFileName().endsWith (juce::CharPointer_UTF8 (expected))) << file.getFileName();
        EXPECT_LE (file.getFileName().getNumBytesAsUTF8(), 255u);
    }

    // A file already anywhere inside "Audio" is used where it lies.
    const auto nested = writeWav (audioFolder().getChildFile ("Stems/bass.wav"), 1.0);
    // Counted through all subfolders, so that a stray copy is noticed wherever it might land. The
    // failed import further down is compared with the same number.
    const auto countBefore = audioFolder().findChildFiles (juce::File::findFiles, true).size();
    auto* inPlace = s->importAudio (0, nested, 0.0);
    ASSERT_NE (inPlace, nullptr);
    EXPECT_EQ (dynamic_cast<eng::AudioClipBase*> (inPlace)->getCurrentSourceFile(), nested);
    EXPECT_EQ (audioFolder().findChildFiles (juce::File::findFiles, true).size(), countBefore);

    // Something that is no audio: nothing on the track, no copy left, the given file kept.
    const auto text = temp.getChildFile ("outside/notes.wav");
    text.replaceWithText ("these are not samples");
    const auto clipsBefore = s->track (0)->getClips().size();
    EXPECT_EQ (s->importAudio (0, text, 0.0), nullptr);
    EXPECT_EQ (s->track (0)->getClips().size(), clipsBefore);
    // An unreadable file must leave neither a clip nor a copy: the folder holds as many files as
    // before the attempt.
    EXPECT_EQ (audioFolder().findChildFiles (juce::File::findFiles, true).size(), countBefore);
    EXPECT_TRUE (text.existsAsFile());
}

// A move to another track makes the clip anew there: the caller gets that clip, placed where asked,
// and nothing is written through the one that went.
TEST_F (ArrangementTest, AClipMovedToAnotherTrackIsHandedBackLiveAtItsNewStart)
{
    s->addTrack ("Harmony", false);
    s->edit->getUndoManager().clearUndoHistory();
    // Read before the move, because the old clip object must not be used once the move has
    // replaced it.
    const auto id = audio->itemID;
    const auto length = audio->getPosition().getLength();

    auto* moved = s->moveClip (*audio, 2.5, 2);
    ASSERT_NE (moved, nullptr);
    ASSERT_EQ (s->track (2)->getClips().size(), 1);
    EXPECT_EQ (moved, s->track (2)->getClips().getFirst().get());
    // The id survives although the object is new, so code that remembers a clip by its id still
    // finds it.
    EXPECT_EQ (moved->itemID, id);
    EXPECT_DOUBLE_EQ (moved->getPosition().getStart(), 2.5);
    EXPECT_NEAR (moved->getPosition().getLength(), length, 1.0e-9);
    EXPECT_TRUE (s->track (0)->getClips().isEmpty());
    EXPECT_EQ (undoNames (*s), juce::StringArray ("Move recording"));

    // Back again, and a nudge of the live clip on its own track.
    auto* back = s->moveClip (*moved, 0.0, 0);
    ASSERT_NE (back, nullptr);
    EXPECT_EQ (back, s->track (0)->getClips().getFirst().get());
    EXPECT_DOUBLE_EQ (back->getPosition().getStart(), 0.0);
    s->nudge (*back, 0.25);
    EXPECT_DOUBLE_EQ (back->getPosition().getStart(), 0.25);

    // Takes back the nudge, the move to track 0 and the move to track 2, in that order. The clip
    // is then looked up on its track, since none of the earlier pointers can be relied on after
    // the undos.
    s->undo();
    s->undo();
    s->undo();
    ASSERT_EQ (s->track (0)->getClips().size(), 1);
    EXPECT_DOUBLE_EQ (s->track (0)->getClips().getFirst()->getPosition().getStart(), 1.0);
}

TEST_F (ArrangementTest, MovesTrimsAndSplitsStayInsideTheirLimits)
{
    // A negative start is clamped to 0 and counts as success. The move stays on the same track, so
    // the clip object is kept and the audio pointer remains good for the rest of the test.
    EXPECT_TRUE (s->moveClip (*audio, -3.0, 0));
    EXPECT_DOUBLE_EQ (audio->getPosition().getStart(), 0.0);
    EXPECT_NEAR (audio->getPosition().getLength(), 4.0, 1.0e-9);

    EXPECT_TRUE (s->moveClip (*audio, 2.0, 0));

    // Start: never past the end less 0.01 s, never before the source's start.
    EXPECT_TRUE (s->trimStart (*audio, 10.0));
    // The clip now spans 2 s to 6 s, so the latest start is 6 - 0.01 = 5.99. The offset grows by
    // the distance the start moved, 3.99, which keeps the sound in its place on the timeline.
    EXPECT_NEAR (audio->getPosition().getStart(), 5.99, 1.0e-9);
    EXPECT_NEAR (audio->getPosition().getEnd(), 6.0, 1.0e-9);
    EXPECT_NEAR (audio->getPosition().getOffset(), 3.99, 1.0e-9);
    EXPECT_TRUE (s->trimStart (*audio, 0.5));
    // Asked for 0.5, but the source begins at 2.0, where the offset is back to 0, so the start
    // can't go earlier.
    EXPECT_NEAR (audio->getPosition().getStart(), 2.0, 1.0e-9);
    EXPECT_NEAR (audio->getPosition().getOffset(), 0.0, 1.0e-9);

    // End: never before start + 0.01 s, never past the source.
    EXPECT_TRUE (s->trimEnd (*audio, 1.0));
    // The earliest end is 2.0 + 0.01. The next call asks for 100 and stops at 2.0 + 4.0, the end
    // of the source.
    EXPECT_NEAR (audio->getPosition().getEnd(), 2.01, 1.0e-9);
    EXPECT_TRUE (s->trimEnd (*audio, 100.0));
    EXPECT_NEAR (audio->getPosition().getEnd(), 6.0, 1.0e-9);

    // A clip whose file is missing keeps its end as the limit instead of shrinking to nothing.
    auto ghost = s->track (0)->insertWaveClip ("ghost", temp.getChildFile ("gone.wav"), { { 10.0, 13.0 }, 0.0 }, false);
    // There is no source length to measure against, so asking for 20 leaves the end at 13, while
    // shortening to 12 still works.
    EXPECT_TRUE (s->trimEnd (*ghost, 20.0));
    EXPECT_NEAR (ghost->getPosition().getEnd(), 13.0, 1.0e-9);
    EXPECT_TRUE (s->trimEnd (*ghost, 12.0));
    EXPECT_NEAR (ghost->getPosition().getEnd(), 12.0, 1.0e-9);

    // A drum clip in 4/4 reaches at most 64 bars (256 beats, 128 s at 120 bpm), its notes following.
    const auto notesOfOneBar = noteCount (*drum);
    EXPECT_TRUE (s->trimEnd (*drum, 1000.0));
    // 64 bars of 4 beats at 0.5 s a beat make 128 s. Notes are rendered again for the new length,
    // so there are 64 times as many as in one bar.
    EXPECT_NEAR (drum->getPosition().getEnd(), 128.0, 1.0e-9);
    EXPECT_EQ (noteCount (*drum), notesOfOneBar * 64);
    EXPECT_TRUE (s->trimEnd (*drum, 1.0));
    // One second is half of the 2 s bar, which holds half of the evenly spaced kicks.
    EXPECT_EQ (noteCount (*drum), notesOfOneBar / 2);

    // The left part keeps 2 s to 4 s. The right part starts 2 s into the source, hence its offset
    // of 2.
    auto* right = s->split (*audio, 4.0);
    ASSERT_NE (right, nullptr);
    EXPECT_NEAR (audio->getPosition().getEnd(), 4.0, 1.0e-9);
    EXPECT_NEAR (right->getPosition().getStart(), 4.0, 1.0e-9);
    EXPECT_NEAR (right->getPosition().getOffset(), 2.0, 1.0e-9);
    // The piece before the cut would last 0.005 s, less than the 0.01 s minimum.
    EXPECT_EQ (s->split (*audio, 2.005), nullptr);

    auto* copy = s->duplicate (*right);
    ASSERT_NE (copy, nullptr);
    // The duplicate starts where its original ends, 4 + 2 = 6, and gets an id of its own.
    EXPECT_NEAR (copy->getPosition().getStart(), 6.0, 1.0e-9);
    EXPECT_NEAR (copy->getPosition().getLength(), 2.0, 1.0e-9);
    EXPECT_NE (copy->itemID, right->itemID);

    // Gain is clamped to the range -48 to 12 dB, and a clamped value still counts as success.
    EXPECT_TRUE (s->setClipGain (*audio, 20.0f));
    EXPECT_FLOAT_EQ (dynamic_cast<eng::AudioClipBase*> (audio)->getGainDB(), 12.0f);
    EXPECT_TRUE (s->setClipGain (*audio, -90.0f));
    EXPECT_FLOAT_EQ (dynamic_cast<eng::AudioClipBase*> (audio)->getGainDB(), -48.0f);

    // The end stops at the source's 6 s. It runs over the right-hand piece at 4 s to 6 s: a
    // neighbouring clip is no limit to a trim.
    s->trimEnd (*audio, 10.0);     // 4 s long again
    auto* faded = dynamic_cast<eng::AudioClipBase*> (audio);
    EXPECT_TRUE (s->setFades (*audio, 10.0, 10.0));
    // Two fades of 10 s don't fit into 4 s, so they share the clip at 2 s apiece and meet without
    // overlapping. A negative fade counts as 0.
    EXPECT_DOUBLE_EQ (faded->getFadeIn(), 2.0);
    EXPECT_DOUBLE_EQ (faded->getFadeOut(), 2.0);
    EXPECT_TRUE (s->setFades (*audio, -1.0, 0.25));
    EXPECT_DOUBLE_EQ (faded->getFadeIn(), 0.0);
    EXPECT_DOUBLE_EQ (faded->getFadeOut(), 0.25);
}

TEST_F (ArrangementTest, TempoSignatureMarkersAndGrid)
{
    auto& tempo = s->edit->getTempoSequence();

    // Pairs of requested and stored tempo. Values outside 30 to 300 bpm are pulled to the nearer
    // bound and still accepted.
    const std::pair<double, double> tempos[] = { { 20.0, 30.0 }, { 500.0, 300.0 }, { 97.0, 97.0 } };

    for (const auto& [asked, stored] : tempos)
    {
        EXPECT_TRUE (s->setTempo (asked));
        EXPECT_DOUBLE_EQ (tempo.getTempo (0)->getBpm(), stored);
    }

    EXPECT_TRUE (s->setTimeSignature (7, 8));
    EXPECT_EQ (tempo.getTimeSig (0)->getStringTimeSig(), "7/8");

    EXPECT_TRUE (s->addMarker (10.0, "Outro"));
    EXPECT_TRUE (s->addMarker (2.0, "Intro"));
    // The list is in order of time, not of adding: Intro at 2, Verse at 3, Outro at 10. The
    // indices taken by renameMarker and deleteMarker refer to this order, so an index may name
    // another marker after one is added or deleted.
    auto list = s->markers();
    ASSERT_EQ (list.size(), 3);
    EXPECT_EQ (list[0].name, "Intro");
    EXPECT_DOUBLE_EQ (list[0].time, 2.0);
    EXPECT_EQ (list[2].name, "Outro");

    EXPECT_TRUE (s->renameMarker (0, "Start"));
    EXPECT_TRUE (s->deleteMarker (2));
    list = s->markers();
    ASSERT_EQ (list.size(), 2);
    EXPECT_EQ (list[0].name, "Start");
    EXPECT_DOUBLE_EQ (list[0].time, 2.0);
    EXPECT_EQ (list[1].name, "Verse");

    // Snapping follows the song's grid, tempo and signature.
    s->setTempo (120.0);
    // At 120 bpm a 3/4 bar lasts 3 * 0.5 = 1.5 s. Bars lie at 0, 1.5 and 3, so 2.0 snaps back to
    // 1.5, and a time before the song snaps to 0.
    s->setTimeSignature (3, 4);
    s->snapMode = GridMode::off;
    EXPECT_DOUBLE_EQ (s->snap (1.234), 1.234);
    EXPECT_DOUBLE_EQ (s->nudgeStep (false), 0.01);
    s->snapMode = GridMode::bar;
    EXPECT_DOUBLE_EQ (s->snap (2.0), 1.5);
    EXPECT_DOUBLE_EQ (s->snap (-4.0), 0.0);
    EXPECT_DOUBLE_EQ (s->nudgeStep (false), 1.5);
    // The fine step stays at a millisecond, whatever grid is chosen.
    EXPECT_DOUBLE_EQ (s->nudgeStep (true), 0.001);
}

TEST_F (ArrangementTest, ATempoChangeKeepsAudioAndMarkersInSecondsAndDrumsInBeats)
{
    // A second drum clip, start-trimmed so its content starts before it.
    auto* trimmed = addDrumClip (*s, 4.0, 8.0);
    // At 120 bpm the clip ran from beat 8 to 16. Trimming to 5 s puts its start at beat 10 while
    // its content still begins at beat 8, which gives the content offset of 2 beats asserted
    // below.
    ASSERT_TRUE (s->trimStart (*trimmed, 5.0));
    // A clip on a bus isn't on one of the song's own tracks, so a tempo change that went through
    // those alone would miss it.
    auto* busClip = s->returnBusTrack (0)->insertWaveClip ("bus", outside, { { 1.5, 2.5 }, 0.25 }, false).get();

    struct DrumBeats { double start, end, contentOffset; juce::String notes; };
    auto& tempo = s->edit->getTempoSequence();
    // Converts through the current tempo, so it has to be called again after a change. The notes
    // are compared as XML text, which would reveal any rewriting of the sequence.
    auto beatsOf = [&] (eng::Clip& c)
    {
        const auto pos = c.getPosition();
        return DrumBeats { tempo.toBeats (pos.getStart()), tempo.toBeats (pos.getEnd()), c.getContentBeatAtTime (pos.getStart()),
                           c.state.getChildWithName (eng::IDs::SEQUENCE).toXmlString() };
    };

    const auto audioPos = audio->getPosition();
    const auto busPos = busClip->getPosition();
    const auto drumBefore = beatsOf (*drum);
    const auto trimmedBefore = beatsOf (*trimmed);
    ASSERT_NEAR (trimmedBefore.contentOffset, 2.0, 1.0e-9);

    // The second change starts from the result of the first, yet both are compared with the
    // positions at 120 bpm, so an error that built up from change to change would show.
    for (auto bpm : { 60.0, 180.0 })
    {
        ASSERT_TRUE (s->setTempo (bpm));

        // Compared exactly, unlike the drum beats: a detour through beats and back could alter the
        // last digits.
        EXPECT_EQ (audio->getPosition().time, audioPos.time) << bpm;
        EXPECT_EQ (audio->getPosition().getOffset(), audioPos.getOffset()) << bpm;
        EXPECT_EQ (busClip->getPosition().time, busPos.time) << bpm;
        EXPECT_EQ (busClip->getPosition().getOffset(), busPos.getOffset()) << bpm;
        EXPECT_DOUBLE_EQ (s->markers()[0].time, 3.0) << bpm;

        for (auto [clip, before] : { std::pair { drum, drumBefore }, std::pair { trimmed, trimmedBefore } })
        {
            const auto after = beatsOf (*clip);
            EXPECT_NEAR (after.start, before.start, 1.0e-9) << bpm;
            EXPECT_NEAR (after.end, before.end, 1.0e-9) << bpm;
            EXPECT_NEAR (after.contentOffset, before.contentOffset, 1.0e-9) << bpm;
            EXPECT_EQ (after.notes, before.notes) << bpm;     // notes are in beats: none rendered again
        }
    }

    // Beat 10 at 60 / 180 s a beat is 3.333 s, where it was 5 s at 120 bpm. The drum clip's time
    // in seconds does move.
    EXPECT_NEAR (trimmed->getPosition().getStart(), 10.0 / 3.0, 1.0e-9);    // beat 10 at 180 bpm
}

TEST_F (ArrangementTest, ADrumClipTrimmedInAGestureIsRenderedOnceAtItsEnd)
{
    // Counts notes being added to the sequence. Removals aren't counted, so a second rendering
    // would raise the number even if the final notes were the same.
    struct NoteAdds : juce::ValueTree::Listener
    {
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override     { ++count; }
        int count = 0;
    } adds;

    auto sequence = drum->state.getChildWithName (eng::IDs::SEQUENCE);
    // JUCE ties a listener to this particular ValueTree object, not to the data it shares with
    // others, so the local variable has to stay in use until removeListener.
    sequence.addListener (&adds);
    const auto notesOfOneBar = noteCount (*drum);

    s->beginGesture ("Drag edge");
    EXPECT_TRUE (s->trimEnd (*drum, 3.0));
    EXPECT_TRUE (s->trimEnd (*drum, 5.0));
    EXPECT_TRUE (s->trimEnd (*drum, 4.0));
    // Inside a gesture a trim changes the clip's length but leaves its notes alone until
    // endGesture.
    EXPECT_EQ (adds.count, 0);

    s->endGesture();
    // The last trim, to 4 s, counts: two bars of notes, added once. Rendering at every trim would
    // also have added those for 3 s and 5 s.
    EXPECT_EQ (adds.count, notesOfOneBar * 2);
    EXPECT_EQ (noteCount (*drum), notesOfOneBar * 2);
    // The three trims join the gesture's step and don't appear under "Trim recording".
    EXPECT_EQ (undoNames (*s), juce::StringArray ("Drag edge"));

    // A clip deleted inside the gesture is not rendered.
    adds.count = 0;
    s->beginGesture ("Drag edge");
    s->trimEnd (*drum, 6.0);
    // The trim above has left a rendering due at the gesture's end. endGesture must drop it, since
    // the clip is no longer in the song.
    s->deleteClip (drum);
    s->endGesture();
    EXPECT_EQ (adds.count, 0);
    sequence.removeListener (&adds);
}

TEST_F (ArrangementTest, OnlyAMidiClipWithAReadablePatternIsADrumClip)
{
    EXPECT_TRUE (Session::drumPatternOf (*drum).has_value());
    EXPECT_FALSE (Session::drumPatternOf (*audio).has_value());

    // A pattern text that no longer reads makes an ordinary MIDI clip: it moves like one.
    drum->state.setProperty (keys::drumPattern, "not a pattern", nullptr);
    // isDrumPatternClip still says yes to text that can't be read, whereas drumPatternOf has to
    // parse it. Code that needs a usable pattern must ask the latter.
    EXPECT_TRUE (isDrumPatternClip (*drum));
    EXPECT_FALSE (Session::drumPatternOf (*drum).has_value());
    // The reverse of a real drum clip: it is now refused on the drum track, where it already lies,
    // and accepted on the vocal track. That last move replaces the clip, so the drum pointer isn't
    // used afterwards.
    EXPECT_FALSE (s->moveClip (*drum, 0.0, 1));
    EXPECT_TRUE (s->moveClip (*drum, 0.0, 0));

    // Audio with a stray pattern property is no drum clip either.
    audio->state.setProperty (keys::drumPattern, DrumPattern().toText(), nullptr);
    EXPECT_FALSE (Session::drumPatternOf (*audio).has_value());
}

TEST_F (ArrangementTest, DeletingATrackTakesItOutOfItsInputWithinTheSameStep)
{
    auto* input = s->edit->getEditInputDevices().getInputInstances().getFirst();
    ASSERT_NE (input, nullptr);
    const auto id = s->track (0)->itemID;
    // Target and arming are set up without a step of the user's, and the history is then cleared,
    // so that the deletion is the single thing to undo.
    input->setTarget (id, true, nullptr);
    input->setRecordingEnabled (id, true);
    s->edit->getUndoManager().clearUndoHistory();

    s->deleteTrack (0);
    EXPECT_EQ (s->trackCount(), 1);
    // An input still aimed at the deleted id would be pointing at a track that no longer exists.
    EXPECT_FALSE (input->getTargets().contains (id));
    EXPECT_EQ (undoNames (*s), juce::StringArray ("Delete track"));

    // Undo has to restore more than the track: the id is the same as before, and the input targets
    // it and is armed again.
    s->undo();
    EXPECT_EQ (s->track (0)->itemID, id);
    EXPECT_TRUE (input->getTargets().contains (id));
    EXPECT_TRUE (input->isRecordingEnabled (id));
}
