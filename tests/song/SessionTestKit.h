#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/IDs.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/EditFileOperations.h"
#include "engine/model/MarkerManager.h"
#include "engine/model/TempoSequence.h"
#include "engine/plugins/PluginCache.h"
#include "song/Session.h"
#include "song/SessionKeys.h"
#include "song/SongFolder.h"
#include "engine/testing/ManualDevicePump.h"
#include "engine/testing/TestSignals.h"
#include "tests/support/ProgramEngine.h"
#include "tests/support/TestSupport.h"

namespace qm::test
{

/** A real engine on the test device and a song folder in a temp folder. */
class SessionTest : public ::testing::Test
{
protected:
    TempFolder temp;
    std::unique_ptr<eng::Engine> engine = makeProgramEngine (temp.getChildFile ("storage"));
    ProjectFolder song { makeSongFolder ("Song") };

    ProjectFolder makeSongFolder (const juce::String& name)
    {
        ProjectFolder made;
        EXPECT_TRUE (songFolder::create (temp.getFolder(), name, made).wasOk());
        return made;
    }

    juce::File editFile() const         { return song.folder.getChildFile (songFolder::editFileName); }
    juce::File audioFolder() const      { return song.folder.getChildFile (songFolder::audioFolderName); }

    std::unique_ptr<Session> open()     { return openSession (*engine, song); }

    /** A real take: a new track "Vocal" (the last song track) recording a ramp from the first input. */
    void startRecording (Session& s)
    {
        eng::manualDevice::current (engine->getDeviceManager().deviceManager)->setInputSignal (0, eng::testSignals::ramp());
        s.addTrack ("Vocal", true);
        s.setArmed (s.trackCount() - 1, true);
        s.toggleRecord();
        ASSERT_TRUE (s.isRecording());
    }

    /** Stops the take and runs its report. */
    static void stopRecording (Session& s)
    {
        s.toggleRecord();
        pumpUntil ([&s] { return ! s.isRecording(); });
        s.reportNow();
    }

    /** A stereo 48 kHz WAV of a quiet ramp. */
    static juce::File writeWav (const juce::File& file, double seconds)
    {
        juce::AudioBuffer<float> buffer (2, juce::roundToInt (seconds * 48000.0));

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, (float) ((i % 100) * 0.001));

        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (qm::test::writeWav (file, buffer, 48000.0, 16));
        return file;
    }

    /** A stereo 48 kHz sine, the same in both channels. */
    static juce::AudioBuffer<float> tone (double hz, float amplitude, double seconds)
    {
        juce::AudioBuffer<float> buffer (2, juce::roundToInt (seconds * 48000.0));

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / 48000.0));

        return buffer;
    }

    static juce::StringArray undoNames (Session& s)
    {
        return s.edit->getUndoManager().getUndoDescriptions();
    }

    /** The effect ids of a chain's user effects, in order. */
    static juce::StringArray effectIds (const Session& s, const Session::ChainRef& chain)
    {
        juce::StringArray ids;

        for (auto* plugin : s.effectsOf (chain))
            ids.add (plugin->getPluginType().fromFirstOccurrenceOf ("quillmere.", false, false));

        return ids;
    }

    static juce::String stateXml (Session& s)
    {
        return s.edit->state.toXmlString();
    }
};

/** One song open at 120 bpm in 4/4 with nothing to undo: what the panel tests start from. */
class OpenSongTest : public SessionTest
{
protected:
    std::unique_ptr<Session> s;

    void SetUp() override
    {
        s = open();
        ASSERT_NE (s, nullptr);
        ASSERT_TRUE (s->setTempo (120.0));
        ASSERT_TRUE (s->setTimeSignature (4, 4));
        clearUndo();
    }

    void clearUndo()        { s->edit->getUndoManager().clearUndoHistory(); }
    void startRecording()   { SessionTest::startRecording (*s); }
    void stopRecording()    { SessionTest::stopRecording (*s); }
};

} // namespace qm::test
