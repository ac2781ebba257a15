#pragma once

#include <juce_core/juce_core.h>

/** The per-user folders the program keeps its files in, as Linux names them. None is created here. */
namespace qm::knownFolders
{
/** The program's per-user data folder: $XDG_DATA_HOME/Quillmere, or ~/.local/share/Quillmere when
    XDG_DATA_HOME is unset or not absolute. Tools and models live in folders inside it. */
juce::File localAppData();

/** Where downloaded models live: the "Models" folder inside localAppData(). */
juce::File models();

/** The user's home folder. */
juce::File home();

/** The user's Music folder. */
juce::File music();

/** A folder or file as the program's texts name it: inside the Music folder from there on, with
    " > " between the names ("Music > Quillmere Exports"); anywhere else its full path. */
juce::String shownPath (const juce::File&);

/** The user's downloads folder: XDG_DOWNLOAD_DIR of ~/.config/user-dirs.dirs when it names a folder
    that exists (read as JUCE reads the Music folder's entry), else ~/Downloads. */
juce::File downloads();
} // namespace qm::knownFolders
