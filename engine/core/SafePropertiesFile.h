#pragma once

#include "engine/core/FileError.h"

#include <juce_data_structures/juce_data_structures.h>

namespace qm::eng
{

/** A juce::PropertiesFile whose every save goes through a SafeFileWriter, so a full disk never costs
    the settings already there. Its file reads as JUCE's own XML form (VALUE elements in PROPERTIES)
    and is always written in it.

    The file is read here, by XmlReader: the base class is given no file, so JUCE's own parser never
    sees it (it recurses once per level and can loop on a damaged document). Use getFile() on this
    class; the base class's names no file. A file that can't be read leaves the set empty and the
    reason in getLoadError(), and is moved aside as it was (getKeptAside()) before anything is
    saved in its place; when it can't be moved, nothing is ever saved over it.

    The saves it makes itself, after a change (the options' delay) and when it is destroyed, go
    through save() here; the base class never writes. Call save() and saveIfNeeded() on this class:
    the base class's versions of them write nothing. Changes and saves may come from any thread:
    they all run under the set's lock; the delayed save runs on the message thread. */
class SafePropertiesFile : public juce::PropertiesFile
{
public:
    explicit SafePropertiesFile (const Options&);
    SafePropertiesFile (const juce::File&, const Options&);
    /** Saves what changed. */
    ~SafePropertiesFile() override;

    /** Writes every property; a failure keeps the old file and the need to save. */
    juce::Result save();
    /** Saves only when something changed since the last save. */
    juce::Result saveIfNeeded();

    /** The settings file. */
    const juce::File& getFile() const noexcept      { return file; }
    /** Why the file could not be read when it was opened; empty when it was read or did not exist. */
    const juce::String& getLoadError() const noexcept   { return opened.loadError; }
    /** Where the file that could not be read was moved, as it was; empty when none was moved. */
    const juce::File& getKeptAside() const noexcept     { return opened.keptAside; }

    /** Reads a file in JUCE's XML settings form into a set's values; a failure leaves them untouched. */
    static juce::Result readInto (juce::StringPairArray&, const juce::File&);

    /** What opening a settings file found. */
    struct Opened
    {
        juce::String loadError;     ///< why it could not be read; empty when it was read or did not exist
        juce::File keptAside;       ///< where the file that could not be read now is
        bool mayReplace = true;     ///< false when a file that could not be read could not be moved aside either
    };

    /** Reads the file into the values; one that exists but can't be read is moved aside
        (SafeFileWriter::keepAside), so that a save never replaces it. */
    static Opened open (juce::StringPairArray&, const juce::File&);

    /** The settings as text in JUCE's XML settings form: values that are XML themselves as elements. */
    static juce::String toText (const juce::StringPairArray&);

    /** Told of every save of a settings file (this class's, and the engine's PropertyStorage) that the
        file system refused, with the file and the system's cause, on the thread that saved; none
        to take it off again. The program has one, so that no such save fails without a word. */
    static void setSaveFailureHandler (std::function<void (const juce::File&, const FileError&)>);
    /** Writes the text over the settings file; a failure the file system gave goes to the handler. */
    static juce::Result writeSettingsFile (const juce::File&, const juce::String& text);

private:
    /** Saves a while after the last change. */
    struct SaveDelay final : public juce::Timer
    {
        explicit SaveDelay (SafePropertiesFile& f) : file (f) {}
        void timerCallback() override;
        SafePropertiesFile& file;
    };

    const juce::File file;
    const Options options;
    Opened opened;
    SaveDelay saveDelay { *this };

    static Options withoutBaseSaving (Options);
    void propertyChanged() override;

    JUCE_DECLARE_NON_COPYABLE (SafePropertiesFile)
};

} // namespace qm::eng
