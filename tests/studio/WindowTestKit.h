#pragma once

#include "tests/studio/StudioTestKit.h"

#include "app/AppContext.h"
#include "app/MainComponent.h"
#include "prep/KnownFolders.h"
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

    void answerFailedSave (const std::function<void()>& action, const juce::String& buttonText)
    {
        test::answerFailedSave (mouse, action, buttonText);
    }

    void answer (juce::AlertWindow& alert, const juce::String& buttonText)
    {
        answerAlert (mouse, alert, buttonText);
    }
};

} // namespace qm::test
