/*
 * Tests the song folder functions on real temporary folders: naming, creating, opening, reading
 * command lines, copying, moving and renaming. Most tests make a song with a known edit file and
 * take, run one operation, then check that both texts survived. Results come back through a
 * ProjectFolder that is filled only on success, so failure cases also check that it is still
 * empty. Situations an ordinary disk won't produce on demand, such as a second drive or paths that
 * ignore letter case, come from swapping the shared file system for the length of a test.
 */
#include <gtest/gtest.h>

#include "song/SongFolder.h"
#include "tests/support/TestSupport.h"

#include <unistd.h>

using namespace qm;

namespace
{
// A song folder with an edit and one take, made through create so it has the real layout.
juce::File makeSong (const juce::File& parent, const juce::String& name)
{
    ProjectFolder made;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so can't be used in a
    // function that returns one.
    EXPECT_TRUE (songFolder::create (parent, name, made).wasOk());
    // create makes the folder and its Audio folder but no edit file, so it is written here.
    // holdsSong looks for exactly these two texts.
    made.folder.getChildFile (songFolder::editFileName).replaceWithText ("<EDIT/>");
    made.folder.getChildFile ("Audio/Vocal_Take_1.wav").replaceWithText ("take");
    return made.folder;
}

bool holdsSong (const juce::File& folder)
{
    // Compares contents, not just presence: a missing file reads as an empty string, so a lost or
    // emptied take counts as no song.
    return folder.getChildFile (songFolder::editFileName).loadFileAsString() == "<EDIT/>"
           && folder.getChildFile ("Audio/Vocal_Take_1.wav").loadFileAsString() == "take";
}

// A link whose target is gone: the directory copy cannot copy it, even as root.
void addBrokenLink (const juce::File& songFolder)
{
    const auto link = songFolder.getChildFile ("Audio/broken.wav");
    // symlink doesn't need its target to exist. A failed ASSERT only leaves this helper; the
    // calling test carries on.
    ASSERT_EQ (symlink ("/nonexistent/qm-test-target.wav", link.getFullPathName().toRawUTF8()), 0);
}

// Swaps the shared file system for one scope. The destructor puts the old one back even when an
// ASSERT leaves the test early; otherwise the replacement would leak into the tests that follow.
class ScopedFileSystem
{
public:
    // The old file system is copied here, before the body overwrites it through the same
    // reference.
    explicit ScopedFileSystem (songFolder::FileSystem replacement) : saved (songFolder::fileSystem())
    {
        songFolder::fileSystem() = std::move (replacement);
    }

    ~ScopedFileSystem() { songFolder::fileSystem() = saved; }

private:
    songFolder::FileSystem saved;
};

// A file system that ignores letter case when comparing paths, like Windows does.
songFolder::FileSystem caseInsensitive (std::vector<std::pair<juce::File, juce::File>>& renames, int failingRename = -1)
{
    // The first function decides whether two paths are the same, the second renames a folder.
    return { [] (const juce::File& a, const juce::File& b)
             { return a.getFullPathName().equalsIgnoreCase (b.getFullPathName()); },
             [&renames, failingRename] (const juce::File& from, const juce::File& to)
             {
                 // Recorded before it is tried, so failed attempts are in the list too and the
                 // current one has index size() - 1.
                 renames.emplace_back (from, to);
                 // With failingRename 1 the second attempt fails and the others go through; -1
                 // matches no index, so none is made to fail. The comparison comes first, so a
                 // failing attempt never touches the disk.
                 return (int) renames.size() - 1 != failingRename && from.moveFileTo (to);
             } };
}

// Renaming across drives fails; only a copy gets the song there.
songFolder::FileSystem otherDrive()
{
    auto fs = songFolder::platformFileSystem();
    // Only renaming is replaced; comparing paths stays as the platform does it.
    fs.renameFolder = [] (const juce::File&, const juce::File&) { return false; };
    return fs;
}
} // namespace

TEST (SongFolderNames, SafeName)
{
    // Slashes and colons turn into hyphens, line breaks vanish, and dots or spaces at the ends are
    // cut. A name with nothing left becomes "Untitled". Windows reserves "aux" as a device name,
    // hence the added hyphen.
    const std::pair<const char*, const char*> cases[] = {
        { "a/b:c", "a-b-c" },
        { "  ..hidden", "hidden" },
        { "...", "Untitled" },
        { "first\nsecond", "firstsecond" },
        { "Song.", "Song" },
        { "aux", "aux-" },
        { "My Song", "My Song" },
    };

    for (const auto& [input, expected] : cases)
        EXPECT_EQ (songFolder::safeName (input), expected) << input;
}

TEST (SongFolderNames, IsUntitled)
{
    // Only "Untitled" itself, or "Untitled", one space and digits, counts, and letter case
    // matters.
    const std::pair<const char*, bool> cases[] = {
        { "Untitled", true }, { "Untitled 12", true }, { "Untitled 1a", false }, { "Untitled ", false },
        { "untitled", false }, { "Untitled  2", false }, { "My Untitled 2", false }, { "Untitled2", false },
    };

    for (const auto& [name, expected] : cases)
        EXPECT_EQ (songFolder::isUntitled (juce::File ("/songs").getChildFile (juce::String (name) + ".quillmere")), expected)
            << name;
}

TEST (SongFolderNames, ExtensionAndDisplayName)
{
    EXPECT_EQ (songFolder::withExtension (juce::File ("/a/Song")), juce::File ("/a/Song.quillmere"));
    // An extension already there in other capitals is kept as typed and not added twice.
    EXPECT_EQ (songFolder::withExtension (juce::File ("/a/Song.QuillMere")), juce::File ("/a/Song.QuillMere"));
    // The ".2" belongs to the name, so the extension is added after it and doesn't replace it.
    EXPECT_EQ (songFolder::withExtension (juce::File ("/a/v1.2")), juce::File ("/a/v1.2.quillmere"));
    EXPECT_EQ (songFolder::displayName (juce::File ("/a/My.Song.quillmere")), "My.Song");
}

TEST (SongFolderNames, UniqueNameNumbersFromOne)
{
    test::TempFolder temp;
    const auto& parent = temp.getFolder();
    EXPECT_EQ (songFolder::uniqueName (parent, "Untitled"), "Untitled");

    parent.getChildFile ("Untitled.quillmere").createDirectory();
    EXPECT_EQ (songFolder::uniqueName (parent, "Untitled"), "Untitled 1");

    parent.getChildFile ("Untitled 1.quillmere").replaceWithText ("a file counts too");
    EXPECT_EQ (songFolder::uniqueName (parent, "Untitled"), "Untitled 2");

    // The name is made safe before it is looked up: "a/b" becomes "a-b", which is taken, so the
    // answer is "a-b 1".
    parent.getChildFile ("a-b.quillmere").createDirectory();
    EXPECT_EQ (songFolder::uniqueName (parent, "a/b"), "a-b 1");
}

TEST (SongFolderCreate, MakesFolderWithAudioAndRefusesExisting)
{
    test::TempFolder temp;
    ProjectFolder made;
    ASSERT_TRUE (songFolder::create (temp.getFolder(), "Blue: Moon", made).wasOk());
    EXPECT_EQ (made.folder, temp.getChildFile ("Blue- Moon.quillmere"));
    EXPECT_TRUE (made.folder.getChildFile ("Audio").isDirectory());
    EXPECT_FALSE (made.folder.getChildFile (songFolder::editFileName).exists());

    ProjectFolder again;
    const auto result = songFolder::create (temp.getFolder(), "Blue: Moon", again);
    // The message shows the name as it stands on disk, with the hyphen, not as it was typed.
    EXPECT_EQ (result.getErrorMessage(), "A song called \"Blue- Moon\" already exists.");
    EXPECT_EQ (again.folder, juce::File());

    // A plain file in the way blocks the name just as a folder does.
    temp.getChildFile ("Taken.quillmere").replaceWithText ("not a folder");
    EXPECT_EQ (songFolder::create (temp.getFolder(), "Taken", again).getErrorMessage(),
               "A song called \"Taken\" already exists.");
}

TEST (SongFolderCreate, ParentThatIsAFileGivesTheSystemError)
{
    test::TempFolder temp;
    const auto parent = temp.getChildFile ("file");
    parent.replaceWithText ("x");

    ProjectFolder made;
    const auto result = songFolder::create (parent, "Song", made);
    EXPECT_TRUE (result.failed());
    // The wording comes from the system and varies, so only its presence is checked.
    EXPECT_TRUE (result.getErrorMessage().isNotEmpty());
    EXPECT_EQ (made.folder, juce::File());
    EXPECT_TRUE (parent.existsAsFile());
}

TEST (SongFolderOpen, AcceptsFolderOrEditFileAndRefusesOthers)
{
    test::TempFolder temp;
    const auto song = makeSong (temp.getFolder(), "Song");

    // An edit file stands for the folder it lies in, so both ways of naming the song give the same
    // result.
    for (const auto& given : { song, song.getChildFile ("Song.quillmereedit") })
    {
        ProjectFolder opened;
        EXPECT_TRUE (songFolder::open (given, opened).wasOk()) << given.getFullPathName();
        EXPECT_EQ (opened.folder, song);
    }

    // The folder's extension may be in any case, and neither an edit file nor an Audio folder has
    // to be there: open makes the latter.
    const auto capitals = temp.getChildFile ("LOUD.QUILLMERE");
    capitals.createDirectory();
    ProjectFolder opened;
    EXPECT_TRUE (songFolder::open (capitals, opened).wasOk());
    EXPECT_TRUE (capitals.getChildFile ("Audio").isDirectory());

    const auto plain = temp.getChildFile ("Plain");
    plain.createDirectory();
    // Unlike the folder's extension, the edit file's name has to match in letter case.
    const auto wrongCase = song.getChildFile ("song.quillmereedit");
    wrongCase.replaceWithText ("x");
    const auto asFile = temp.getChildFile ("File.quillmere");
    asFile.replaceWithText ("x");

    // A folder without the extension, an edit file in the wrong case, a file named like a song and
    // a path that doesn't exist all get the same message with their full path.
    for (const auto& bad : { plain, wrongCase, asFile, temp.getChildFile ("Missing.quillmere") })
    {
        ProjectFolder untouched;
        EXPECT_EQ (songFolder::open (bad, untouched).getErrorMessage(),
                   bad.getFullPathName() + " is not a Quillmere song folder.");
        EXPECT_EQ (untouched.folder, juce::File());
    }
}

TEST (SongFolderOpen, MakesMissingAudioFolderAndReportsWhenItCannot)
{
    test::TempFolder temp;
    const auto song = temp.getChildFile ("Bare.quillmere");
    song.createDirectory();

    ProjectFolder opened;
    ASSERT_TRUE (songFolder::open (song, opened).wasOk());
    EXPECT_TRUE (song.getChildFile ("Audio").isDirectory());

    const auto blocked = temp.getChildFile ("Blocked.quillmere");
    blocked.createDirectory();
    // A file with this name keeps the Audio folder from being made, so open has to fail instead of
    // handing back a song without one.
    blocked.getChildFile ("Audio").replaceWithText ("a file where the folder belongs");
    ProjectFolder untouched;
    EXPECT_TRUE (songFolder::open (blocked, untouched).failed());
    EXPECT_EQ (untouched.folder, juce::File());
}

TEST (SongFolderCommandLine, FindsEachAbsoluteSongFolderOnce)
{
    test::TempFolder temp;
    const auto spaced = makeSong (temp.getFolder(), "With Spaces");
    const auto other = makeSong (temp.getFolder(), "Other");
    const auto notSong = temp.getChildFile ("readme.txt");
    notSong.replaceWithText ("x");

    // Mixes double and single quotes with tabs, line ends and spaces as separators. Both songs are
    // named twice, once by folder and once by edit file. The flag, the relative paths and the text
    // file must be passed over, which leaves two songs in the order they first appear.
    const auto line = "--flag \"" + spaced.getFullPathName() + "\"\t" + other.getFullPathName() + "\r\n"
                      + "'" + other.getChildFile (songFolder::editFileName).getFullPathName() + "' "
                      + "\"" + spaced.getChildFile (songFolder::editFileName).getFullPathName() + "\" "
                      + "Other.quillmere relative/With\\ Spaces.quillmere " + notSong.getFullPathName();

    const auto folders = songFolder::fromCommandLine (line);
    // ASSERT, since the lines below index into the list.
    ASSERT_EQ (folders.size(), 2);
    EXPECT_EQ (folders[0], spaced);
    EXPECT_EQ (folders[1], other);

    EXPECT_TRUE (songFolder::fromCommandLine ("").isEmpty());
}

// A copy started in a folder names songs relative to it; the copy it hands them to reads absolute paths.
TEST (SongFolderCommandLine, RelativePathsAreMadeAbsoluteAgainstTheStartingFolder)
{
    test::TempFolder temp;
    const auto spaced = makeSong (temp.getFolder(), "With Spaces");
    ASSERT_TRUE (temp.getChildFile ("sub").createDirectory());
    const auto other = makeSong (temp.getChildFile ("sub"), "Other");

    // Paths are resolved against the folder passed in, whatever the test's own working directory
    // is. "With Spaces.quillmere" must come out still quoted, or reading the line again would
    // split it in two.
    const auto line = songFolder::withAbsolutePaths ("--studio \"With Spaces.quillmere\" sub/Other.quillmere/Song.quillmereedit "
                                                     "Missing.quillmere ../elsewhere",
                                                     temp.getFolder());
    EXPECT_TRUE (line.startsWith ("--studio ")) << line;
    EXPECT_TRUE (line.contains ("Missing.quillmere")) << "what names nothing stays as it was";

    // Feeds the result to the reader that ignores relative paths, so finding both songs proves
    // they became absolute.
    const auto folders = songFolder::fromCommandLine (line);
    ASSERT_EQ (folders.size(), 2) << line;
    EXPECT_EQ (folders[0], spaced);
    EXPECT_EQ (folders[1], other);
}

TEST (SongFolderCopy, CopiesEverythingOrNothing)
{
    test::TempFolder temp;
    const auto song = makeSong (temp.getFolder(), "Song");
    const auto backups = temp.getChildFile ("Backups");
    backups.createDirectory();

    ProjectFolder copy;
    // The target is given without an extension, and copyTo adds it.
    ASSERT_TRUE (songFolder::copyTo (song, backups.getChildFile ("Copy"), copy).wasOk());
    EXPECT_EQ (copy.folder, backups.getChildFile ("Copy.quillmere"));
    EXPECT_TRUE (holdsSong (copy.folder));
    EXPECT_TRUE (holdsSong (song));

    ProjectFolder untouched;
    // With the extension typed out it is the same target as before, so it is refused, and the
    // message leaves the extension off.
    EXPECT_EQ (songFolder::copyTo (song, backups.getChildFile ("Copy.quillmere"), untouched).getErrorMessage(),
               "There is already a song called \"Copy\" there.");

    // Added only after the good copy, because from here on copying this song fails.
    addBrokenLink (song);
    const auto target = backups.getChildFile ("Broken.quillmere");
    EXPECT_EQ (songFolder::copyTo (song, target, untouched).getErrorMessage(),
               "Couldn't copy the song to " + backups.getFullPathName()
                   + ". The file or its folder is no longer there.");
    // The take may already have been copied when the link fails, so the half-made folder has to be
    // removed again.
    EXPECT_FALSE (target.exists());
    EXPECT_EQ (untouched.folder, juce::File());

    const auto blockedParent = temp.getChildFile ("file");
    blockedParent.replaceWithText ("x");
    EXPECT_TRUE (songFolder::copyTo (song, blockedParent.getChildFile ("Copy"), untouched).failed());
    EXPECT_TRUE (blockedParent.existsAsFile());
}

TEST (SongFolderCopy, RefusesToCopyOrMoveIntoItself)
{
    test::TempFolder temp;
    const auto song = makeSong (temp.getFolder(), "Song");
    ProjectFolder untouched;

    // A folder copied into itself would keep meeting its own copy. The copy is tried two levels
    // down and the move directly inside, so the check has to cover any depth tried here.
    EXPECT_EQ (songFolder::copyTo (song, song.getChildFile ("Audio/Inner"), untouched).getErrorMessage(),
               "Couldn't copy the song into its own folder.");
    EXPECT_EQ (songFolder::moveTo (song, song.getChildFile ("Inner"), untouched).getErrorMessage(),
               "Couldn't move the song into its own folder.");
    EXPECT_TRUE (holdsSong (song));
    EXPECT_FALSE (song.getChildFile ("Inner.quillmere").exists());
}

TEST (SongFolderMove, RenamesInPlaceOrRefusesAnExistingSong)
{
    test::TempFolder temp;
    const auto song = makeSong (temp.getFolder(), "Song");
    const auto elsewhere = temp.getChildFile ("Elsewhere");
    elsewhere.createDirectory();
    makeSong (elsewhere, "Taken");

    ProjectFolder moved;
    EXPECT_EQ (songFolder::moveTo (song, elsewhere.getChildFile ("Taken"), moved).getErrorMessage(),
               "There is already a song called \"Taken\" there.");
    // The refused move must leave the song whole; the next step moves the same one.
    EXPECT_TRUE (holdsSong (song));

    ASSERT_TRUE (songFolder::moveTo (song, elsewhere.getChildFile ("Moved"), moved).wasOk());
    EXPECT_EQ (moved.folder, elsewhere.getChildFile ("Moved.quillmere"));
    EXPECT_TRUE (holdsSong (moved.folder));
    EXPECT_FALSE (song.exists());

    ProjectFolder same;
    // Moving a song to where it already is succeeds. Without that case it would be refused as an
    // existing song, since the target is the song itself.
    ASSERT_TRUE (songFolder::moveTo (moved.folder, moved.folder, same).wasOk());
    EXPECT_EQ (same.folder, moved.folder);
    EXPECT_TRUE (holdsSong (moved.folder));
}

TEST (SongFolderMove, AcrossDrivesCopiesThenLetsGoOfTheOld)
{
    test::TempFolder temp;
    const auto song = makeSong (temp.getFolder(), "Song");
    // Just another folder in the same temp folder; the file system installed below is what makes
    // it act like a different drive.
    const auto target = temp.getChildFile ("Other drive/Song.quillmere");
    target.getParentDirectory().createDirectory();
    ScopedFileSystem fs (otherDrive());

    ProjectFolder moved;
    ASSERT_TRUE (songFolder::moveTo (song, target, moved).wasOk());
    EXPECT_EQ (moved.folder, target);
    EXPECT_TRUE (holdsSong (target));
    // The old folder has to go once the copy is complete, or the move would leave two songs.
    EXPECT_FALSE (song.exists());
}

TEST (SongFolderMove, FailedCopyAcrossDrivesLeavesTheSongWhereItWas)
{
    test::TempFolder temp;
    const auto song = makeSong (temp.getFolder(), "Song");
    addBrokenLink (song);
    const auto target = temp.getChildFile ("Other drive/Song.quillmere");
    target.getParentDirectory().createDirectory();
    // Renaming fails here and the broken link makes the copy fail too, so neither way of moving
    // can work.
    ScopedFileSystem fs (otherDrive());

    ProjectFolder untouched;
    EXPECT_EQ (songFolder::moveTo (song, target, untouched).getErrorMessage(),
               "Couldn't copy the song to " + target.getParentDirectory().getFullPathName()
                   + ". The file or its folder is no longer there.");
    // The original may be let go only after a complete copy, so a failed one must leave it
    // untouched.
    EXPECT_TRUE (holdsSong (song));
    EXPECT_FALSE (target.exists());
    EXPECT_EQ (untouched.folder, juce::File());
}

TEST (SongFolderRename, RefusesEmptyNamesAndSanitisesOthers)
{
    test::TempFolder temp;
    const auto song = makeSong (temp.getFolder(), "Song");

    ProjectFolder renamed;
    // Each of these is empty once cleaned: blanks, dots and a control character. safeName would
    // turn that into "Untitled", but a rename has to ask for a name instead.
    for (const auto* blank : { " \t ", " . .. ", "\x01" })
        EXPECT_EQ (songFolder::renameTo (song, blank, renamed).getErrorMessage(), "Type a name for the song.") << blank;

    EXPECT_EQ (renamed.folder, juce::File());
    // The one entry is the song itself, so no refused name left a folder behind.
    EXPECT_EQ (temp.getFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    // Keeping the current name counts as success, not as a clash with itself.
    ASSERT_TRUE (songFolder::renameTo (song, "Song", renamed).wasOk());
    EXPECT_EQ (renamed.folder, song);
    EXPECT_TRUE (holdsSong (song));

    ASSERT_TRUE (songFolder::renameTo (song, "AC/DC?", renamed).wasOk());
    EXPECT_EQ (renamed.folder, temp.getChildFile ("AC-DC-.quillmere"));
    EXPECT_TRUE (holdsSong (renamed.folder));
    EXPECT_FALSE (song.exists());
}

TEST (SongFolderRename, LetterCaseOnlyGoesThroughATemporaryFolder)
{
    test::TempFolder temp;
    const auto song = makeSong (temp.getFolder(), "my song");
    // Declared before the file system that holds a reference to it, so it is destroyed after that
    // file system has been swapped out.
    std::vector<std::pair<juce::File, juce::File>> renames;
    // With case ignored, "My Song" and the existing "my song" are the same path, so the new name
    // must not be taken for another song in the way.
    ScopedFileSystem fs (caseInsensitive (renames));

    ProjectFolder renamed;
    ASSERT_TRUE (songFolder::renameTo (song, "My Song", renamed).wasOk());
    EXPECT_EQ (renamed.folder.getFileName(), "My Song.quillmere");
    EXPECT_TRUE (holdsSong (renamed.folder));
    EXPECT_FALSE (song.exists());

    // One rename to a temporary name and one from there to the new name.
    ASSERT_EQ (renames.size(), 2u);
    const auto temporary = renames[0].second;
    EXPECT_TRUE (temporary.getFileName().startsWith (".renaming-"));
    // ".renaming-" has 10 characters, followed by 32 lowercase hex digits.
    EXPECT_EQ (temporary.getFileName().length(), 10 + 32);
    EXPECT_TRUE (temporary.getFileName().substring (10).containsOnly ("0123456789abcdef"));
    EXPECT_EQ (renames[1].first, temporary);
    EXPECT_FALSE (temporary.exists());
}

TEST (SongFolderRename, FailedLetterCaseChangeMovesBack)
{
    test::TempFolder temp;
    const auto song = makeSong (temp.getFolder(), "my song");

    // Index 0 fails the step to the temporary name, when nothing has moved yet. Index 1 fails the
    // step to the new name, when the song sits under the temporary one and has to be moved back; a
    // third rename would be let through.
    for (const int failing : { 0, 1 })
    {
        // A fresh list each round, so the indexes start from 0 again.
        std::vector<std::pair<juce::File, juce::File>> renames;
        ScopedFileSystem fs (caseInsensitive (renames, failing));

        ProjectFolder untouched;
        EXPECT_EQ (songFolder::renameTo (song, "MY SONG", untouched).getErrorMessage(), "Couldn't rename the song.");
        // The second round uses the same song, so it must be back under its old name after the
        // first.
        EXPECT_TRUE (holdsSong (song)) << "failing rename " << failing;
        // A leftover temporary folder would make this 2.
        EXPECT_EQ (temp.getFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
        EXPECT_EQ (untouched.folder, juce::File());
    }
}

// A name whose folder the disk can't hold is refused before anything is tried, with the cause; one
// that just fits (counted in bytes, not letters) goes through.
TEST (SongFolderNames, ANameTooLongForTheDiskIsRefusedBeforeAnythingIsTried)
{
    test::TempFolder temp;
    const auto song = makeSong (temp.getFolder(), "Song");
    // Asks the disk itself for the longest single name it takes, in bytes, as the limit differs
    // between file systems.
    const auto longest = (int) ::pathconf (temp.getFolder().getFullPathName().toRawUTF8(), _PC_NAME_MAX);
    // Also catches the -1 that pathconf returns when it fails or there is no limit.
    ASSERT_GT (longest, 20);
    const juce::String tooLong = "Couldn't use that name. The name is too long for the disk. Choose a shorter name.";
    const auto cafe = juce::String::fromUTF8 ("Caf\xc3\xa9");   // five bytes in four letters
    const auto room = longest - juce::String (songFolder::extension).length();
    // Fills the room to the last byte. With a limit of 255, ".quillmere" takes 10 and leaves 245,
    // which is 49 times "Café" and no "x": 245 bytes but only 196 letters.
    const auto fits = juce::String::repeatedString (cafe, room / 5) + juce::String::repeatedString ("x", room % 5);
    // One byte too many: 256 with the extension in that example. Counted in letters it would be
    // 207 and wrongly pass.
    const auto over = fits + "x";
    const auto pasted = juce::String::repeatedString ("a", 2000);

    ProjectFolder out;

    for (const auto& name : { over, pasted })
    {
        // Failures show the name's length, which tells the two rounds apart without printing 2000
        // letters.
        SCOPED_TRACE (name.length());
        EXPECT_EQ (songFolder::create (temp.getFolder(), name, out).getErrorMessage(), tooLong);
        // Here the name arrives as the last part of a path and without its extension, so the check
        // must count the extension that will be added.
        EXPECT_EQ (songFolder::copyTo (song, temp.getChildFile (name), out).getErrorMessage(), tooLong);
        EXPECT_EQ (songFolder::moveTo (song, temp.getChildFile (name), out).getErrorMessage(), tooLong);
        EXPECT_EQ (songFolder::renameTo (song, name, out).getErrorMessage(), tooLong);
        EXPECT_EQ (out.folder, juce::File());
    }

    // Eight refusals, four for each name, and the song is still the only entry.
    EXPECT_EQ (temp.getFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "nothing was made";
    EXPECT_TRUE (holdsSong (song));

    ASSERT_TRUE (songFolder::renameTo (song, fits, out).wasOk());
    // The name has to come back whole, not shortened to fit.
    EXPECT_EQ (songFolder::displayName (out.folder), fits);
    EXPECT_TRUE (holdsSong (out.folder));
}
