#pragma once

#include "app/AppContext.h"
#include "look/Theme.h"
#include "song/SongFolder.h"
#include "studio/MainComponent.h"
#include "tests/app/AppTestKit.h"
#include "tests/support/ProgramEngine.h"
#include "tests/support/TestSupport.h"

namespace qm::bench
{
/** The program's own context and a studio window content over a new song, "Bench", in a temporary
    folder that goes with it. The content is made and shown by show(), once the song holds what the
    benchmark wants. */
struct StudioWindow
{
    explicit StudioWindow (const juce::String& folderName)
        : root (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (folderName, {}, false))
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&theme);
        songFolder::create (root, "Bench", song);
    }

    ~StudioWindow()
    {
        if (content != nullptr)
            content->unloadSong();

        content.reset();
        app.reset();
        engine.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        root.deleteRecursively();
    }

    void show()
    {
        content = std::make_unique<MainComponent> (*app);
        content->setSize (1280, 800);
        content->addToDesktop (0);
        content->setVisible (true);
    }

    juce::File root;
    Theme theme;
    std::unique_ptr<eng::Engine> engine = test::makeProgramEngine (root.getChildFile ("storage"));
    eng::SafePropertiesFile settings { test::settingsOptionsIn (root.getChildFile ("Settings")) };
    std::unique_ptr<AppContext> app = std::make_unique<AppContext> (*engine, settings);
    ProjectFolder song;
    std::unique_ptr<MainComponent> content;

    JUCE_DECLARE_NON_COPYABLE (StudioWindow)
};
} // namespace qm::bench
