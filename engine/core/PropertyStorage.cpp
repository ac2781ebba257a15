/*
 * Holds settings in memory as strings and mirrors them to one XML file. The constructor clears
 * leftover temporaries, then loads the file and keeps the outcome; setProperty() changes the copy
 * in memory and rewrites the whole file through save(), which checks that outcome first. Reads
 * never go back to the disk.
 */
#include "engine/core/PropertyStorage.h"
#include "engine/core/SafeFileWriter.h"

namespace qm::eng
{

PropertyStorage::PropertyStorage (const juce::String& applicationName, const juce::File& folderOverride)
    : folder (folderOverride != juce::File()
                 ? folderOverride
                 : juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile (applicationName)),
      properties (false)
{
    folder.createDirectory();
    SafeFileWriter::removeLeftovers (getFile());

    opened = SafePropertiesFile::open (properties.getAllProperties(), getFile());
}

PropertyStorage::~PropertyStorage() = default;

juce::Result PropertyStorage::save()
{
    if (! opened.mayReplace)
        return juce::Result::fail ("Couldn't save " + getFile().getFullPathName() + ": it couldn't be read, so it is kept as it was.");

    getAppPrefsFolder();
    return SafePropertiesFile::writeSettingsFile (getFile(), properties.createXml ("PROPERTIES")->toString());
}

juce::File PropertyStorage::getAppPrefsFolder() const
{
    if (! folder.isDirectory())
        folder.createDirectory();

    return folder;
}

juce::String PropertyStorage::getNameOf (SettingID setting)
{
    // These strings are the keys in the file, so changing one orphans the value already stored
    // under it.
    switch (setting)
    {
        case SettingID::countInMode:                return "countInMode";
        case SettingID::audioDeviceState:           return "audioDeviceState";
        case SettingID::knownPluginList:            return "knownPluginList";
        case SettingID::useOutOfProcessScanning:    return "useOutOfProcessScanning";
    }

    return {};
}

juce::var PropertyStorage::getProperty (SettingID setting, const juce::var& defaultValue) const
{
    auto key = getNameOf (setting);

    if (! properties.containsKey (key))
        return defaultValue;

    // Values come back as text: true is stored as "1" and returned as the string "1".
    return properties.getValue (key);
}

juce::Result PropertyStorage::setProperty (SettingID setting, const juce::var& value)
{
    // The new value stays in memory even when save() fails, so the next successful save writes it
    // too.
    properties.setValue (getNameOf (setting), value);
    return save();
}

} // namespace qm::eng
