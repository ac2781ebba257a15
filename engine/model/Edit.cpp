/*
 * Keeps an edit as one value tree with objects that follow it. The constructor first settles the
 * project id, the item ids and the standard children, then builds the objects bound to those
 * children, and finally attaches the listener, playback and any default tracks. After that, edits
 * go through the tree: the track list makes the track objects, while the listener callbacks note
 * source files and set the changed flag. flushState brings the next id and the plug-ins' state
 * into the tree, and the destructor takes playback down before the objects it uses.
 */
#include "engine/model/Edit.h"
#include "engine/devices/EditInputDevices.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/playback/TransportControl.h"
#include "engine/core/Engine.h"
#include "engine/core/IDs.h"
#include "engine/core/SafeFileWriter.h"
#include "engine/core/XmlReader.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/MarkerManager.h"
#include "engine/model/MarkerTrack.h"
#include "engine/model/SourceFileReference.h"
#include "engine/model/TempoSequence.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/PluginCache.h"
#include "engine/plugins/PluginList.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

#include <unordered_map>

namespace qm::eng
{

namespace
{
    bool isTrackState (const juce::ValueTree& v)
    {
        return v.hasType (IDs::TRACK) || v.hasType (IDs::MARKERTRACK);
    }

    // Looks at every element whatever its type, so an id on an unfamiliar element is reserved too.
    juce::uint64 highestItemID (const juce::ValueTree& v)
    {
        auto highest = EditItemID::fromProperty (v, IDs::id).getRawID();

        for (const auto& child : v)
            highest = std::max (highest, highestItemID (child));

        return highest;
    }

    // Ids count up from 1 by one per item made: a document whose ids reach this far was not written
    // by counting, and new ids past it could run into the end of the range and wrap onto old ones.
    constexpr juce::uint64 largestUsableID = (juce::uint64) 1 << 63;

    // Parents are numbered before their children, with one counter running through the whole
    // recursion. Ids 7, 9, 7 in document order become 1, 2, 3, and the map holds 7 to 1 and 9 to
    // 2.
    void collectNewIDs (juce::ValueTree& v, std::unordered_map<juce::uint64, juce::uint64>& renamed, juce::uint64& last)
    {
        if (v.hasProperty (IDs::id))
        {
            const auto old = EditItemID::fromProperty (v, IDs::id).getRawID();
            EditItemID::fromRawID (++last).writeID (v, IDs::id, nullptr);
            renamed.emplace (old, last);    // a duplicated id keeps the first item's new one for references
        }

        for (auto child : v)
            collectNewIDs (child, renamed, last);
    }

    // Needs the complete map, since a targetID may name an item further down the document. A
    // target that is not in the map stays as it is.
    void renameReferences (juce::ValueTree& v, const std::unordered_map<juce::uint64, juce::uint64>& renamed)
    {
        if (v.hasProperty (IDs::targetID))
            if (auto found = renamed.find (EditItemID::fromProperty (v, IDs::targetID).getRawID()); found != renamed.end())
                EditItemID::fromRawID (found->second).writeID (v, IDs::targetID, nullptr);

        for (auto child : v)
            renameReferences (child, renamed);
    }

    /** Numbers every item of the document again from 1, in document order, references included;
        returns the largest id given. */
    juce::uint64 renumberItemIDs (juce::ValueTree& state)
    {
        std::unordered_map<juce::uint64, juce::uint64> renamed;
        juce::uint64 last = 0;
        collectNewIDs (state, renamed, last);
        renameReferences (state, renamed);
        return last;
    }

    // The standard children in the order a new edit has them (tracks follow).
    const juce::Identifier* standardChildren[] = { &IDs::TEMPOSEQUENCE, &IDs::TRANSPORT, &IDs::CLICKTRACK, &IDs::AUXBUSNAMES,
                                                   &IDs::INPUTDEVICES, &IDs::MASTERVOLUME, &IDs::MASTERPLUGINS };
}

//==============================================================================
class Edit::TrackList : public ValueTreeObjectList<Track>
{
public:
    explicit TrackList (Edit& e) : ValueTreeObjectList<Track> (e.state), edit (e)
    {
        // The edit reference is set by now, as createNewObject needs it. Edit's trackList pointer
        // is still null while these first tracks are built, so their constructors must not call
        // getTracks().
        rebuildObjects();
    }

    ~TrackList() override
    {
        freeObjects();
    }

    bool isSuitableType (const juce::ValueTree& v) const override   { return isTrackState (v); }

    juce::ReferenceCountedObjectPtr<Track> createNewObject (const juce::ValueTree& v) override
    {
        if (v.hasType (IDs::MARKERTRACK))
            return new MarkerTrack (edit, v);

        // isSuitableType admits two types only, so whatever is not a MARKERTRACK is a TRACK.
        return new AudioTrack (edit, v);
    }

    Edit& edit;
};

//==============================================================================
juce::ValueTree createEmptyEditState (Engine&, ProjectItemID projectID)
{
    juce::ValueTree edit (IDs::EDIT);
    edit.setProperty (IDs::projectID, projectID.toString(), nullptr);
    edit.setProperty (IDs::appVersion, 1, nullptr);

    // The children start out empty; the Edit constructor adds the first tempo, time signature and
    // master volume plug-in.
    for (auto* type : standardChildren)
        edit.appendChild (juce::ValueTree (*type), nullptr);

    return edit;
}

// Gives an invalid tree when the file is missing, does not parse or has a root other than EDIT.
// Callers need to test for that, as the Edit constructor asserts an EDIT tree.
juce::ValueTree loadEditFromFile (Engine&, const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    SafeFileWriter::removeLeftovers (file);

    auto xml = XmlReader::parseFile (file);

    if (! xml.wasOk() || xml.element->getTagName() != IDs::EDIT.toString())
        return {};

    return juce::ValueTree::fromXml (*xml.element);
}

//==============================================================================
Edit::Edit (Options options)
    : engine (options.engine),
      state (options.editState),
      editFileRetriever (options.editFileRetriever),
      filePathResolver (options.filePathResolver),
      projectItemID (options.editProjectItemID),
      numUndoLevels (juce::jmax (1, options.numUndoLevelsToStore))
{
    jassert (state.hasType (IDs::EDIT));
    // With a unit budget of 0, the minimum number of transactions alone decides how much history
    // is kept, however large the single steps are.
    undoManager.setMaxNumberOfStoredUnits (0, numUndoLevels);

    // The id from the options wins over the document's, and a new one is made when neither is
    // valid. The result is written back without undo, so the tree and the member agree.
    if (! projectItemID.isValid())
        projectItemID = ProjectItemID::fromProperty (state, IDs::projectID);

    if (! projectItemID.isValid())
        projectItemID = ProjectItemID::createNewID (0);

    if (state[IDs::projectID].toString() != projectItemID.toString())
        state.setProperty (IDs::projectID, projectItemID.toString(), nullptr);

    // Every id read from the document is checked against the largest in it, so new items never
    // reuse one: a stored next id past the usable range is ignored, and a document whose items
    // already sit there is numbered afresh.
    auto highest = highestItemID (state);

    if (highest >= largestUsableID)
        highest = renumberItemIDs (state);

    const auto stored = EditItemID::fromProperty (state, IDs::nextID).getRawID();
    // With ids up to 12 in the document, a stored 20 is used as it stands, so numbers given to
    // items since deleted are not handed out again; a stored 5 gives 13.
    nextID = stored > highest && stored <= largestUsableID ? stored : highest + 1;

    // Comes after nextID is set, because it may need an id for a new master volume plug-in, and
    // before the members below, which bind to the children it guarantees.
    ensureStandardChildren();

    auto* um = &undoManager;
    auto click = state.getChildWithName (IDs::CLICKTRACK);
    // Hides the member of the same name, hence this->transport further down.
    auto transport = state.getChildWithName (IDs::TRANSPORT);
    clickTrackEnabled.referTo (click, IDs::enabled, um, false);
    clickTrackEmphasiseBars.referTo (click, IDs::emphasiseBars, um, false);
    clickTrackGain.referTo (click, IDs::gain, um, 0.5f);
    // No undo manager here: undoing an edit leaves punch in and out as the user last set it.
    recordingPunchInOut.referTo (transport, IDs::recordPunchInOut, nullptr, false);

    pluginCache = std::make_unique<PluginCache> (*this);
    tempoSequence = std::make_unique<TempoSequence> (*this, state.getChildWithName (IDs::TEMPOSEQUENCE));
    markerManager = std::make_unique<MarkerManager> (*this);
    masterVolumeList = std::make_unique<PluginList> (*this, state.getChildWithName (IDs::MASTERVOLUME), PluginList::Owner::none());
    masterPluginList = std::make_unique<PluginList> (*this, state.getChildWithName (IDs::MASTERPLUGINS), PluginList::Owner::forMaster());
    trackList = std::make_unique<TrackList> (*this);

    // Run by hand once, as the listener attached next hears only of later changes.
    noteReferencedFiles (state, true);
    state.addListener (this);
    editInputDevices = std::make_unique<EditInputDevices> (*this);
    this->transport = std::make_unique<TransportControl> (*this);

    // Each track is placed after the current last one, so they stand in the order of their
    // numbers. An empty insert point would put each new track in front of the others.
    if (getAudioTracks (*this).isEmpty())
        for (int i = 0; i < options.numAudioTracks; ++i)
            insertNewAudioTrack ({ nullptr, getTracks().getLast().get() });

    // The default tracks went through the undo manager and the listener; a newly opened edit must
    // still count as unchanged, with nothing to undo.
    undoManager.clearUndoHistory();
    changed = false;
}

Edit::~Edit()
{
    transport.reset();      // playback goes first: its graphs hold the edit's plug-ins
    editInputDevices.reset();
    // Detached before the lists go, so nothing they do to the tree calls back into a
    // half-destroyed edit.
    state.removeListener (this);
    trackList.reset();
    masterPluginList.reset();
    masterVolumeList.reset();
    // Follows the track and master lists, which hold plug-ins of their own until they are gone.
    pluginCache->clear();
    undoManager.clearUndoHistory();
}

// Adds what is missing without undo and leaves existing children where they are. In a document
// with only TEMPOSEQUENCE and CLICKTRACK, TRANSPORT goes in at index 1, CLICKTRACK moves to 2, and
// the rest follow from 3.
void Edit::ensureStandardChildren()
{
    int insertIndex = 0;

    for (auto* type : standardChildren)
    {
        auto child = state.getChildWithName (*type);

        if (! child.isValid())
        {
            child = juce::ValueTree (*type);
            state.addChild (child, insertIndex, nullptr);
        }

        insertIndex = state.indexOf (child) + 1;
    }

    auto tempo = state.getChildWithName (IDs::TEMPOSEQUENCE);

    // Index 0 puts the tempo ahead of a TIMESIG that is already there.
    if (! tempo.getChildWithName (IDs::TEMPO).isValid())
        tempo.addChild (juce::ValueTree (IDs::TEMPO, { { IDs::startBeat, 0.0 }, { IDs::bpm, 120.0 } }), 0, nullptr);

    if (! tempo.getChildWithName (IDs::TIMESIG).isValid())
        tempo.appendChild (juce::ValueTree (IDs::TIMESIG, { { IDs::startBeat, 0.0 }, { IDs::numerator, 4 }, { IDs::denominator, 4 } }), nullptr);

    auto masterVolume = state.getChildWithName (IDs::MASTERVOLUME);

    if (! masterVolume.getChildWithName (IDs::PLUGIN).isValid())
    {
        auto plugin = VolumeAndPanPlugin::create();
        createNewItemID().writeID (plugin, IDs::id, nullptr);
        masterVolume.appendChild (plugin, nullptr);
    }
}

//==============================================================================
void Edit::restartPlayback()
{
    if (auto* context = getCurrentPlaybackContext())
        context->rebuildGraphAsync();
}

EditPlaybackContext* Edit::getCurrentPlaybackContext() const
{
    // The transport is null until the end of the constructor and again once the destructor has
    // begun, and calls can arrive at both times.
    return transport != nullptr ? transport->getCurrentPlaybackContext() : nullptr;
}

juce::ReferenceCountedObjectPtr<VolumeAndPanPlugin> Edit::getMasterVolumePlugin() const
{
    for (auto* p : masterVolumeList->getPlugins())
        if (auto* v = dynamic_cast<VolumeAndPanPlugin*> (p))
            return v;

    return {};
}

const juce::ReferenceCountedArray<Track>& Edit::getTracks() const
{
    return trackList->getObjects();
}

MarkerTrack* Edit::getMarkerTrack() const
{
    for (auto* t : getTracks())
        if (auto* m = dynamic_cast<MarkerTrack*> (t))
            return m;

    return nullptr;
}

MarkerTrack* Edit::ensureMarkerTrack()
{
    if (auto* m = getMarkerTrack())
        return m;

    juce::ValueTree track (IDs::MARKERTRACK);
    createNewItemID().writeID (track, IDs::id, nullptr);
    track.setProperty (IDs::name, "Markers", nullptr);

    auto first = getTracks().getFirst();
    // In front of the first track, which keeps it behind the standard children; -1 appends it when
    // there are no tracks.
    state.addChild (track, first != nullptr ? state.indexOf (first->state) : -1, &undoManager);
    // Looked up again, because the object is made by the track list in answer to addChild.
    return getMarkerTrack();
}

juce::ReferenceCountedObjectPtr<AudioTrack> Edit::insertNewAudioTrack (TrackInsertPoint insertPoint,
                                                                     bool addDefaultTrackPlugins)
{
    auto audioTracks = getAudioTracks (*this);

    // Only audio tracks count towards the limit; the marker track does not.
    if (audioTracks.size() >= engine.getEngineBehaviour().getEditLimits().maxNumTracks)
        return {};

    juce::ValueTree track (IDs::TRACK);
    createNewItemID().writeID (track, IDs::id, nullptr);
    // The number is the current count plus one, not a unique one: with Track 1 and Track 3 left,
    // the new track is also called Track 3.
    track.setProperty (IDs::name, "Track " + juce::String (audioTracks.size() + 1), nullptr);

    if (addDefaultTrackPlugins)
    {
        // The order here is the order in the chain: volume first, then the meter. Both are in
        // place before the track is added, so undo takes them away together with it.
        for (auto type : { juce::String (VolumeAndPanPlugin::xmlTypeName), juce::String (LevelMeterPlugin::xmlTypeName) })
            if (auto p = pluginCache->createNewPlugin (type, {}))
                track.appendChild (p->state, nullptr);
    }

    // The track goes right after preceding if that is in this edit. With neither preceding nor
    // parent it goes in front of the first track, even a marker track. In all other cases -1
    // appends it.
    int index = -1;

    if (insertPoint.preceding != nullptr && insertPoint.preceding->state.getParent() == state)
        index = state.indexOf (insertPoint.preceding->state) + 1;
    else if (insertPoint.parent == nullptr && insertPoint.preceding == nullptr && ! getTracks().isEmpty())
        index = state.indexOf (getTracks().getFirst()->state);

    state.addChild (track, index, &undoManager);

    // Trees compare equal when they share the same node, so this finds the object made for exactly
    // this element.
    for (auto* t : getTracks())
        if (t->state == track)
            return dynamic_cast<AudioTrack*> (t);

    return {};
}

void Edit::deleteTrack (Track* track)
{
    // A track that was already removed, or belongs to another edit, has a different parent and is
    // left alone.
    if (track != nullptr && track->state.getParent() == state)
        state.removeChild (track->state, &undoManager);
}

double Edit::getLength() const
{
    double end = 0.0;

    // Marker clips do not lengthen the edit; without any audio or MIDI clips the length is 0.
    for (auto* t : getAudioTracks (*this))
        for (auto* c : t->getClips())
            end = std::max (end, c->getPosition().getEnd());

    return end;
}

void Edit::setAuxBusName (int bus, const juce::String& name)
{
    if (bus < 0 || bus >= maxNumAuxBuses)
        return;

    // Each bus has its own property, bus0, bus1 and so on, and a name outside the range is dropped
    // above.
    state.getChildWithName (IDs::AUXBUSNAMES).setProperty ("bus" + juce::String (bus), name, &undoManager);
}

juce::String Edit::getAuxBusName (int bus) const
{
    // A bus that was never named gives an empty string.
    return state.getChildWithName (IDs::AUXBUSNAMES)["bus" + juce::String (bus)].toString();
}

void Edit::resetChangedStatus()
{
    changed = false;
}

juce::File Edit::getEditFile() const
{
    return editFileRetriever ? editFileRetriever() : juce::File();
}

// Counts in memory and outside the undo manager, so undoing an insertion does not free its id for
// another item.
EditItemID Edit::createNewItemID()
{
    return EditItemID::fromRawID (nextID++);
}

void Edit::flushState()
{
    auto text = EditItemID::fromRawID (nextID).toString();

    // Compared as text first, so the tree is written only if ids were handed out since the last
    // flush.
    if (state[IDs::nextID].toString() != text)
        state.setProperty (IDs::nextID, text, nullptr);

    for (auto* p : getAllPlugins (*this, true))
        p->flushPluginStateToValueTree();
}

//==============================================================================
bool Edit::hasReferencedFile (const juce::File& file) const
{
    // Answers for every file a source has named since the edit was opened, not only for those in
    // use now.
    return referencedFiles.count (file.getFullPathName()) > 0;
}

void Edit::noteReferencedFiles (const juce::ValueTree& v, bool withChildren)
{
    // A source that resolves to no file is passed over, so an empty path is not noted.
    if (v.hasProperty (IDs::source))
        if (const auto file = resolveSource (*this, v[IDs::source].toString()); file != juce::File())
            referencedFiles.insert (file.getFullPathName());

    if (withChildren)
        for (const auto& child : v)
            noteReferencedFiles (child, true);
}

bool Edit::isContent (const juce::ValueTree& v)
{
    // Starts at the element itself and climbs to the root, so a change at any depth below these
    // two counts as a setting. Switching recordPunchInOut, for one, does not make the edit
    // changed.
    for (auto t = v; t.isValid(); t = t.getParent())
        if (t.hasType (IDs::TRANSPORT) || t.hasType (IDs::INPUTDEVICES))
            return false;

    return true;
}

void Edit::valueTreePropertyChanged (juce::ValueTree& v, const juce::Identifier& property)
{
    // Written by flushState as bookkeeping; counting it would mark an edit as changed merely for
    // being flushed.
    if (v == state && property == IDs::nextID)
        return;

    // The old value stays noted: undo can bring it back.
    if (property == IDs::source)
        noteReferencedFiles (v, false);

    if (isContent (v))
        changed = true;
}

void Edit::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    // A whole subtree arrives in one call, so a track brought back with its clips has to be
    // searched to the bottom.
    noteReferencedFiles (child, true);

    if (isContent (parent))
        changed = true;
}

void Edit::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int)
{
    // The parent is asked because the removed child no longer leads up to the edit's tree.
    if (isContent (parent))
        changed = true;
}

void Edit::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    if (isContent (parent))
        changed = true;
}

//==============================================================================
juce::Array<AudioTrack*> getAudioTracks (const Edit& edit)
{
    juce::Array<AudioTrack*> tracks;

    for (auto* t : edit.getTracks())
        if (auto* a = dynamic_cast<AudioTrack*> (t))
            tracks.add (a);

    return tracks;
}

Clip* findClipForID (const Edit& edit, EditItemID id)
{
    // Otherwise an invalid id could match a clip whose element carries no usable id.
    if (! id.isValid())
        return nullptr;

    // Goes by ClipTrack rather than AudioTrack, so clips on the marker track are found as well.
    for (auto* t : edit.getTracks())
        if (auto* ct = dynamic_cast<ClipTrack*> (t))
            if (auto* c = ct->findClipForID (id))
                return c;

    return nullptr;
}

juce::ReferenceCountedArray<Plugin> getAllPlugins (const Edit& edit, bool includeMasterVolume)
{
    // Holds references, so the plug-ins outlive a change to the tracks while the caller works
    // through the result. The order is master chain, master volume, then each track's chain
    // followed by those of its clips.
    juce::ReferenceCountedArray<Plugin> plugins;
    // Needed only to reach the master list's accessor; nothing is modified.
    auto& e = const_cast<Edit&> (edit);

    plugins.addArray (e.getMasterPluginList().getPlugins());

    if (includeMasterVolume)
        if (auto v = edit.getMasterVolumePlugin())
            plugins.add (v.get());

    for (auto* t : getAudioTracks (edit))
    {
        plugins.addArray (t->pluginList.getPlugins());

        // Clip types without a chain return null from getPluginList and are passed over.
        for (auto* c : t->getClips())
            if (auto* list = c->getPluginList())
                plugins.addArray (list->getPlugins());
    }

    return plugins;
}

} // namespace qm::eng
