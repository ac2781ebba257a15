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

    // Values that are XML themselves may be stored as a child element of their VALUE.
    if (auto xml = juce::parseXML (getFile()); xml != nullptr && xml->getTagName() == "PROPERTIES")
    {
        for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
        {
            auto name = value->getStringAttribute ("name");

            if (name.isEmpty())
                continue;

            if (auto* child = value->getFirstChildElement())
                properties.setValue (name, child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
            else
                properties.setValue (name, value->getStringAttribute ("val"));
        }
    }
}

PropertyStorage::~PropertyStorage() = default;

juce::Result PropertyStorage::save()
{
    getAppPrefsFolder();
    return SafeFileWriter::replaceWithText (getFile(), properties.createXml ("PROPERTIES")->toString());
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

    if (! properties.containsKey (key))
        return defaultValue;

    return properties.getValue (key);
}

juce::Result PropertyStorage::setProperty (SettingID setting, const juce::var& value)
{
    properties.setValue (getNameOf (setting), value);
    return save();
}

} // namespace qm::eng
