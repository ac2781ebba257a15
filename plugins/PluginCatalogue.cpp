/*
 * Keeps track of known plug-ins and scans for new ones. Descriptions live in the engine's
 * knownPluginList, while the hidden, skipped, crashed and Intel-only lists and the extra folders
 * are stored as lines of text in a settings file. Two marker files beside it outlast a crash: one
 * names the plug-in being loaded, the other the file being scanned, and one found left over marks
 * its entry as the culprit. Changes to the stored lists pass through writeList(), which raises a
 * change count that observers can compare.
 */
#include "plugins/PluginCatalogue.h"

#include "engine/core/PropertyStorage.h"
#include "engine/plugins/PluginManager.h"
#include "plugins/PluginArchitecture.h"

namespace qm
{

namespace
{
    // A missing marker and a blank one both read as empty, meaning nothing was interrupted.
    juce::String readMarker (const juce::File& marker)
    {
        return marker.existsAsFile() ? marker.loadFileAsString().trim() : juce::String();
    }

    void writeMarker (const juce::File& marker, const juce::String& text)
    {
        marker.replaceWithText (text, false, false, "\r\n");
    }

    void sortByName (juce::Array<juce::PluginDescription>& types)
    {
        // Character code order, so upper case sorts before lower case.
        std::stable_sort (types.begin(), types.end(), [] (const auto& a, const auto& b)
        {
            return a.name.compare (b.name) < 0;
        });
    }

    juce::PropertiesFile::Options settingsOptions()
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        return options;
    }
}

PluginCatalogue::PluginCatalogue (eng::Engine& e, const juce::File& file)
    : engine (e), settingsFile (file),
      defaultLocations ([] (juce::AudioPluginFormat& format) { return format.getDefaultLocationsToSearch(); })
{
    settingsFile.getParentDirectory().createDirectory();
    properties = std::make_unique<eng::SafePropertiesFile> (settingsFile, settingsOptions());
    // Runs before this object can write a loading marker of its own, so one found here comes from
    // an earlier run.
    checkForCrashDuringLoad();
}

// Reaching the destructor means an orderly shutdown, so a marker still present must not count as a
// crash next time.
PluginCatalogue::~PluginCatalogue()
{
    clearLoadingMarker();
}

juce::File PluginCatalogue::settingsFileFor (eng::Engine& e)
{
    return e.getPropertyStorage().getAppPrefsFolder().getChildFile ("Plugins.settings");
}

// The markers take their names from the settings file: "Plugins.settings" gives "Plugins
// loading.txt".
juce::File PluginCatalogue::getLoadingMarker() const
{
    return settingsFile.getSiblingFile (settingsFile.getFileNameWithoutExtension() + " loading.txt");
}

juce::File PluginCatalogue::getScanningMarker() const
{
    return settingsFile.getSiblingFile (settingsFile.getFileNameWithoutExtension() + " scanning.txt");
}

// Replaces the lookup from which scan() builds each format's search path; the extra folders are
// still added to it.
void PluginCatalogue::setDefaultLocationsForTesting (std::function<juce::FileSearchPath (juce::AudioPluginFormat&)> f)
{
    defaultLocations = std::move (f);
}

int PluginCatalogue::getNumKnownTypes() const
{
    return knownList().getNumTypes();
}

juce::KnownPluginList& PluginCatalogue::knownList() const
{
    return engine.getPluginManager().knownPluginList;
}

//==============================================================================
juce::StringArray PluginCatalogue::readList (const juce::String& key) const
{
    const juce::ScopedLock sl (lock);
    auto value = properties->getValue (key);
    return value.isEmpty() ? juce::StringArray() : juce::StringArray::fromLines (value);
}

// Drops blank and repeated entries, then saves at once so that the change survives a later crash.
// Entries are joined by newlines, so one that contained a newline would come back as two.
void PluginCatalogue::writeList (const juce::String& key, const juce::StringArray& entries)
{
    juce::StringArray cleaned;

    for (auto& entry : entries)
        if (entry.trim().isNotEmpty())
            cleaned.addIfNotAlreadyThere (entry);

    const juce::ScopedLock sl (lock);
    properties->setValue (key, cleaned.joinIntoString ("\n"));
    properties->saveIfNeeded();
    // Rises on each write, even when the stored text is the same as before.
    ++changeCount;
}

// Holds the lock across read, change and write, so that two threads cannot overwrite each other's
// edits. Both helpers take the lock again, which works because JUCE's CriticalSection is
// re-entrant. The callback runs under the lock and should be short.
void PluginCatalogue::updateList (const juce::String& key, const std::function<void (juce::StringArray&)>& change)
{
    const juce::ScopedLock sl (lock);
    auto entries = readList (key);
    change (entries);
    writeList (key, entries);
}

void PluginCatalogue::checkForCrashDuringLoad()
{
    const auto marker = getLoadingMarker();
    const auto identifier = readMarker (marker);

    if (identifier.isNotEmpty())
        updateList (crashedKey, [&] (auto& list) { list.addIfNotAlreadyThere (identifier); });

    // Deleted only after the list is saved. Ending the process between the two steps just repeats
    // the work, and the duplicate check then adds nothing.
    marker.deleteFile();
}

//==============================================================================
juce::Array<juce::PluginDescription> PluginCatalogue::allTypes() const
{
    auto types = knownList().getTypes();
    sortByName (types);
    return types;
}

juce::Array<juce::PluginDescription> PluginCatalogue::visibleEffects() const
{
    const auto hidden = readList (hiddenKey);
    juce::Array<juce::PluginDescription> effects;

    // Needing at least one input channel leaves out plug-ins that only generate sound, even if
    // they are not flagged as instruments.
    for (auto& type : knownList().getTypes())
        if (! type.isInstrument && type.numInputChannels > 0 && ! hidden.contains (type.createIdentifierString()))
            effects.add (type);

    sortByName (effects);
    return effects;
}

// An unknown identifier gives a default description with empty fields, not an error.
juce::PluginDescription PluginCatalogue::typeForIdentifier (const juce::String& identifier) const
{
    if (auto type = knownList().getTypeForIdentifierString (identifier))
        return *type;

    return {};
}

bool PluginCatalogue::isHidden (const juce::PluginDescription& type) const
{
    return readList (hiddenKey).contains (type.createIdentifierString());
}

void PluginCatalogue::setHidden (const juce::PluginDescription& type, bool hidden)
{
    const auto identifier = type.createIdentifierString();

    updateList (hiddenKey, [&] (auto& list)
    {
        if (hidden)
            list.addIfNotAlreadyThere (identifier);
        else
            list.removeString (identifier);
    });
}

juce::Array<juce::File> PluginCatalogue::extraFolders() const
{
    juce::Array<juce::File> folders;

    // Relative paths are dropped, since juce::File expects absolute ones. Folders that do not
    // exist stay in the result; scan() passes over them.
    for (auto& path : readList (foldersKey))
        if (juce::File::isAbsolutePath (path))
            folders.addIfNotAlreadyThere (juce::File (path));

    return folders;
}

void PluginCatalogue::addFolder (const juce::File& folder)
{
    updateList (foldersKey, [&] (auto& list) { list.addIfNotAlreadyThere (folder.getFullPathName()); });
}

void PluginCatalogue::removeFolder (const juce::File& folder)
{
    updateList (foldersKey, [&] (auto& list) { list.removeString (folder.getFullPathName()); });

    // Forgets the folder's plug-ins right away instead of at the next scan. getTypes() returns a
    // copy, so removing inside the loop is fine, and the path test passes over identifiers that
    // are not files.
    for (auto& type : knownList().getTypes())
        if (juce::File::isAbsolutePath (type.fileOrIdentifier)
             && juce::File (type.fileOrIdentifier).isAChildOf (folder))
            knownList().removeType (type);
}

bool PluginCatalogue::crashedWhileLoading (const juce::String& identifier) const
{
    return crashedList().contains (identifier);
}

// Call this before loading a plug-in and clearLoadingMarker() once the load returns. A marker that
// survives until the next construction puts its identifier on the crashed list.
void PluginCatalogue::markLoading (const juce::String& identifier)
{
    writeMarker (getLoadingMarker(), identifier);
}

void PluginCatalogue::clearLoadingMarker()
{
    getLoadingMarker().deleteFile();
}

//==============================================================================
void PluginCatalogue::removeKnownTypesForFile (const juce::String& fileOrIdentifier)
{
    for (auto& type : knownList().getTypes())
        if (type.fileOrIdentifier == fileOrIdentifier)
            knownList().removeType (type);
}

// Gathers the candidate files of all formats first and then examines them one by one, so that
// progress has a fixed total. The skipped and Intel-only lists are built in local copies and
// stored at the end, also after a cancel.
PluginCatalogue::ScanResult PluginCatalogue::scan (bool retrySkipped,
                                                   const std::function<bool()>& shouldExit,
                                                   const std::function<void (const Progress&)>& onProgress)
{
    ScanResult result;
    auto& known = knownList();
    auto skipped = retrySkipped ? juce::StringArray() : skippedList();

    if (retrySkipped)
    {
        // JUCE refuses to scan a blacklisted file, so a retry has to lift that first.
        // skippedList() still gives the old entries here because the new list is not stored yet.
        for (auto& file : skippedList())
            known.removeFromBlacklist (file);

        writeList (crashedKey, {});
    }

    // The previous scan died inside this file.
    const auto scanningMarker = getScanningMarker();

    // Applies to a retry as well: the file that ended the last scan is added after the list was
    // emptied, so this run passes over it.
    if (auto crashedFile = readMarker (scanningMarker); crashedFile.isNotEmpty())
    {
        skipped.addIfNotAlreadyThere (crashedFile);
        removeKnownTypesForFile (crashedFile);
    }

    scanningMarker.deleteFile();

    // Starts empty on each scan, so a file since replaced by a build that runs here drops off the
    // list.
    juce::StringArray intelOnly;
    std::vector<std::pair<juce::AudioPluginFormat*, juce::String>> work;

    for (auto* format : engine.getPluginManager().pluginFormatManager.getFormats())
    {
        if (! format->canScanForPlugins())
            continue;

        auto path = defaultLocations (*format);

        for (auto& folder : extraFolders())
            if (folder.isDirectory())
                path.add (folder);

        // Without this, an extra folder inside a default location would be searched twice and its
        // files queued twice.
        path.removeRedundantPaths();
        path.removeNonExistentPaths();

        for (auto& file : format->searchPathsForPlugins (path, true, false))
            work.emplace_back (format, file);

        // Drops plug-ins of this format that are gone from the disk. This happens before any file
        // is examined, so a cancel does not prevent it.
        for (auto& type : known.getTypes())
            if (type.pluginFormatName == format->getName() && ! format->doesPluginStillExist (type))
                known.removeType (type);
    }

    const auto numItems = (int) work.size();

    for (int i = 0; i < numItems; ++i)
    {
        // Cancelling takes effect between files; one already being scanned is finished first.
        if (shouldExit && shouldExit())
        {
            result.cancelled = true;
            break;
        }

        auto& [format, file] = work[(size_t) i];

        // Reported before the file is examined, so the third of eight files shows 0.25 and the
        // value never reaches 1.
        if (onProgress)
            onProgress ({ format->getNameOfPluginFromIdentifier (file), (float) i / (float) numItems });

        if (skipped.contains (file))
            continue;

        // Formats may identify a plug-in by something other than a path; those cannot be inspected
        // and go straight on.
        if (juce::File::isAbsolutePath (file) && ! pluginarch::canRunOnThisMachine (juce::File (file)))
        {
            intelOnly.addIfNotAlreadyThere (file);
            removeKnownTypesForFile (file);
            continue;
        }

        // A listed plug-in that has not changed since its last scan is not opened again.
        if (known.isListingUpToDate (file, *format))
            continue;

        // The marker has to be on disk before the plug-in is opened and go only after the call
        // returns; that window is how the next scan knows which file brought this one down.
        writeMarker (scanningMarker, file);
        juce::OwnedArray<juce::PluginDescription> found;
        // Passing false makes JUCE open the file even if it is already listed, which a changed
        // plug-in needs.
        known.scanAndAddFile (file, false, found, *format);
        scanningMarker.deleteFile();

        // A file that yields no plug-in is passed over by later scans until one runs with
        // retrySkipped.
        if (found.isEmpty())
            skipped.addIfNotAlreadyThere (file);
    }

    // The files not reached were not examined; what was known of them still holds.
    if (result.cancelled)
        for (auto& file : intelOnlyList())
            intelOnly.addIfNotAlreadyThere (file);

    writeList (skippedKey, skipped);
    writeList (intelOnlyKey, intelOnly);
    // Tells the list's custom scanner, if one is set, that no more files are coming.
    known.scanFinished();

    // Read back from storage, so the result matches the cleaned lists that other callers see.
    result.skipped = skippedList();
    result.intelOnly = intelOnlyList();
    result.numEffects = visibleEffects().size();
    return result;
}

} // namespace qm
