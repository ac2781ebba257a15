/*
 * Checks where the data and downloads folders are found and how paths in the music folder are
 * shown, each from a table of cases. The first test changes an environment variable of the whole
 * process, and the second writes and deletes files under the home folder. They therefore must not
 * run beside other code in the process that reads either.
 */
#include "prep/KnownFolders.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <optional>

namespace
{
/** Sets XDG_DATA_HOME for one scope and puts the old value back. */
struct ScopedDataHome
{
    explicit ScopedDataHome (const char* value)
    {
        // The value is copied into a string, because the pointer from getenv may no longer hold
        // once setenv changes the variable.
        if (const auto* old = std::getenv ("XDG_DATA_HOME"))
            previous = old;

        // Null removes the variable while "" sets it to an empty value; the test covers both.
        if (value != nullptr) setenv ("XDG_DATA_HOME", value, 1);
        else                  unsetenv ("XDG_DATA_HOME");
    }

    ~ScopedDataHome()
    {
        // An empty optional means the variable wasn't set before, so it is removed again rather
        // than left empty.
        if (previous.has_value()) setenv ("XDG_DATA_HOME", previous->toRawUTF8(), 1);
        else                      unsetenv ("XDG_DATA_HOME");
    }

    std::optional<juce::String> previous;
};
} // namespace

TEST (KnownFolders, DataFolderFollowsXdgDataHomeOnlyWhenAbsolute)
{
    const auto fallback = qm::knownFolders::home().getChildFile (".local/share/Quillmere");

    const struct { const char* value; juce::File expected; } cases[] = {
        { "/tmp/qm-data", juce::File ("/tmp/qm-data/Quillmere") },
        { "relative/data", fallback },
        { "", fallback },
        { nullptr, fallback },
    };

    for (const auto& c : cases)
    {
        // Lives for one pass of the loop, so each case starts from the original environment.
        const ScopedDataHome scope (c.value);
        EXPECT_EQ (qm::knownFolders::localAppData(), c.expected) << (c.value != nullptr ? c.value : "(unset)");
    }
}

// The downloads folder is the user-dirs entry when it names an existing folder, else ~/Downloads.
TEST (KnownFolders, DownloadsFollowTheUserDirsEntry)
{
    const auto home = qm::knownFolders::home();
    const auto userDirs = home.getChildFile (".config/user-dirs.dirs");
    const auto elsewhere = home.getChildFile ("Fetched");
    // The folder has to exist, because an entry naming a missing folder falls back to Downloads,
    // as the "Gone" case shows.
    ASSERT_TRUE (elsewhere.createDirectory());
    ASSERT_TRUE (userDirs.getParentDirectory().createDirectory());

    const struct { const char* name; juce::String text; juce::File expected; } cases[] = {
        { "no file", {}, home.getChildFile ("Downloads") },
        { "quoted with $HOME", "# made by xdg-user-dirs\nXDG_MUSIC_DIR=\"$HOME/Music\"\n  XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n", elsewhere },
        { "absolute", "XDG_DOWNLOAD_DIR=" + elsewhere.getFullPathName() + "\n", elsewhere },
        { "a folder that is not there", "XDG_DOWNLOAD_DIR=\"$HOME/Gone\"\n", home.getChildFile ("Downloads") },
        { "another entry only", "XDG_MUSIC_DIR=\"$HOME/Fetched\"\n", home.getChildFile ("Downloads") },
    };

    for (const auto& c : cases)
    {
        // Empty text stands for no file at all, not for an empty one.
        if (c.text.isEmpty()) userDirs.deleteFile();
        else                  ASSERT_TRUE (userDirs.replaceWithText (c.text));

        EXPECT_EQ (qm::knownFolders::downloads(), c.expected) << c.name;
    }

    userDirs.deleteFile();
    elsewhere.deleteRecursively();
}

// Texts name a place inside the Music folder from there on, as "Music > Quillmere Exports".
TEST (KnownFolders, ShownPathsBeginAtTheMusicFolder)
{
    const auto music = qm::knownFolders::music();
    const auto outside = qm::knownFolders::home().getChildFile ("Exports");

    // The " old" sibling starts with the same characters as the music folder's path without being
    // inside it, so comparing the paths as plain text would get it wrong.
    const struct { juce::File file; juce::String expected; } cases[] = {
        { music, "Music" },
        { music.getChildFile ("Quillmere Exports"), "Music > Quillmere Exports" },
        { music.getChildFile ("Quillmere Exports/Song stems"), "Music > Quillmere Exports > Song stems" },
        { music.getSiblingFile (music.getFileName() + " old"), music.getFullPathName() + " old" },
        { outside, outside.getFullPathName() },
    };

    for (const auto& c : cases)
        EXPECT_EQ (qm::knownFolders::shownPath (c.file), c.expected) << c.file.getFullPathName();
}
