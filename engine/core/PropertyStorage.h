#pragma once

#include "engine/core/SafePropertiesFile.h"

#include <juce_data_structures/juce_data_structures.h>

namespace qm::eng
{

/** Engine-wide settings that the engine keeps for itself. */
enum class SettingID
{
    countInMode,
    audioDeviceState,
    knownPluginList,
    useOutOfProcessScanning
};

/** The engine's own settings, kept as "Settings.xml" in its preferences folder and written
    through a SafeFileWriter, so a full disk never costs the settings already there. A file that
    can't be read is moved aside as it was before anything is saved in its place (and never saved
    over when it can't be moved). */
class PropertyStorage
{
public:
    /** With an empty override the folder is the application-data folder / application name. */
    PropertyStorage (const juce::String& applicationName, const juce::File& folderOverride);
    ~PropertyStorage();

    /** The folder the engine keeps its settings in; created when missing. */
    juce::File getAppPrefsFolder() const;

    juce::var getProperty (SettingID, const juce::var& defaultValue = {}) const;

    /** Stores the value and writes the settings file at once; the result says whether it was written. */
    juce::Result setProperty (SettingID, const juce::var&);

    static juce::String getNameOf (SettingID);

    /** Why the settings file could not be read at start; empty when it was read or did not exist. */
    const juce::String& getLoadError() const noexcept   { return opened.loadError; }
    /** Where the settings file that could not be read was moved, as it was; empty when none was. */
    const juce::File& getKeptAside() const noexcept     { return opened.keptAside; }
    /** The settings file. */
    juce::File getFile() const      { return folder.getChildFile ("Settings.xml"); }

private:
    juce::File folder;
    juce::PropertySet properties;
    SafePropertiesFile::Opened opened;

    juce::Result save();

    JUCE_DECLARE_NON_COPYABLE (PropertyStorage)
};

} // namespace qm::eng
