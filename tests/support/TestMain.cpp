/*
 * Runs the tests between a setup and a teardown: the display and a private home, set through
 * environment variables, come first, then JUCE. The order matters, since what starts later looks
 * up its folders in those variables.
 */
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/support/PrivateXServer.h"
#include "tests/support/XErrors.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // Every test run gets a private home, so nothing touches the user's own settings.
    juce::File makePrivateHome()
    {
        // The process id keeps runs going on side by side apart; a folder left by an earlier
        // process with the same id is deleted first.
        auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                        .getChildFile ("qm-tests")
                        .getChildFile ("home-" + juce::String ((int) getpid()));
        home.deleteRecursively();
        home.getChildFile (".config").createDirectory();
        // The program's copies meet in the runtime folder: the user's own would join them to a running Quillmere.
        const auto runtime = home.getChildFile (".runtime");
        runtime.createDirectory();
        ::chmod (runtime.getFullPathName().toRawUTF8(), 0700);
        setenv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_MUSIC_DIR", home.getChildFile ("Music").getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName().toRawUTF8(), 1);
        return home;
    }

    bool isListingOnly (int argc, char** argv)
    {
        for (int i = 1; i < argc; ++i)
            if (juce::String (argv[i]).startsWith ("--gtest_list_tests"))
                return true;

        return false;
    }
}

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    if (isListingOnly (argc, argv))
        return RUN_ALL_TESTS();

    const qm::test::PrivateXServer display;
    const auto home = makePrivateHome();
    int result = 0;

    {
        // JUCE lives only in this block, so it has shut down before the home folder is deleted.
        juce::ScopedJuceInitialiser_GUI juce;

        qm::test::ignoreXServerErrors();

        result = RUN_ALL_TESTS();
        // Messages the last tests left in the queue get 10 ms to be delivered before JUCE shuts
        // down.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    home.deleteRecursively();
    return result;
}
