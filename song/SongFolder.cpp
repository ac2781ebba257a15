/*
 * Creates, opens, copies, moves and renames songs, each a folder whose name is both the song's
 * title and, through its extension, the mark by which it is recognised. copyTo and moveTo complete
 * and check the target's name before they write anything, and on success end in open, which fills
 * the out argument. renameTo is a move to a sibling path, and moveTo falls back on copying when
 * the folder can't be renamed. Folder renames go through the functions held by fileSystem(), while
 * copies use the safe writer directly.
 */
#include "song/SongFolder.h"

#include "engine/core/FileNameSanitiser.h"
#include "engine/core/SafeFileWriter.h"


namespace qm::songFolder
{
namespace
{
juce::String quotedName (const juce::File& folder)
{
    return "\"" + folder.getFileNameWithoutExtension() + "\"";
}

bool hasSongExtension (const juce::File& file)
{
    return file.getFileName().endsWithIgnoreCase (extension);
}

juce::Result alreadyThere (const juce::File& target)
{
    return juce::Result::fail ("There is already a song called " + quotedName (target) + " there.");
}

// Copying a folder into itself would recurse until the disk fills up.
bool isInside (const juce::File& target, const juce::File& songFolder)
{
    return target == songFolder || target.isAChildOf (songFolder);
}

// Each file through the safe writer, so that a failure carries the cause the system gave.
eng::FileError copyFolder (const juce::File& from, const juce::File& to)
{
    if (const auto made = eng::FileError::createDirectory (to); made.failed())
        return made;

    for (const auto& entry : juce::RangedDirectoryIterator (from, false, "*", juce::File::findFilesAndDirectories))
    {
        const auto& file = entry.getFile();
        const auto into = to.getChildFile (file.getFileName());
        const auto copied = entry.isDirectory() ? copyFolder (file, into) : eng::SafeFileWriter::copyFile (file, into);

        if (copied.failed())
            return copied;
    }

    return {};
}

juce::Result copyWithoutChecks (const juce::File& songFolder, const juce::File& target, ProjectFolder& out)
{
    if (const auto copied = copyFolder (songFolder, target); copied.failed())
    {
        // Removes the partial copy. This deletes the target whole, so a caller must first have
        // made sure that nothing stood there.
        target.deleteRecursively();
        return juce::Result::fail (copied.couldnt ("copy the song to " + target.getParentDirectory().getFullPathName()));
    }

    return open (target, out);
}

juce::Result changeLetterCase (const juce::File& songFolder, const juce::File& target, ProjectFolder& out)
{
    auto& fs = fileSystem();
    // Where letter case is ignored, "song" and "Song" are one folder, so the new name already
    // counts as taken. Stepping through a third name avoids that, and a sibling stays on the same
    // drive.
    const auto temporary = songFolder.getSiblingFile (".renaming-" + juce::Uuid().toString());
    const auto failed = juce::Result::fail ("Couldn't rename the song.");

    if (! fs.renameFolder (songFolder, temporary))
        return failed;

    if (! fs.renameFolder (temporary, target))
    {
        // Tries to restore the old name, so the song isn't left under the temporary one.
        fs.renameFolder (temporary, songFolder);
        return failed;
    }

    return open (target, out);
}
} // namespace

// A name the disk can't hold is refused before anything is tried, rather than shortened: the
// song's name is its folder's, and a shortened one would no longer be what the user typed.
juce::Result fitsOnDisk (const juce::File& target)
{
    // Counted in bytes with the extension included: where names hold 255, ".quillmere" takes 10
    // and leaves 245 for the title, fewer characters if they are accented.
    if ((int) target.getFileName().getNumBytesAsUTF8() <= fileNames::longestNameIn (target.getParentDirectory()))
        return juce::Result::ok();

    return juce::Result::fail (eng::FileError::of (eng::FileError::Cause::nameTooLong).couldnt ("use that name"));
}

juce::String safeName (const juce::String& text)
{
    return fileNames::sanitise (text);
}

juce::String madeName (const juce::String& text)
{
    fileNames::SanitiseRules rules;
    rules.maxUtf8Bytes = longestMadeName;
    return fileNames::sanitise (text, rules);
}

namespace
{
    const char* const typeANameText = "Type a name for the song.";

    // Cleaning would make it "Untitled", which is not what the user chose.
    bool isBlank (const juce::String& name)
    {
        fileNames::SanitiseRules rules;
        rules.fallback = {};
        return fileNames::sanitise (name, rules).isEmpty();
    }
}

juce::Result checkChosenName (const juce::File& target)
{
    // The extension goes on first because displayName drops what follows the last full stop: "Take
    // 1.5" alone would be judged as "Take 1".
    if (isBlank (displayName (withExtension (target))))
        return juce::Result::fail (typeANameText);

    return fitsOnDisk (withExtension (target));
}

juce::File withExtension (const juce::File& path)
{
    if (hasSongExtension (path))
        return path;

    // Appended, not swapped for what follows the last full stop, so "Mix 2.1" becomes "Mix
    // 2.1.quillmere".
    return path.getSiblingFile (path.getFileName() + extension);
}

juce::String displayName (const juce::File& songFolder)
{
    return songFolder.getFileNameWithoutExtension();
}

bool isUntitled (const juce::File& songFolder)
{
    const auto name = songFolder.getFileNameWithoutExtension();
    const juce::String untitled ("Untitled");

    if (name == untitled)
        return true;

    // "Untitled 12" passes; "Untitled 2b" doesn't. The length test is needed because containsOnly
    // is true of an empty string.
    const auto prefix = untitled + " ";
    return name.startsWith (prefix) && name.length() > prefix.length()
           && name.substring (prefix.length()).containsOnly ("0123456789");
}

juce::String uniqueName (const juce::File& parent, const juce::String& wishedName)
{
    const auto base = safeName (wishedName);
    auto candidate = base;

    // With "Song" and "Song 1" taken this ends on "Song 2". Nothing is reserved on disk, so create
    // still looks for itself.
    for (int n = 1; parent.getChildFile (candidate + extension).exists(); ++n)
        candidate = base + " " + juce::String (n);

    return candidate;
}

juce::Result create (const juce::File& parent, const juce::String& songName, ProjectFolder& out)
{
    const auto folder = parent.getChildFile (safeName (songName) + extension);

    if (const auto fits = fitsOnDisk (folder); fits.failed())
        return fits;

    // createDirectory reports success for a folder that is already there, so without this test an
    // existing song would be taken for the new one.
    if (folder.exists())
        return juce::Result::fail ("A song called " + quotedName (folder) + " already exists.");

    if (auto made = folder.createDirectory(); made.failed())
        return made;

    if (auto made = folder.getChildFile (audioFolderName).createDirectory(); made.failed())
        return made;

    out.folder = folder;
    return juce::Result::ok();
}

juce::Result open (const juce::File& folderOrEditFile, ProjectFolder& out)
{
    const auto folder = folderOrEditFile.getFileName() == editFileName ? folderOrEditFile.getParentDirectory()
                                                                       : folderOrEditFile;

    if (! folder.isDirectory() || ! hasSongExtension (folder))
        return juce::Result::fail (folder.getFullPathName() + " is not a Quillmere song folder.");

    if (auto made = folder.getChildFile (audioFolderName).createDirectory(); made.failed())
        return made;

    out.folder = folder;
    return juce::Result::ok();
}

juce::Array<juce::File> fromCommandLine (const juce::String& commandLine)
{
    juce::StringArray tokens;
    tokens.addTokens (commandLine, " \t\r\n", "\"");

    juce::Array<juce::File> folders;

    for (const auto& token : tokens)
    {
        const auto path = token.unquoted();

        // Relative paths stop here, unless withAbsolutePaths has rewritten them beforehand.
        if (! juce::File::isAbsolutePath (path))
            continue;

        ProjectFolder opened;

        // open does the filtering, and gives a song named by both its folder and its edit file the
        // same entry. It also makes a missing audio folder in each song it accepts.
        if (open (juce::File (path), opened).wasOk())
            folders.addIfNotAlreadyThere (opened.folder);
    }

    return folders;
}

juce::String withAbsolutePaths (const juce::String& commandLine, const juce::File& startingFolder)
{
    juce::StringArray tokens;
    tokens.addTokens (commandLine, " \t\r\n", "\"");
    tokens.removeEmptyStrings();

    for (auto& token : tokens)
    {
        const auto path = token.unquoted();

        // Only what exists in the starting folder is rewritten, so other words pass through
        // unchanged, as do switches beginning with a hyphen.
        if (path.isNotEmpty() && ! juce::File::isAbsolutePath (path) && ! path.startsWithChar ('-'))
            if (const auto named = startingFolder.getChildFile (path); named.exists())
                token = named.getFullPathName().quoted();
    }

    return tokens.joinIntoString (" ");
}

juce::Result copyTo (const juce::File& songFolder, const juce::File& targetPath, ProjectFolder& out)
{
    const auto target = withExtension (targetPath);

    if (const auto checked = checkChosenName (target); checked.failed())
        return checked;

    // Must come before the copy, whose clean-up after a failure deletes the target.
    if (target.exists())
        return alreadyThere (target);

    if (isInside (target, songFolder))
        return juce::Result::fail ("Couldn't copy the song into its own folder.");

    return copyWithoutChecks (songFolder, target, out);
}

juce::Result moveTo (const juce::File& songFolder, const juce::File& targetPath, ProjectFolder& out)
{
    auto& fs = fileSystem();
    const auto target = withExtension (targetPath);

    if (const auto checked = checkChosenName (target); checked.failed())
        return checked;

    // Comes before the test for an existing target, which would refuse a change of letter case
    // alone as a clash with the song itself.
    if (fs.isSameFile (target, songFolder))
    {
        if (target.getFullPathName() == songFolder.getFullPathName())
            return open (target, out);

        return changeLetterCase (songFolder, target, out);
    }

    if (target.exists())
        return alreadyThere (target);

    if (isInside (target, songFolder))
        return juce::Result::fail ("Couldn't move the song into its own folder.");

    if (fs.renameFolder (songFolder, target))
        return open (target, out);

    // Renaming fails across drives: copy, and let go of the old folder only once the copy is whole.
    const auto copied = copyWithoutChecks (songFolder, target, out);

    if (copied.wasOk())
        songFolder.deleteRecursively();

    return copied;
}

juce::Result renameTo (const juce::File& songFolder, const juce::String& newName, ProjectFolder& out)
{
    // Tested on the raw text: safeName would turn a blank into "Untitled", which moveTo's own
    // check lets through.
    if (isBlank (newName))
        return juce::Result::fail (typeANameText);

    return moveTo (songFolder, songFolder.getSiblingFile (safeName (newName) + extension), out);
}

FileSystem platformFileSystem()
{
    // moveFileTo tries to delete whatever is at the destination, so moveTo's check for an existing
    // target has to come first.
    return { [] (const juce::File& a, const juce::File& b) { return a == b; },
             [] (const juce::File& from, const juce::File& to) { return from.moveFileTo (to); } };
}

FileSystem& fileSystem()
{
    static FileSystem current = platformFileSystem();
    return current;
}
} // namespace qm::songFolder
