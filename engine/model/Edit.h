#pragma once

#include "engine/core/EditItemID.h"
#include "engine/core/ProjectItemID.h"
#include "engine/model/TrackInsertPoint.h"
#include "engine/model/ValueTreeObjectList.h"

#include <juce_data_structures/juce_data_structures.h>

#include <set>

namespace qm::eng
{

class Engine;
class Track;
class AudioTrack;
class MarkerTrack;
class Clip;
class Plugin;
class PluginList;
class PluginCache;
class VolumeAndPanPlugin;
class TempoSequence;
class MarkerManager;
class TransportControl;
class EditInputDevices;
class EditPlaybackContext;

/** The song document: a state tree rooted at EDIT with its undo manager and the objects that view it. */
class Edit : private juce::ValueTree::Listener
{
public:
    struct Options
    {
        Engine& engine;
        juce::ValueTree editState;
        ProjectItemID editProjectItemID;                  // a new one is made when invalid
        int numUndoLevelsToStore = 30;
        std::function<juce::File()> editFileRetriever;
        std::function<juce::File (const juce::String&)> filePathResolver;
        int numAudioTracks = 1;                           // tracks added when the state has none
    };

    explicit Edit (Options);
    ~Edit() override;

    Engine& engine;
    juce::ValueTree state;

    juce::UndoManager& getUndoManager() noexcept        { return undoManager; }
    TempoSequence& getTempoSequence() noexcept          { return *tempoSequence; }
    MarkerManager& getMarkerManager() noexcept          { return *markerManager; }
    PluginCache& getPluginCache() noexcept              { return *pluginCache; }
    PluginList& getMasterPluginList() noexcept          { return *masterPluginList; }
    juce::ReferenceCountedObjectPtr<VolumeAndPanPlugin> getMasterVolumePlugin() const;

    TransportControl& getTransport() const noexcept     { return *transport; }
    EditInputDevices& getEditInputDevices() const noexcept  { return *editInputDevices; }
    /** The allocated playback, or null. */
    EditPlaybackContext* getCurrentPlaybackContext() const;
    /** Rebuilds the playback graph (coalesced) when the playback is allocated. */
    void restartPlayback();

    /** Every track (audio and marker) in edit order. */
    const juce::ReferenceCountedArray<Track>& getTracks() const;
    MarkerTrack* getMarkerTrack() const;
    /** The marker track, added (through the undo manager) when missing. */
    MarkerTrack* ensureMarkerTrack();

    /** Null at the track limit. */
    juce::ReferenceCountedObjectPtr<AudioTrack> insertNewAudioTrack (TrackInsertPoint, bool addDefaultTrackPlugins = true);
    void deleteTrack (Track*);

    /** The end of the last clip on any audio track (markers excluded). */
    double getLength() const;

    /** Aux buses are numbered 0 .. maxNumAuxBuses - 1. */
    static constexpr int maxNumAuxBuses = 32;
    /** A bus number within the buses that exist. */
    static int limitAuxBus (int bus) noexcept       { return juce::jlimit (0, maxNumAuxBuses - 1, bus); }

    void setAuxBusName (int bus, const juce::String& name);
    juce::String getAuxBusName (int bus) const;

    juce::CachedValue<bool> clickTrackEnabled, clickTrackEmphasiseBars;
    juce::CachedValue<float> clickTrackGain;
    juce::CachedValue<bool> recordingPunchInOut;       // transport state: no undo, never "changed"

    bool hasChangedSinceSaved() const noexcept          { return changed; }
    void resetChangedStatus();
    /** Marks the edit changed, as any content change does. */
    void markAsChanged() noexcept                       { changed = true; }

    ProjectItemID getProjectItemID() const noexcept     { return projectItemID; }
    const std::function<juce::File()>& getEditFileRetriever() const noexcept    { return editFileRetriever; }
    juce::File getEditFile() const;

    std::function<juce::File()> editFileRetriever;
    std::function<juce::File (const juce::String&)> filePathResolver;

    EditItemID createNewItemID();
    /** Writes the next free item id into the state (done before saving). */
    void flushState();

    int getNumUndoLevels() const noexcept               { return numUndoLevels; }

    /** Whether a clip of this edit plays the file or lists it as a take, or did at any time since
        the edit was made (a deleted clip that undo can bring back included): a new file must never
        take such a name, even when the file itself has gone from the disk. */
    bool hasReferencedFile (const juce::File&) const;

private:
    class TrackList;

    ProjectItemID projectItemID;
    int numUndoLevels;
    juce::UndoManager undoManager;
    juce::uint64 nextID = 1;
    bool changed = false;
    /** Full paths of every source named in the state since it was loaded; only ever grows. */
    std::set<juce::String> referencedFiles;

    std::unique_ptr<PluginCache> pluginCache;
    std::unique_ptr<TempoSequence> tempoSequence;
    std::unique_ptr<MarkerManager> markerManager;
    std::unique_ptr<PluginList> masterPluginList, masterVolumeList;
    std::unique_ptr<TrackList> trackList;
    std::unique_ptr<EditInputDevices> editInputDevices;
    std::unique_ptr<TransportControl> transport;

    void ensureStandardChildren();
    void noteReferencedFiles (const juce::ValueTree&, bool withChildren);
    static bool isContent (const juce::ValueTree&);

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;

    JUCE_DECLARE_NON_COPYABLE (Edit)
};

/** A new, empty edit state with a random project item id. */
juce::ValueTree createEmptyEditState (Engine&, ProjectItemID = ProjectItemID::createNewID (0));

/** The state stored in an edit file; an invalid tree when the file is not a readable EDIT document. */
juce::ValueTree loadEditFromFile (Engine&, const juce::File&);

/** Audio tracks in edit order. */
juce::Array<AudioTrack*> getAudioTracks (const Edit&);

/** The clip with that id on any track, or null. */
Clip* findClipForID (const Edit&, EditItemID);

/** Every plug-in of the edit: master list, track and clip chains (the master volume only when asked). */
juce::ReferenceCountedArray<Plugin> getAllPlugins (const Edit&, bool includeMasterVolume = false);

} // namespace qm::eng
