#pragma once

#include "engine/core/Engine.h"
#include "engine/core/SafePropertiesFile.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

namespace qm
{

/** The program's bookkeeping around the engine's known plug-in list: plug-in scans, the files a
    scan skipped or found built for another processor, the plug-ins that crashed the program while
    loading (never loaded again until the user retries), the plug-ins hidden from the Plugins tab and
    the extra folders searched. The lists live only in "Plugins.settings"; every read goes there
    under `lock`. A loading marker beside it tells the next start which plug-in was loading when the
    program died; a scanning marker does the same for the file a scan was checking.

    scan() runs on the scan job's thread; everything else may be called from the message thread at
    the same time. The load gate (crashedWhileLoading, markLoading) runs where the engine loads
    plug-ins. */
class PluginCatalogue
{
public:
    struct Progress
    {
        juce::String name;
        float fraction = 0.0f;
    };

    struct ScanResult
    {
        int numEffects = 0;
        juce::StringArray skipped, intelOnly;
        bool cancelled = false;
    };

    /** Opens the settings file (creating its folder) and records a plug-in whose load the last run
        did not survive. */
    PluginCatalogue (eng::Engine&, const juce::File& settingsFile);

    /** An orderly shutdown: no plug-in is loading, so the loading marker goes too. */
    ~PluginCatalogue();

    /** "Plugins.settings" in the engine's preferences folder. */
    static juce::File settingsFileFor (eng::Engine&);

    /** Where a settings file that could not be read was moved, as it was; empty when none was. */
    const juce::File& getKeptAside() const noexcept     { return properties->getKeptAside(); }
    /** The settings file. */
    const juce::File& getFile() const noexcept          { return properties->getFile(); }

    /** Blocking. Either function may be empty. */
    ScanResult scan (bool retrySkipped,
                     const std::function<bool()>& shouldExit,
                     const std::function<void (const Progress&)>& onProgress);

    /** Known effects (not instruments, with inputs, not hidden), sorted by name. */
    juce::Array<juce::PluginDescription> visibleEffects() const;
    juce::Array<juce::PluginDescription> allTypes() const;
    /** The known description with that identifier string; an empty one when none. */
    juce::PluginDescription typeForIdentifier (const juce::String& identifier) const;

    juce::StringArray skippedList() const       { return readList (skippedKey); }
    juce::StringArray intelOnlyList() const     { return readList (intelOnlyKey); }
    juce::StringArray crashedList() const       { return readList (crashedKey); }

    bool isHidden (const juce::PluginDescription&) const;
    void setHidden (const juce::PluginDescription&, bool hidden);

    /** The extra folders, equal ones once, in list order. */
    juce::Array<juce::File> extraFolders() const;
    void addFolder (const juce::File&);
    /** Also forgets the known plug-ins whose files lie inside the folder. */
    void removeFolder (const juce::File&);

    /** The load gate's test. */
    bool crashedWhileLoading (const juce::String& identifier) const;
    void markLoading (const juce::String& identifier);
    void clearLoadingMarker();

    /** Raised by one after every list write; views compare it, and the known count, separately. */
    int getChangeCount() const noexcept         { return changeCount.load(); }
    /** The number of plug-ins on the engine's known list. */
    int getNumKnownTypes() const;

    juce::File getLoadingMarker() const;
    juce::File getScanningMarker() const;

    /** The default locations searched for one format; tests empty them so the machine's own
        plug-ins stay out. */
    void setDefaultLocationsForTesting (std::function<juce::FileSearchPath (juce::AudioPluginFormat&)>);

    static constexpr const char* crashedKey = "crashedWhileLoading";
    static constexpr const char* skippedKey = "skipped";
    static constexpr const char* intelOnlyKey = "intelOnly";
    static constexpr const char* hiddenKey = "hidden";
    static constexpr const char* foldersKey = "folders";

private:
    eng::Engine& engine;
    juce::File settingsFile;
    std::unique_ptr<eng::SafePropertiesFile> properties;   // its own type: the base class's saves write nothing
    juce::CriticalSection lock;
    std::atomic<int> changeCount { 0 };
    std::function<juce::FileSearchPath (juce::AudioPluginFormat&)> defaultLocations;

    juce::StringArray readList (const juce::String& key) const;
    void writeList (const juce::String& key, const juce::StringArray& entries);
    /** Read, change and write one list as one step under the lock. */
    void updateList (const juce::String& key, const std::function<void (juce::StringArray&)>& change);

    juce::KnownPluginList& knownList() const;
    void removeKnownTypesForFile (const juce::String& fileOrIdentifier);
    void checkForCrashDuringLoad();

    JUCE_DECLARE_NON_COPYABLE (PluginCatalogue)
};

} // namespace qm
