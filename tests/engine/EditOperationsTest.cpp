/*
 * Edits tracks, clips, markers and tempo in a small song and checks positions, offsets, IDs and
 * note counts, along with what undo and redo restore. Each test builds its own edit, and several
 * fill it through arrange(), which clears the undo history so that a test's undo cannot reach the
 * setup. The edit's state tree is the shared truth: changes go into it through model objects or
 * directly, and tests compare the tree, the objects or both. Where undo matters, a named
 * transaction is opened before the change, so that one undo covers exactly that change.
 */
#include "tests/engine/EngineTestFixture.h"

#include "engine/model/MarkerManager.h"
#include "engine/model/MarkerTrack.h"
#include "engine/model/TempoSequence.h"

namespace qm::eng::test
{

namespace
{
    struct Arrangement
    {
        AudioTrack::Ptr vocal, drums;
        WaveAudioClip::Ptr wave;
        MidiClip::Ptr midi;
    };

    // Builds the shared song: a vocal track with a wave clip, a drums track placed after it with a
    // MIDI clip, and a marker at 2 s. The caller supplies the wav and sets any special tempo
    // beforehand.
    Arrangement arrange (Edit& edit, const juce::File& wav)
    {
        Arrangement a;
        a.vocal = edit.insertNewAudioTrack ({ nullptr, nullptr });
        a.drums = edit.insertNewAudioTrack ({ nullptr, a.vocal.get() });
        // The clip plays from 1.0 to 3.0 s with offset 0.5, so the sound heard at 1.0 s comes from
        // 0.5 s into the file.
        a.wave = a.vocal->insertWaveClip ("Take", wav, { { 1.0, 3.0 }, 0.5 }, false);
        a.midi = a.drums->insertMIDIClip ("Beat", { 0.0, 4.0 });

        // Eight notes start on beats 0 to 7 and alternate between pitches 36 and 37. Their number
        // is fixed whatever the tempo, so at a slow tempo some start beyond the clip's end.
        for (int beat = 0; beat < 8; ++beat)
            a.midi->getSequence().addNote (36 + beat % 2, beat, 0.25, 100, 0, &edit.getUndoManager());

        edit.getMarkerManager().createMarker (1, 2.0, 0.5);
        // Without this, an undo in a test could go on to take away the tracks and clips
        // themselves.
        edit.getUndoManager().clearUndoHistory();
        return a;
    }
}

// Runs a chain of edits on one song and proves that each can be undone to the exact state before
// it and redone to the exact state after it.
TEST_F (EngineTest, EveryOperationUndoesAndRedoesExactly)
{
    auto edit = makeEdit();
    auto a = arrange (*edit, writeRampWav (temp.getChildFile ("Song/Audio/take.wav"), 5.0));

    struct Operation { const char* name; std::function<bool (Edit&)> run; };
    // The order matters, because each entry works on what the earlier ones left: the duplicate,
    // for example, needs a clip on the second track, and the deletion comes last. Clips and tracks
    // are mostly looked up by index when the entry runs, so they are taken from the edit as it is
    // after the previous undo and redo.
    const Operation operations[] = {
        { "split", [&] (Edit& e) { return getAudioTracks (e)[0]->splitClip (*getAudioTracks (e)[0]->getClips()[0], 2.0) != nullptr; } },
        { "trim start", [&] (Edit& e) { getAudioTracks (e)[0]->getClips()[0]->setStart (1.5, false, false); return true; } },
        { "move to other track", [&] (Edit& e) { return getAudioTracks (e)[0]->getClips()[0]->moveTo (*getAudioTracks (e)[1]); } },
        { "duplicate", [&] (Edit& e) { return duplicateClip (*getAudioTracks (e)[1]->getClips()[0]) != nullptr; } },
        { "tempo", [] (Edit& e) { e.getTempoSequence().getTempo (0)->setBpm (140.0); return true; } },
        { "time signature", [] (Edit& e) { e.getTempoSequence().getTimeSig (0)->setStringTimeSig ("7/8"); return true; } },
        { "marker add", [] (Edit& e) { auto& m = e.getMarkerManager(); return m.createMarker (m.getNextUniqueID(), 4.0, 0.5) != nullptr; } },
        { "marker rename", [] (Edit& e) { e.getMarkerManager().getMarkers()[0]->setName ("Verse"); return true; } },
        { "marker delete", [] (Edit& e) { e.getMarkerManager().getMarkers()[0]->removeFromParent(); return true; } },
        { "insert track first", [] (Edit& e) { return e.insertNewAudioTrack ({ nullptr, nullptr }) != nullptr; } },
        { "insert track after", [&] (Edit& e) { return e.insertNewAudioTrack ({ nullptr, a.vocal.get() }) != nullptr; } },
        { "delete track", [&] (Edit& e) { e.deleteTrack (getAudioTracks (e)[1]); return true; } },
    };

    for (const auto& op : operations)
    {
        SCOPED_TRACE (op.name);
        // createCopy() is a deep copy, so the later edits to the live tree leave this snapshot as
        // it was.
        auto before = edit->state.createCopy();
        // Starts a fresh undo step. Otherwise the operation would join the previous one and a
        // single undo would revert both.
        edit->getUndoManager().beginNewTransaction (op.name);
        ASSERT_TRUE (op.run (*edit));
        auto after = edit->state.createCopy();
        // An operation that changed nothing would pass the undo and redo comparisons below without
        // proving anything, so it has to differ first.
        ASSERT_FALSE (after.isEquivalentTo (before));
        expectObjectsMatchTree (*edit);

        ASSERT_TRUE (edit->getUndoManager().undo());
        EXPECT_TRUE (edit->state.isEquivalentTo (before));
        expectObjectsMatchTree (*edit);

        // Ending on the redo leaves the operation in place, which is the starting point the next
        // entry relies on.
        ASSERT_TRUE (edit->getUndoManager().redo());
        EXPECT_TRUE (edit->state.isEquivalentTo (after));
        expectObjectsMatchTree (*edit);
    }
}

// The marker track does not exist until a marker needs it, so creating the first marker makes two
// changes that must share one undo step.
TEST_F (EngineTest, TheFirstMarkerMakesTheMarkerTrackInTheSameStep)
{
    auto edit = makeEdit();
    edit->insertNewAudioTrack ({ nullptr, nullptr });
    edit->getUndoManager().beginNewTransaction ("Add marker");
    auto& markers = edit->getMarkerManager();
    // With no markers the next free ID is 1. Asking for it does not use it up; the number moves to
    // 2 after a marker has taken 1.
    EXPECT_EQ (markers.getNextUniqueID(), 1);

    auto marker = markers.createMarker (markers.getNextUniqueID(), 3.0, 0.5);
    ASSERT_NE (marker, nullptr);
    EXPECT_EQ (marker->getMarkerID(), 1);
    EXPECT_EQ (markers.getNextUniqueID(), 2);
    // The marker track goes to the front, although the audio track was there before it.
    EXPECT_EQ (edit->getTracks().getFirst().get(), edit->getMarkerTrack());
    EXPECT_DOUBLE_EQ (edit->getLength(), 0.0) << "markers do not make the song longer";

    // One undo takes away both the marker and its track, since both were made within the
    // transaction opened above. The audio track was inserted before that transaction.
    edit->getUndoManager().undo();
    EXPECT_EQ (edit->getMarkerTrack(), nullptr);
    EXPECT_TRUE (markers.getMarkers().isEmpty());
}

// Checks that splitting changes which clip plays a moment but not what is heard at it, for wave
// clips in seconds and for MIDI clips in beats.
TEST_F (EngineTest, SplitsKeepContentInPlace)
{
    auto edit = makeEdit();
    edit->getTempoSequence().getTempo (0)->setBpm (90.0);
    auto a = arrange (*edit, writeRampWav (temp.getChildFile ("Song/Audio/take.wav"), 5.0));

    // The right half starts 1.25 s after the original start (2.25 - 1.0), so its offset grows by
    // the same amount, from 0.5 to 1.75. The left half keeps its start and offset and loses its
    // end.
    auto right = a.vocal->splitClip (*a.wave, 2.25);
    ASSERT_NE (right, nullptr);
    EXPECT_EQ (a.wave->getPosition().time, TimeRange (1.0, 2.25));
    EXPECT_DOUBLE_EQ (a.wave->getPosition().getOffset(), 0.5);
    EXPECT_EQ (right->getPosition().time, TimeRange (2.25, 3.0));
    EXPECT_DOUBLE_EQ (right->getPosition().getOffset(), 0.5 + 1.25);
    EXPECT_EQ (right->getName(), "Take");
    // The right half needs an ID of its own, because clips are looked up by ID.
    EXPECT_NE (right->itemID, a.wave->itemID);

    // MIDI: the content beat of any time is the same in the original and in both halves.
    a.midi->setStart (0.5, false, false);
    // Of these times, 0.75 and 1.0 lie before the split at 1.7 and are checked on the left half;
    // 2.0 and 3.5 lie after it and are checked on the right half. The beats are recorded before
    // the split because it changes the original clip.
    std::vector<double> beatsBefore;
    for (double t : { 0.75, 1.0, 2.0, 3.5 })
        beatsBefore.push_back (a.midi->getContentBeatAtTime (t));

    auto midiRight = a.drums->splitClip (*a.midi, 1.7);
    ASSERT_NE (midiRight, nullptr);
    EXPECT_DOUBLE_EQ (a.midi->getContentBeatAtTime (0.75), beatsBefore[0]);
    EXPECT_DOUBLE_EQ (a.midi->getContentBeatAtTime (1.0), beatsBefore[1]);
    // The right half's offset has been recalculated from the split time, so a tiny rounding
    // difference is allowed here.
    EXPECT_NEAR (midiRight->getContentBeatAtTime (2.0), beatsBefore[2], 1e-12);
    EXPECT_NEAR (midiRight->getContentBeatAtTime (3.5), beatsBefore[3], 1e-12);
    // At 90 bpm a second is 1.5 beats, so 1.7 s is beat 2.55. The notes on beats 0, 1 and 2 start
    // before the split and still belong to the right half's sequence.
    EXPECT_EQ (dynamic_cast<MidiClip&> (*midiRight).getSequence().getNotes().size(), 8) << "notes are copied";

    // 1.0 is exactly the clip's start. An edge does not count as inside, as splitting there would
    // leave an empty half.
    EXPECT_EQ (a.vocal->splitClip (*a.wave, 1.0), nullptr) << "not inside the clip";
    // 0.6 is inside the MIDI clip, which now runs from 0.5 to 1.7, so the refusal can only come
    // from the clip being on another track.
    EXPECT_EQ (a.vocal->splitClip (*a.midi, 0.6), nullptr) << "not on this track";
}

TEST_F (EngineTest, TrimMoveAndMaximumLength)
{
    auto edit = makeEdit();
    auto a = arrange (*edit, writeRampWav (temp.getChildFile ("Song/Audio/take.wav"), 5.0));

    // With the last flag false the end stays put: moving the start from 1.0 to 1.5 shortens the
    // clip to 1.5 s and raises the offset from 0.5 to 1.0, so the sound stays in place.
    a.wave->setStart (1.5, false, false);
    EXPECT_EQ (a.wave->getPosition().time, TimeRange (1.5, 3.0));
    EXPECT_DOUBLE_EQ (a.wave->getPosition().getOffset(), 1.0);

    // With the last flag true the whole clip moves: its length of 1.5 s and its offset of 1.0 are
    // unchanged, and the end goes to 5.5.
    a.wave->setStart (4.0, false, true);
    EXPECT_EQ (a.wave->getPosition().time, TimeRange (4.0, 5.5));
    EXPECT_DOUBLE_EQ (a.wave->getPosition().getOffset(), 1.0);

    // The maximum is the full 5 s of the source file; the offset of 1.0 is not subtracted.
    EXPECT_NEAR (a.wave->getMaximumLength(), 5.0, 1e-9);
    // The song ends with its latest clip: the wave clip at 5.5, past the MIDI clip at 4.0.
    EXPECT_DOUBLE_EQ (edit->getLength(), 5.5);

    a.wave->setEnd (4.5, false);
    EXPECT_DOUBLE_EQ (a.wave->getPosition().getEnd(), 4.5);
}

TEST_F (EngineTest, OverlappingClipsAreKeptUnlessAskedToClear)
{
    auto edit = makeEdit();
    auto wav = writeRampWav (temp.getChildFile ("Song/Audio/take.wav"), 5.0);
    auto track = edit->insertNewAudioTrack ({ nullptr, nullptr });
    auto first = track->insertWaveClip ("a", wav, { { 0.0, 4.0 }, 0.0 }, false);
    track->insertWaveClip ("b", wav, { { 1.0, 2.0 }, 0.0 }, false);
    EXPECT_EQ (track->getClips().size(), 2);

    // Clearing 1.5 to 2.5 cuts a hole in "a", leaving 0 to 1.5 and 2.5 to 4, and trims "b" from 1
    // to 2 down to 1 to 1.5. Two pieces of "a", one of "b" and the new clip make four.
    track->insertWaveClip ("c", wav, { { 1.5, 2.5 }, 0.0 }, true);
    ASSERT_EQ (track->getClips().size(), 4);

    // The remaining pieces may touch 1.5 or 2.5, as ranges that merely meet do not overlap.
    for (auto* c : track->getClips())
        if (c->getName() != "c")
            EXPECT_FALSE (c->getPosition().time.overlaps ({ 1.5, 2.5 })) << c->getName();
}

TEST_F (EngineTest, LimitsRefuseTheTrackAndClipBeyondThem)
{
    auto edit = makeEdit();

    // The edit accepts 400 audio tracks and refuses the next by returning null.
    for (int i = 0; i < 400; ++i)
        ASSERT_NE (edit->insertNewAudioTrack ({ nullptr, nullptr }, false), nullptr);

    EXPECT_EQ (edit->insertNewAudioTrack ({ nullptr, nullptr }), nullptr);

    auto wav = writeRampWav (temp.getChildFile ("Song/Audio/take.wav"), 0.1);
    auto* track = getAudioTracks (*edit)[0];

    // The clips lie end to end from 0 to 150 s and fill the track to its limit of 1500.
    for (int i = 0; i < 1500; ++i)
        ASSERT_NE (track->insertWaveClip ("c", wav, { TimeRange::withLength (i * 0.1, 0.1), 0.0 }, false), nullptr);

    auto* first = track->getClips()[0].get();
    // The range at 200 s is free, so it is the number of clips that refuses these. Split and
    // duplicate also add a clip, and must respect the same limit.
    EXPECT_EQ (track->insertWaveClip ("c", wav, { { 200.0, 200.1 }, 0.0 }, false), nullptr);
    EXPECT_EQ (track->insertMIDIClip ("m", { 200.0, 201.0 }), nullptr);
    EXPECT_EQ (track->splitClip (*first, 0.05), nullptr);
    EXPECT_EQ (duplicateClip (*first), nullptr);

    auto* other = getAudioTracks (*edit)[1];
    auto* movable = other->insertWaveClip ("m", wav, { { 0.0, 0.1 }, 0.0 }, false).get();
    // A refused move must leave the clip on its old track rather than drop it between the two.
    EXPECT_FALSE (movable->moveTo (*track));
    EXPECT_EQ (movable->getClipTrack(), other);
}

TEST_F (EngineTest, TheEnginesOwnLimitsApplyWithItsDefaultBehaviour)
{
    // Declared before the edit, so that it is destroyed after it; the edit uses this engine until
    // its end.
    auto defaultEngine = makeEngine (std::make_unique<EngineBehaviour>());
    auto edit = makeEdit (*defaultEngine, {}, temp.getChildFile ("Song/Song.quillmereedit"));
    auto track = edit->insertNewAudioTrack ({ nullptr, nullptr });
    EXPECT_EQ (track->pluginList.getMaximumSize(), 16);
    EXPECT_EQ (edit->getMasterPluginList().getMaximumSize(), 4);

    auto clip = track->insertMIDIClip ("m", { 0.0, 1.0 });
    auto wave = track->insertWaveClip ("w", {}, { { 0.0, 1.0 }, 0.0 }, false);
    EXPECT_EQ (wave->getPluginList()->getMaximumSize(), 5);
    EXPECT_EQ (clip->getPluginList(), nullptr) << "MIDI clips carry no chain";
}

TEST_F (EngineTest, RemappedCopiesGetUniqueIDsAndClipsAreFoundByID)
{
    auto edit = makeEdit();
    auto a = arrange (*edit, writeRampWav (temp.getChildFile ("Song/Audio/take.wav"), 5.0));
    // Puts an object with an ID inside the clip, so that the remapping has to reach below the
    // track and its clips.
    a.wave->pluginList.insertPlugin (edit->getPluginCache().createNewPlugin ("test.gain", {}), 0);

    auto copy = a.vocal->state.createCopy();
    // The copy still carries the original's IDs. They have to be replaced before it joins the
    // edit, or two objects would answer to the same ID.
    EditItemID::remapIDs (copy, *edit);
    edit->state.appendChild (copy, &edit->getUndoManager());

    std::set<juce::uint64> ids;
    int count = 0;
    // A std::function held by reference lets the lambda call itself and so walk the whole tree.
    std::function<void (const juce::ValueTree&)> collect = [&] (const juce::ValueTree& v)
    {
        if (v.hasProperty (IDs::id))
        {
            ids.insert (EditItemID::fromProperty (v, IDs::id).getRawID());
            ++count;
        }

        for (const auto& c : v)
            collect (c);
    };
    collect (edit->state);
    // A set drops repeats, so a single shared ID would make it smaller than the count.
    EXPECT_EQ ((int) ids.size(), count);

    std::vector<EditItemID> clipIDs;

    // The cast result is used directly, so each track in the list, the marker track included, has
    // to be a ClipTrack.
    for (auto* t : edit->getTracks())
        for (auto* c : dynamic_cast<ClipTrack*> (t)->getClips())
        {
            EXPECT_EQ (findClipForID (*edit, c->itemID), c);
            clipIDs.push_back (c->itemID);
        }

    // These are the wave clip, its copy, the MIDI clip and the marker.
    EXPECT_EQ (clipIDs.size(), 4u);
    auto waveID = a.wave->itemID;
    a.wave->removeFromParent();
    EXPECT_EQ (findClipForID (*edit, waveID), nullptr);
    EXPECT_EQ (findClipForID (*edit, {}), nullptr);
}

TEST_F (EngineTest, TempoConvertsBeatsWhateverTheDenominator)
{
    auto edit = makeEdit();
    auto& tempo = edit->getTempoSequence();
    tempo.getTempo (0)->setBpm (120.0);
    // A beat keeps its length under 6/8: at 120 bpm it lasts 0.5 s, so 8 beats take 4 s and 2 s
    // hold 4 beats.
    tempo.getTimeSig (0)->setStringTimeSig ("6/8");

    EXPECT_DOUBLE_EQ (tempo.toTime (8.0), 4.0);
    EXPECT_DOUBLE_EQ (tempo.toBeats (2.0), 4.0);
    EXPECT_EQ (tempo.getTimeSigAt (10.0).numerator.get(), 6);
    EXPECT_EQ (tempo.getTimeSigAt (10.0).denominator.get(), 8);
    EXPECT_EQ (tempo.getTempo (1), nullptr);

    // Text that is incomplete, not numeric, zero on either side, over 3 or in three parts is
    // ignored, and the signature set earlier stays.
    for (const char* bad : { "", "7", "x/4", "4/0", "4/3", "0/4", "7/8/2" })
    {
        tempo.getTimeSig (0)->setStringTimeSig (bad);
        EXPECT_EQ (tempo.getTimeSig (0)->getStringTimeSig(), "6/8") << bad;
    }

    // A one-bar pattern of four beats at 120 bpm lasts 2 s.
    auto track = edit->insertNewAudioTrack ({ nullptr, nullptr });
    auto clip = track->insertMIDIClip ("bar", { 0.0, tempo.toTime (4.0) });
    EXPECT_DOUBLE_EQ (clip->getPosition().getLength(), 2.0);
    EXPECT_DOUBLE_EQ (clip->getContentBeatAtTime (clip->getPosition().getEnd()), 4.0);
}

} // namespace qm::eng::test
