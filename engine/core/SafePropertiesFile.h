#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace qm::eng
{

/** A juce::PropertiesFile whose every save goes through a SafeFileWriter, so a full disk never costs
    the settings already there. Its file reads as JUCE's own XML form (VALUE elements in PROPERTIES)
    and is always written in it.

    The file is read here, by XmlReader: the base class is given no file, so JUCE's own parser never
    sees it (it recurses once per level and can loop on a damaged document). Use getFile() on this
    class; the base class's names no file. A file that can't be read leaves the set empty and the
    reason in getLoadError(); the next save replaces it.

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
    const juce::String& getLoadError() const noexcept   { return loadError; }

    /** Reads a file in JUCE's XML settings form into a set's values; a failure leaves them untouched. */
    static juce::Result readInto (juce::StringPairArray&, const juce::File&);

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
    juce::String loadError;
    SaveDelay saveDelay { *this };

    static Options withoutBaseSaving (Options);
    void propertyChanged() override;

    JUCE_DECLARE_NON_COPYABLE (SafePropertiesFile)
};

} // namespace qm::eng
