#pragma once

#include "tests/studio/StudioTestKit.h"

#include "app/AppContext.h"
#include "engine/testing/ManualDevicePump.h"
#include "engine/testing/TestSignals.h"
#include "prep/KnownFolders.h"
#include "studio/MainComponent.h"
#include "tests/app/AppTestKit.h"
#include "tests/support/SaveQuestion.h"

namespace qm::test
{

/** The program's shared context over a real engine on the test device, with its settings file in a
    temp folder, for whole studio windows. Songs are real folders; new ones go into the test's own
    Music folder. */
class StudioWindowTest : public ::testing::Test
{
protected:
    TempFolder temp;
    ScopedTheme theme;
    PeerMouse mouse;
    std::unique_ptr<eng::Engine> engine = makeProgramEngine (temp.getChildFile ("storage"));
    eng::SafePropertiesFile settings { settingsOptionsIn (temp.getChildFile ("Settings")) };
    AppContext app { *engine, settings };

    juce::File songsFolder() const      { return knownFolders::music().getChildFile ("Quillmere"); }

    void SetUp() override
    {
        songsFolder().deleteRecursively();
    }

    /** A saved song folder in the temp folder, with a track when asked for. */
    ProjectFolder makeSong (const juce::String& name, bool withTrack = false)
    {
        ProjectFolder made;
        EXPECT_TRUE (songFolder::create (temp.getFolder(), name, made).wasOk());

        if (withTrack)
        {
            auto song = openSession (*engine, made);
            song->addTrack ("Vocal", false);
            EXPECT_TRUE (song->save());
        }

        return made;
    }

    static juce::AlertWindow* waitForAlert()     { return test::waitForAlert(); }

    /** The shown dialog windows of that title. */
    static juce::Array<juce::DialogWindow*> dialogsNamed (const juce::String& name)
    {
        juce::Array<juce::DialogWindow*> found;

        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* d = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)); d != nullptr && d->getName() == name)
                found.add (d);

        return found;
    }

    /** The dialog window of that title, waited for; null when none comes. */
    static juce::DialogWindow* waitForDialog (const juce::String& name)
    {
        juce::DialogWindow* found = nullptr;
        pumpUntil ([&] { found = dialogsNamed (name).getFirst(); return found != nullptr; });
        return found;
    }

    /** The file choosers' windows on the desktop (the system's own dialog is not there under the test server). */
    static juce::Array<juce::FileChooserDialogBox*> chooserWindows()
    {
        juce::Array<juce::FileChooserDialogBox*> found;

        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (juce::Desktop::getInstance().getComponent (i)))
                found.add (box);

        return found;
    }

    void answerFailedSave (const std::function<void()>& action, const juce::String& buttonText)
    {
        test::answerFailedSave (mouse, action, buttonText);
    }

    void answer (juce::AlertWindow& alert, const juce::String& buttonText)
    {
        answerAlert (mouse, alert, buttonText);
    }
};

/** A window content in a window of its own, on songs made by code, with the close hook counting its calls. */
class WindowContentTest : public StudioWindowTest
{
protected:
    MainComponent content { app };
    std::unique_ptr<HostWindow> host = std::make_unique<HostWindow> (content, 1280, 800);
    int closeRequests = 0;

    void SetUp() override
    {
        StudioWindowTest::SetUp();
        app.closeSong = [this] (MainComponent&) { ++closeRequests; };
    }

    void TearDown() override
    {
        if (content.getSession() != nullptr && song().isRecording())
        {
            song().toggleRecord();
            pumpUntil ([this] { return ! song().isRecording(); });
        }

        content.unloadSong();
        host.reset();
    }

    Session& song()             { return *content.getSession(); }
    Selection& selection()      { return content.getSelection(); }

    /** A saved song of tracks "Track 1", "Track 2" ..., each playing a 4 s WAV from 0 (no inputs). */
    void loadSongWithTracks (int count)
    {
        auto made = makeSong ("Song");

        {
            auto s = openSession (*engine, made);
            juce::AudioBuffer<float> ramp (2, 4 * 48000);

            for (int i = 0; i < ramp.getNumSamples(); ++i)
                for (int ch = 0; ch < 2; ++ch)
                    ramp.setSample (ch, i, (float) ((i % 100) * 0.001));

            const auto wav = temp.getChildFile ("ramp.wav");
            ASSERT_TRUE (writeWav (wav, ramp, 48000.0, 16));

            for (int i = 0; i < count; ++i)
            {
                s->beginEdit ("Add track");
                s->addTrack ("Track " + juce::String (i + 1), false);
                ASSERT_NE (s->importAudio (i, wav, 0.0), nullptr);
            }

            ASSERT_TRUE (s->save());
        }

        content.loadSong (made);
        ASSERT_NE (content.getSession(), nullptr);
    }

    bool invoke (juce::CommandID id)    { return content.getCommandManager().invokeDirectly (id, false); }

    eng::Clip* clipOf (int track, int index = 0)    { return song().track (track)->getClips()[index].get(); }
    void selectClip (int track)                     { selection().selectClip (clipOf (track)->itemID, track); }

    /** The active ids, then the ticked ones. */
    juce::String commandStates()
    {
        juce::StringArray active, ticked;

        for (int id = 1; id <= 41; ++id)
        {
            juce::ApplicationCommandInfo info (id);
            content.getCommandInfo (id, info);

            if ((info.flags & juce::ApplicationCommandInfo::isDisabled) == 0)
                active.add (juce::String (id));

            if ((info.flags & juce::ApplicationCommandInfo::isTicked) != 0)
                ticked.add (juce::String (id));
        }

        return (active.joinIntoString (" ") + " | " + ticked.joinIntoString (" ")).trim();
    }

    static juce::String seconds (double t)      { return juce::String (t, 3); }

    /** Adds "Vocal" as the last track, armed on the first input, which plays a ramp. */
    void armVocal (MainComponent& window)
    {
        eng::manualDevice::current (engine->getDeviceManager().deviceManager)->setInputSignal (0, eng::testSignals::ramp());
        auto& s = *window.getSession();
        s.addTrack ("Vocal", true);
        s.setArmed (s.trackCount() - 1, true);
    }
};

} // namespace qm::test
