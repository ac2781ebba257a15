#include "engine/core/SafePropertiesFile.h"

#include "engine/core/SafeFileWriter.h"

namespace qm::eng
{

SafePropertiesFile::SafePropertiesFile (const Options& o)
    : SafePropertiesFile (o.getDefaultFile(), o)
{
}

SafePropertiesFile::SafePropertiesFile (const juce::File& file, const Options& o)
    : juce::PropertiesFile (file, withoutBaseSaving (o)), options (o)
{
    SafeFileWriter::removeLeftovers (getFile());
}

SafePropertiesFile::~SafePropertiesFile()
{
    saveIfNeeded();
    setNeedsToBeSaved (false);   // the base class would write on its own otherwise
}

// The base class's own save, its timer and its destructor find nothing to do.
juce::PropertiesFile::Options SafePropertiesFile::withoutBaseSaving (Options o)
{
    o.doNotSave = true;
    return o;
}

juce::Result SafePropertiesFile::save()
{
    const juce::ScopedLock sl (getLock());
    saveDelay.stopTimer();

    if (options.doNotSave)
        return juce::Result::fail ("These settings are not saved.");

    juce::XmlElement doc ("PROPERTIES");
    const auto& props = getAllProperties();

    for (int i = 0; i < props.size(); ++i)
    {
        auto* e = doc.createNewChildElement ("VALUE");
        e->setAttribute ("name", props.getAllKeys()[i]);

        // A value that is XML itself is stored as an element, as JUCE stores it.
        if (auto child = juce::parseXML (props.getAllValues()[i]))
            e->addChildElement (child.release());
        else
            e->setAttribute ("val", props.getAllValues()[i]);
    }

    std::unique_ptr<juce::InterProcessLock::ScopedLockType> processLock;

    if (options.processLock != nullptr)
    {
        processLock = std::make_unique<juce::InterProcessLock::ScopedLockType> (*options.processLock);

        if (! processLock->isLocked())
            return juce::Result::fail ("Couldn't save " + getFile().getFullPathName() + ": another copy is saving it.");
    }

    auto result = SafeFileWriter::replaceWithText (getFile(), doc.toString());

    if (result.wasOk())
        setNeedsToBeSaved (false);

    return result;
}

juce::Result SafePropertiesFile::saveIfNeeded()
{
    const juce::ScopedLock sl (getLock());
    return needsToBeSaved() ? save() : juce::Result::ok();
}

void SafePropertiesFile::propertyChanged()
{
    sendChangeMessage();
    setNeedsToBeSaved (true);

    if (options.millisecondsBeforeSaving > 0)
        saveDelay.startTimer (options.millisecondsBeforeSaving);
    else if (options.millisecondsBeforeSaving == 0)
        saveIfNeeded();
}

void SafePropertiesFile::SaveDelay::timerCallback()
{
    stopTimer();
    file.saveIfNeeded();
}

} // namespace qm::eng
