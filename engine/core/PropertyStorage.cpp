#include "engine/core/PropertyStorage.h"

namespace qm::eng
{

PropertyStorage::PropertyStorage (const juce::String& applicationName, const juce::File& folderOverride)
    : folder (folderOverride != juce::File()
                 ? folderOverride
                 : juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile (applicationName))
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1;
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;

    folder.createDirectory();
    properties = std::make_unique<juce::PropertiesFile> (folder.getChildFile ("Settings.xml"), options);
}

PropertyStorage::~PropertyStorage()
{
    properties->saveIfNeeded();
}

juce::File PropertyStorage::getAppPrefsFolder() const
{
    if (! folder.isDirectory())
        folder.createDirectory();

    return folder;
}

juce::String PropertyStorage::getNameOf (SettingID setting)
{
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

    if (! properties->containsKey (key))
        return defaultValue;

    return properties->getValue (key);
}

void PropertyStorage::setProperty (SettingID setting, const juce::var& value)
{
    getAppPrefsFolder();
    properties->setValue (getNameOf (setting), value);
    properties->saveIfNeeded();
}

} // namespace qm::eng
