/*
 * Takes loading and saving over from juce::PropertiesFile, so that settings are replaced through
 * SafeFileWriter and a file that could be neither read nor moved aside is left alone. open() fills
 * the value array and decides whether save() may replace the file. A change marks the set as
 * unsaved and can lead through saveIfNeeded() to save(), at once or after a delay; the destructor
 * tries to save what is still pending. Failed writes are also reported to one process-wide
 * handler.
 */
#include "engine/core/SafePropertiesFile.h"

#include "engine/core/SafeFileWriter.h"
#include "engine/core/XmlReader.h"
#include "engine/core/XmlWriter.h"

#include <mutex>

namespace qm::eng
{

SafePropertiesFile::SafePropertiesFile (const Options& o)
    : SafePropertiesFile (o.getDefaultFile(), o)
{
}

// The base gets an empty file, so it loads nothing itself. The options member keeps the caller's
// own doNotSave, which save() checks, while the base's copy has it forced on.
SafePropertiesFile::SafePropertiesFile (const juce::File& f, const Options& o)
    : juce::PropertiesFile (juce::File(), withoutBaseSaving (o)), file (f), options (o)
{
    SafeFileWriter::removeLeftovers (file);
    opened = open (getAllProperties(), file);
}

SafePropertiesFile::Opened SafePropertiesFile::open (juce::StringPairArray& values, const juce::File& from)
{
    Opened result;

    if (! from.existsAsFile())
        return result;

    if (auto read = readInto (values, from); read.failed())
    {
        result.loadError = read.getErrorMessage();
        result.mayReplace = SafeFileWriter::keepAside (from, result.keptAside).wasOk();
    }

    return result;
}

juce::Result SafePropertiesFile::readInto (juce::StringPairArray& values, const juce::File& from)
{
    auto parsed = XmlReader::parseFile (from);

    if (! parsed.wasOk())
        return juce::Result::fail (from.getFullPathName() + " can't be read (" + parsed.error + ").");

    // Both refusals come before the first values.set(), so a failed read leaves values untouched.
    if (parsed.element->getTagName() != "PROPERTIES")
        return juce::Result::fail (from.getFullPathName() + " holds no settings.");

    // Values that are XML themselves are stored as a child element of their VALUE.
    for (auto* value : parsed.element->getChildWithTagNameIterator ("VALUE"))
    {
        const auto name = value->getStringAttribute ("name");

        if (name.isEmpty())
            continue;

        if (auto* child = value->getFirstChildElement(); child != nullptr && ! child->isTextElement())
            values.set (name, XmlWriter::toSingleLine (*child));
        else
            values.set (name, value->getStringAttribute ("val"));
    }

    return juce::Result::ok();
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
    // saveIfNeeded() already holds this lock when it calls here; juce::CriticalSection is
    // re-entrant, so that doesn't deadlock.
    const juce::ScopedLock sl (getLock());
    saveDelay.stopTimer();

    if (options.doNotSave)
        return juce::Result::fail ("These settings are not saved.");

    if (! opened.mayReplace)
        return juce::Result::fail ("Couldn't save " + file.getFullPathName() + ": it couldn't be read, so it is kept as it was.");

    const auto text = toText (getAllProperties());

    std::unique_ptr<juce::InterProcessLock::ScopedLockType> processLock;

    if (options.processLock != nullptr)
    {
        processLock = std::make_unique<juce::InterProcessLock::ScopedLockType> (*options.processLock);

        if (! processLock->isLocked())
            return juce::Result::fail ("Couldn't save " + file.getFullPathName() + ": another copy is saving it.");
    }

    auto result = writeSettingsFile (file, text);

    // A failed save leaves the flag set, so the next saveIfNeeded(), at the latest the
    // destructor's, tries again.
    if (result.wasOk())
        setNeedsToBeSaved (false);

    return result;
}

namespace
{
    struct SaveFailureHandler
    {
        std::mutex lock;
        std::function<void (const juce::File&, const FileError&)> call;
    };

    SaveFailureHandler& saveFailureHandler()
    {
        static SaveFailureHandler handler;
        return handler;
    }
}

void SafePropertiesFile::setSaveFailureHandler (std::function<void (const juce::File&, const FileError&)> handler)
{
    auto& h = saveFailureHandler();
    const std::scoped_lock sl (h.lock);
    h.call = std::move (handler);
}

juce::Result SafePropertiesFile::writeSettingsFile (const juce::File& target, const juce::String& text)
{
    FileError cause;
    auto result = SafeFileWriter::replaceWithText (target, text, &cause);

    if (cause.failed())
    {
        auto& h = saveFailureHandler();
        // The handler runs on the saving thread with this non-recursive mutex held, so it must not
        // call setSaveFailureHandler() or start a save that could fail. In return, once
        // setSaveFailureHandler() is back, the previous handler is no longer running.
        const std::scoped_lock sl (h.lock);

        if (h.call != nullptr)
            h.call (target, cause);
    }

    return result;
}

juce::String SafePropertiesFile::toText (const juce::StringPairArray& values)
{
    juce::MemoryOutputStream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n";

    for (int i = 0; i < values.size(); ++i)
    {
        juce::XmlElement value ("VALUE");
        value.setAttribute ("name", values.getAllKeys()[i]);

        // A value that is XML itself is stored as an element, as JUCE stores it, when it reads back
        // as the same text; any other as text.
        const auto& text = values.getAllValues()[i];

        // Plain text such as 44100 doesn't parse, and XML that toSingleLine() writes differently
        // would come back changed from readInto(), so both go into "val".
        if (auto child = XmlReader::parse (text); child.wasOk() && XmlWriter::toSingleLine (*child.element) == text)
            value.addChildElement (child.element.release());
        else
            value.setAttribute ("val", text);

        out << "  ";
        XmlWriter::writeSingleLine (out, value);
        out << "\n";
    }

    out << "</PROPERTIES>\n";
    return out.toUTF8();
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

    // Each change restarts the delay: with 2000, changes at 0 and 1500 ms lead to one save at
    // about 3500 ms. Zero saves before this returns, and a negative value leaves it to an explicit
    // save or the destructor.
    if (options.millisecondsBeforeSaving > 0)
        saveDelay.startTimer (options.millisecondsBeforeSaving);
    else if (options.millisecondsBeforeSaving == 0)
        saveIfNeeded();
}

void SafePropertiesFile::SaveDelay::timerCallback()
{
    // A juce::Timer repeats; save() stops it too, but isn't reached when nothing is unsaved.
    stopTimer();
    file.saveIfNeeded();
}

} // namespace qm::eng
