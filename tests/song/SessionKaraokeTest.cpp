/*
 * Tests the karaoke set-up, which turns a backing and a vocal stem into three tracks, and the step
 * that applies a voice match to the singer's track. The stems are generated tones outside the
 * song, so copying into its audio folder can be observed. Tests compare track names, files, undo
 * steps and saved state before and after a call, which shows both what changed and that a refused
 * call changed nothing. Several clear the undo history first, so the steps left belong to the call
 * under test.
 */
#include "tests/song/SessionTestKit.h"

#include "effects/Effect.h"
#include "engine/devices/DeviceManager.h"
#include "engine/devices/EditInputDevices.h"
#include "engine/model/WaveAudioClip.h"
#include "engine/playback/TransportControl.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "engine/render/Renderer.h"
#include "engine/testing/ManualDevicePump.h"
#include "prep/VoiceMatch.h"
#include "song/KaraokeTakes.h"

using namespace qm;

namespace
{
/** A fresh song and two generated stems outside it: a 220 Hz backing and a 700 Hz vocal. */
class KaraokeTest : public qm::test::SessionTest
{
protected:
    // Empty until SetUp opens it. Some tests reset it to close the song before switching to
    // another folder or audio device.
    std::unique_ptr<Session> s;
    juce::File backing, vocals;

    void SetUp() override
    {
        s = open();
        ASSERT_NE (s, nullptr);
        backing = writeTone (temp.getChildFile ("stems/backing.wav"), 220.0, 0.25f);
        vocals = writeTone (temp.getChildFile ("stems/vocals.wav"), 700.0, 0.3f);
    }

    static juce::File writeTone (const juce::File& file, double hz, float amplitude)
    {
        // The stems' folder does not exist at first, and writing the file needs it.
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (qm::test::writeWav (file, tone (hz, amplitude, 2.0), 48000.0));
        return file;
    }

    juce::StringArray trackNames() const
    {
        juce::StringArray names;

        for (auto* t : s->tracks())
            names.add (t->getName());

        return names;
    }

    juce::StringArray audioFiles() const
    {
        juce::StringArray names;

        // Paths are relative and the search goes into subfolders, so a copy left anywhere below
        // the folder changes the list. Sorting is needed because a directory may be listed in any
        // order.
        for (const auto& f : audioFolder().findChildFiles (juce::File::findFiles, true))
            names.add (f.getRelativePathFrom (audioFolder()));

        names.sort (false);
        return names;
    }

    juce::File sourceOf (int trackIndex) const
    {
        // Looks at the track's first clip only. A track without clips, or with another kind of
        // clip first, gives an empty File.
        auto* clip = dynamic_cast<eng::WaveAudioClip*> (s->track (trackIndex)->getClips().getFirst().get());
        return clip != nullptr ? clip->getCurrentSourceFile() : juce::File();
    }

    juce::StringArray idsOf (int trackIndex) const      { return effectIds (*s, { trackIndex, {} }); }

    juce::AudioDeviceManager& audioDevices()    { return engine->getDeviceManager().deviceManager; }
    // Called after preparation, so that undoNames and canUndo see only what the tested call adds.
    void clearUndo()                            { s->edit->getUndoManager().clearUndoHistory(); }
};

// The singer's effects in chain order; the comparison fails if the same effects come in another
// order.
const juce::StringArray karaokeVoice { "gate", "compressor", "deesser", "eq", "reverb", "delay" };
} // namespace

TEST_F (KaraokeTest, SetUpIsOneStepOfThreeTracksWithTheStemsCopiedAndTheSingerReady)
{
    ASSERT_NE (s->addTrack ("Guitar", true), nullptr);
    // An armed track on the first input and a running metronome give the set-up something to avoid
    // and something to switch off.
    s->setArmed (0, true);
    s->setMetronome (true);
    clearUndo();
    const auto inputs = s->inputNames();
    // With a single input the singer could not get one of its own beside the armed guitar.
    ASSERT_GE (inputs.size(), 2);
    ASSERT_EQ (s->inputName (0), inputs[0]);

    const auto singer = s->setUpKaraoke (backing, vocals, "My Song");
    // The return value is the index of the singer's track: guitar 0, backing 1, original vocal 2,
    // singer 3.
    ASSERT_EQ (singer, 3);
    EXPECT_EQ (trackNames(), juce::StringArray ({ "Guitar", "Backing - My Song", "Original vocal - My Song", "Your vocal" }));
    EXPECT_EQ (undoNames (*s), juce::StringArray ("Karaoke"));

    const auto backingCopy = audioFolder().getChildFile ("My Song (backing).wav");
    const auto vocalCopy = audioFolder().getChildFile ("My Song (vocals).wav");
    EXPECT_TRUE (backingCopy.hasIdenticalContentTo (backing));
    EXPECT_TRUE (vocalCopy.hasIdenticalContentTo (vocals));
    EXPECT_EQ (sourceOf (1), backingCopy);
    EXPECT_EQ (sourceOf (2), vocalCopy);
    EXPECT_EQ (s->track (1)->getClips().getFirst()->getPosition().getStart(), 0.0);

    EXPECT_FALSE (s->track (1)->isMuted());
    // The original vocal is there for reference but starts muted, so the backing plays without it.
    EXPECT_TRUE (s->track (2)->isMuted());
    EXPECT_EQ (idsOf (3), karaokeVoice);

    // The guitar keeps its input; the singer gets the next one, armed alone on it.
    EXPECT_EQ (s->inputName (3), inputs[1]);
    EXPECT_TRUE (s->isArmed (3));
    EXPECT_TRUE (s->isArmed (0));
    // One target means that the singer's input feeds this track and no other.
    EXPECT_EQ (s->inputInstance (3)->getTargets().size(), 1);
    EXPECT_FALSE (s->isMetronomeOn());
    // True on the default test device; the built-in speaker test below expects the opposite.
    EXPECT_TRUE (s->hearYourself);

    // Undo takes the three tracks away; the copies stay for the library.
    s->undo();
    EXPECT_EQ (trackNames(), juce::StringArray ("Guitar"));
    EXPECT_TRUE (backingCopy.existsAsFile());
    EXPECT_TRUE (vocalCopy.existsAsFile());
}

TEST_F (KaraokeTest, TheSingerGetsTheFirstInputNoArmedTrackUses)
{
    const auto inputs = s->inputNames();
    ASSERT_GE (inputs.size(), 2);
    // The input names are needed to build the table, but the song is not: each row opens a fresh
    // one.
    s.reset();

    // Tracks made before the set-up: { input index, armed }.
    struct Row { std::vector<std::pair<int, bool>> tracks; juce::String expected; };
    // The last row arms the second input before the first, so the choice cannot rest on track
    // order. With only two inputs none is left, and the expected name is empty.
    const Row rows[] = {
        { {}, inputs[0] },
        { { { 0, false } }, inputs[0] },              // assigned but not armed: still free
        { { { 0, true } }, inputs[1] },
        { { { 1, true }, { 0, true } }, inputs.size() > 2 ? inputs[2] : juce::String() },
    };

    int n = 0;

    for (const auto& row : rows)
    {
        song = makeSongFolder ("Row " + juce::String (++n));
        s = open();

        for (const auto& [input, armed] : row.tracks)
        {
            s->addTrack ("T", false);
            // The track just added is the last one, hence trackCount() - 1.
            s->setInput (s->trackCount() - 1, inputs[input]);
            s->setArmed (s->trackCount() - 1, armed);
        }

        const auto singer = s->setUpKaraoke (backing, vocals, "Song");
        ASSERT_GE (singer, 0) << n;
        EXPECT_EQ (s->inputName (singer), row.expected) << n;
        // A singer without a free input is left unarmed; the set-up itself still succeeds.
        EXPECT_EQ (s->isArmed (singer), row.expected.isNotEmpty()) << n;

        // The set-up must not disarm or arm tracks that were there before.
        for (int i = 0; i < (int) row.tracks.size(); ++i)
            EXPECT_EQ (s->isArmed (i), row.tracks[(size_t) i].second) << n;

        s.reset();
    }
}

TEST_F (KaraokeTest, NamesAreCleanedAndCutAndASecondSetUpNumbersItsCopies)
{
    const auto hundred = juce::String::repeatedString ("abcdefghij", 10);
    // The rows run one after another in the same song, so the last three build on each other. A
    // repeated name numbers the files, 2 and then 3, while the track names stay the same. 100
    // characters are cut to 80, and a name of nothing but white space becomes "Track".
    const struct { juce::String songName, trackName, backingFile; } rows[] = {
        { hundred, hundred.substring (0, 80), hundred.substring (0, 80) + " (backing).wav" },
        { " \t\r\n ", "Track", "Track (backing).wav" },
        { "AC/DC: Live", "AC-DC- Live", "AC-DC- Live (backing).wav" },
        { "AC/DC: Live", "AC-DC- Live", "AC-DC- Live 2 (backing).wav" },
        { "AC/DC: Live", "AC-DC- Live", "AC-DC- Live 3 (backing).wav" },
    };

    for (const auto& row : rows)
    {
        const auto singer = s->setUpKaraoke (backing, vocals, row.songName);
        // At least 2, because the backing and the original vocal are looked up at singer - 2 and
        // singer - 1.
        ASSERT_GE (singer, 2) << row.songName;
        EXPECT_EQ (s->track (singer - 2)->getName(), "Backing - " + row.trackName);
        EXPECT_EQ (s->track (singer - 1)->getName(), "Original vocal - " + row.trackName);
        EXPECT_EQ (sourceOf (singer - 2), audioFolder().getChildFile (row.backingFile));
        // Both stems carry the same number, so the two files of one set-up can be matched by name.
        EXPECT_EQ (sourceOf (singer - 1).getFileName(), row.backingFile.replace ("(backing)", "(vocals)"));
    }

    // Stems already in the song's "Audio" folder, at any depth, play where they are.
    const auto inside = audioFolder().getChildFile ("Stems/backing.wav");
    ASSERT_TRUE (inside.getParentDirectory().createDirectory() && backing.copyFileTo (inside));
    const auto filesBefore = audioFiles();
    // The second argument is the vocal copy made by the first row, which already lies in the audio
    // folder. Neither stem should be copied, so the file list must not grow.
    const auto singer = s->setUpKaraoke (inside, sourceOf (1), "Again");
    ASSERT_GE (singer, 0);
    EXPECT_EQ (sourceOf (singer - 2), inside);
    EXPECT_EQ (sourceOf (singer - 1), sourceOf (1));
    EXPECT_EQ (audioFiles(), filesBefore);
}

TEST_F (KaraokeTest, AFailedSetUpLeavesTheSongAndItsAudioFolderAsTheyWere)
{
    ASSERT_NE (s->addTrack ("Guitar", true), nullptr);
    ASSERT_TRUE (s->setTempo (100.0));      // one step to keep
    const auto notAudio = temp.getChildFile ("stems/notes.wav");
    // An audio file name with text inside: the file exists, so the failure comes from reading it
    // as audio.
    ASSERT_TRUE (notAudio.replaceWithText ("not audio"));
    const auto insideNotAudio = audioFolder().getChildFile ("kept.wav");
    ASSERT_TRUE (insideNotAudio.replaceWithText ("not audio either"));

    // The snapshots are taken after the broken files are in place, so those belong to the expected
    // state and any extra file is a leftover of a failed set-up.
    const auto before = stateXml (*s);
    const auto filesBefore = audioFiles();
    const auto stepsBefore = undoNames (*s);

    // Each row breaks one stem and keeps the other good. With a bad vocal the backing is fine, so
    // these rows show that no copy of it stays behind.
    const struct { const char* what; juce::File backingStem, vocalStem; } rows[] = {
        { "missing backing", temp.getChildFile ("stems/gone.wav"), vocals },
        { "missing vocal", backing, temp.getChildFile ("stems/gone.wav") },
        { "a folder", temp.getChildFile ("stems"), vocals },
        { "backing is no audio", notAudio, vocals },
        { "vocal is no audio", backing, notAudio },
        { "no audio inside Audio", backing, insideNotAudio },
    };

    for (const auto& row : rows)
    {
        EXPECT_EQ (s->setUpKaraoke (row.backingStem, row.vocalStem, "Song"), -1) << row.what;
        EXPECT_EQ (stateXml (*s), before) << row.what;
        EXPECT_EQ (audioFiles(), filesBefore) << row.what;
        EXPECT_EQ (undoNames (*s), stepsBefore) << row.what;
    }

    // Recording is a refusal of its own: both stems are good here, so only the running transport
    // can cause the -1.
    ASSERT_TRUE (s->edit->getTransport().record (false, true));
    EXPECT_EQ (s->setUpKaraoke (backing, vocals, "Song"), -1);
    EXPECT_EQ (audioFiles(), filesBefore);
    s->edit->getTransport().stop (true, false);
}

TEST_F (KaraokeTest, TheSingerIsNotMonitoredOnABuiltInSpeaker)
{
    // The session is closed before the audio device changes under it and opened again once the new
    // device is in place.
    s.reset();
    eng::ManualDeviceLayout speaker;
    speaker.name = "MacBook Pro Speakers";
    // An empty string is the success result; an error text would show up in the failure message.
    ASSERT_EQ (eng::manualDevice::open (audioDevices(), speaker), "");
    // Lets messages queued by the device change be handled before the song is opened again.
    qm::test::pumpMessageLoop (20);
    s = open();

    ASSERT_GE (s->setUpKaraoke (backing, vocals, "Song"), 0);
    // Hearing the microphone through a speaker beside it invites feedback, so monitoring stays
    // off; the set-up still succeeds.
    EXPECT_FALSE (s->hearYourself);
    EXPECT_FALSE (s->isMetronomeOn());
}

TEST_F (KaraokeTest, TheSetUpSongRendersAsTheBackingAlone)
{
    const auto singer = s->setUpKaraoke (backing, vocals, "Song");
    ASSERT_EQ (singer, 2);

    eng::Renderer::Parameters params (*s->edit);
    params.destFile = temp.getChildFile ("render.wav");
    params.time = { 0.0, 2.0 };
    // Without the master's plugins the output can be compared directly with the tone that was
    // written.
    params.useMasterPlugins = false;
    ASSERT_EQ (eng::Renderer::renderToFile ("Export", params), params.destFile);

    const auto rendered = qm::test::readAudio (params.destFile);
    const auto expected = tone (220.0, 0.25f, 2.0);
    ASSERT_EQ (rendered.getNumChannels(), 2);
    ASSERT_EQ (rendered.getNumSamples(), expected.getNumSamples());

    // The largest error over both channels is collected first, so a failure reports one number
    // instead of thousands of lines.
    float worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < rendered.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (rendered.getSample (ch, i) - expected.getSample (ch, i)));

    // The 700 Hz vocal has an amplitude of 0.3, so if its mute failed, or the singer's empty track
    // made any sound, the difference would be far above this limit.
    EXPECT_LT (worst, 1.0e-6f);
}

//==============================================================================
TEST_F (KaraokeTest, SoundLikeTheRecordUpdatesWhatIsThereAppendsWhatIsMissingAndUndoesInOneStep)
{
    ASSERT_NE (s->addTrack ("Your vocal", false), nullptr);
    // The equaliser comes before the compressor, an order unlike the match's. The existing chain
    // must keep it, and the reverb must land at the end.
    auto* eq = s->addEffect ({ 0, {} }, "eq", -1);
    auto* compressor = s->addEffect ({ 0, {} }, "compressor", -1);
    ASSERT_TRUE (eq != nullptr && compressor != nullptr);
    // The preset gives the compressor known values, threshold -28 and makeup 10, that later checks
    // look for.
    ASSERT_TRUE (s->applyPreset (compressor, "Karaoke Leveler"));
    s->track (0)->getVolumePlugin()->setVolumeDb (4.0f);
    clearUndo();
    // Taken after all preparation, as two undos must bring back exactly this text.
    const auto before = s->track (0)->state.toXmlString();

    VoiceMatch match;
    // Three situations at once: an effect already on the track, an id that does not exist, and an
    // effect still missing, which also has an unknown parameter. The unknown names are skipped
    // without failing the call.
    match.effects = { { "compressor", { { "threshold", -30.0f }, { "ratio", 6.0f } } },
                      { "no-such-effect", { { "mix", 1.0f } } },
                      { "reverb", { { "mix", 20.0f }, { "unknown", 3.0f } } } };
    match.volumeDb = -3.0f;

    ASSERT_TRUE (s->soundLikeTheRecord (0, match));
    EXPECT_EQ (undoNames (*s), juce::StringArray ("Sound like the record"));
    EXPECT_EQ (idsOf (0), juce::StringArray ({ "eq", "compressor", "reverb" }));
    // The same pointer as before, so the compressor was changed in place and not replaced.
    EXPECT_EQ (s->effectsOf ({ 0, {} })[1], compressor);

    auto value = [] (eng::Plugin* p, const char* id) { return p->getAutomatableParameterByID (id)->getCurrentValue(); };
    EXPECT_EQ (value (compressor, "threshold"), -30.0f);
    EXPECT_EQ (value (compressor, "ratio"), 6.0f);
    EXPECT_EQ (value (compressor, "makeup"), 10.0f);        // not named by the match: the preset's value stays
    EXPECT_EQ (dynamic_cast<Effect*> (compressor)->getPresetName(), "Matched");
    auto* reverb = s->effectsOf ({ 0, {} })[2];
    EXPECT_EQ (value (reverb, "mix"), 20.0f);
    // The match does not name the decay, so the new reverb keeps the value it was created with.
    EXPECT_EQ (value (reverb, "decay"), 1.8f);
    EXPECT_EQ (dynamic_cast<Effect*> (reverb)->getPresetName(), "Matched");
    EXPECT_NEAR (s->track (0)->getVolumePlugin()->getVolumeDb(), -3.0f, 1.0e-4f);

    // Applied again: the same effects change, none is added.
    match.effects[0].values = { { "threshold", -20.0f } };
    ASSERT_TRUE (s->soundLikeTheRecord (0, match));
    EXPECT_EQ (idsOf (0), juce::StringArray ({ "eq", "compressor", "reverb" }));
    EXPECT_EQ (value (compressor, "threshold"), -20.0f);

    // One undo for each of the two applications; both cover effects, values, preset name and fader
    // together.
    s->undo();
    s->undo();
    EXPECT_EQ (s->track (0)->state.toXmlString(), before);
    EXPECT_NEAR (s->track (0)->getVolumePlugin()->getVolumeDb(), 4.0f, 1.0e-4f);
    // Reading the live parameter shows that undo reached the running plugin as well as the saved
    // state.
    EXPECT_EQ (value (compressor, "threshold"), -28.0f);
    EXPECT_EQ (dynamic_cast<Effect*> (compressor)->getPresetName(), "Karaoke Leveler");
}

TEST_F (KaraokeTest, SoundLikeTheRecordBringsBackAnUntouchedFaderAndRefusesBadTracksAndRecording)
{
    ASSERT_NE (s->addTrack ("Your vocal", false), nullptr);
    clearUndo();
    VoiceMatch match;
    // A match without effects, so the fader is all that changes.
    match.volumeDb = -3.0f;

    ASSERT_TRUE (s->soundLikeTheRecord (0, match));
    EXPECT_NEAR (s->track (0)->getVolumePlugin()->getVolumeDb(), -3.0f, 1.0e-4f);
    s->undo();
    EXPECT_NEAR (s->track (0)->getVolumePlugin()->getVolumeDb(), 0.0f, 1.0e-4f);
    // The live parameter and the stored volume must agree again. A fader that was not touched
    // before is the case where the parameter could keep -3 dB after undo.
    EXPECT_NEAR (s->track (0)->getVolumePlugin()->volParam->getCurrentValue(),
                 s->track (0)->getVolumePlugin()->volume.get(), 1.0e-6f);

    clearUndo();
    // The song has one track, so 1 is just past the end and -1 just before the start.
    EXPECT_FALSE (s->soundLikeTheRecord (1, match));
    EXPECT_FALSE (s->soundLikeTheRecord (-1, match));
    ASSERT_TRUE (s->edit->getTransport().record (false, true));
    EXPECT_FALSE (s->soundLikeTheRecord (0, match));
    s->edit->getTransport().stop (true, false);
    // The history was cleared before the refused calls, so an available undo would mean that one
    // of them had changed the song.
    EXPECT_FALSE (s->canUndo());
}
