#pragma once

#include "song/ProjectFolder.h"

#include <functional>

namespace qm::songFolder
{
/** The extension of a song folder, written in lower case and recognised in any case. */
inline constexpr const char* extension = ".quillmere";
/** The engine's edit document inside a song folder. */
inline constexpr const char* editFileName = "Song.quillmereedit";
/** Recorded takes, imported audio and separated stems. */
inline constexpr const char* audioFolderName = "Audio";
/** A karaoke song's lyrics. */
inline constexpr const char* lyricsFileName = "Lyrics.lrc";

// Each operation writes its out argument only on success; failures carry a sentence for the user.

juce::Result create (const juce::File& parent, const juce::String& songName, ProjectFolder& out);
/** Accepts a song folder or its edit file; makes a missing "Audio" folder. */
juce::Result open (const juce::File& folderOrEditFile, ProjectFolder& out);
/** The song folders named by absolute paths on a command line, each once, in order. */
juce::Array<juce::File> fromCommandLine (const juce::String& commandLine);
/** The command line of a copy started in the folder given, with each relative path that names
    something there made absolute and quoted, so that another copy reads it as meant. */
juce::String withAbsolutePaths (const juce::String& commandLine, const juce::File& startingFolder);
/** True for the names new songs get: "Untitled" and "Untitled " followed by digits. */
bool isUntitled (const juce::File& songFolder);
juce::Result renameTo (const juce::File& songFolder, const juce::String& newName, ProjectFolder& out);
juce::Result moveTo (const juce::File& songFolder, const juce::File& targetPath, ProjectFolder& out);
juce::Result copyTo (const juce::File& songFolder, const juce::File& targetPath, ProjectFolder& out);
/** The first song name, without extension, that no entry in the parent folder uses yet. */
juce::String uniqueName (const juce::File& parent, const juce::String& wishedName);
/** A name usable as a folder name on every file system the song may be copied to. */
juce::String safeName (const juce::String& text);

/** The most bytes of UTF-8 a name the program makes of outside text (a tag, a file's name) keeps,
    so that every name made of it in turn (a song's folder, its stems and exports, with their
    suffixes, numbers and the writer's temporaries) fits where names hold 255 bytes. */
inline constexpr int longestMadeName = 200;
/** safeName, cut by whole characters to longestMadeName bytes. */
juce::String madeName (const juce::String& text);
/** The same path ending in ".quillmere". */
juce::File withExtension (const juce::File& path);
/** Fails, with the sentence for the user, when the file system can't hold the folder's name. */
juce::Result fitsOnDisk (const juce::File& songFolder);
/** Fails, with the sentence for the user, for a name the user chose for a song folder that is empty
    once cleaned (only blanks or full stops) or that the file system can't hold. */
juce::Result checkChosenName (const juce::File& songFolder);
/** The song's name as shown to the user. */
juce::String displayName (const juce::File& songFolder);

/** The two file-system steps whose behaviour depends on the platform and the drive: whether two
    paths name one file (letter case is ignored on some systems) and renaming a folder (which fails
    across drives). Tests replace them to reach those branches on any machine. */
struct FileSystem
{
    std::function<bool (const juce::File&, const juce::File&)> isSameFile;
    std::function<bool (const juce::File& from, const juce::File& to)> renameFolder;
};

/** The platform's own behaviour. */
FileSystem platformFileSystem();

/** The behaviour in use; message thread only. */
FileSystem& fileSystem();
} // namespace qm::songFolder
