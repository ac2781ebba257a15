/*
 * Opens a song folder as an edit and wraps it in a Session, which adds the return buses and master
 * meters the song needs and then watches the document for changes. Tracks are addressed by their
 * index among the song tracks, with the return buses filtered out. Changes to the song pass
 * through beginEdit, which refuses them while recording and opens an undo step unless a gesture
 * has already opened one. Listeners on the state tree set the unsaved flag, which saveIfChanged
 * reads and a successful save clears.
 */
#include "song/Session.h"

#include "drums/DrumKitPlugin.h"
#include "effects/EffectCatalogue.h"
#include "engine/core/Engine.h"
#include "engine/devices/DeviceManager.h"
#include "engine/core/IDs.h"
#include "engine/model/EditFileOperations.h"
#include "engine/plugins/AuxReturnPlugin.h"
#include "engine/plugins/AuxSendPlugin.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/PluginCache.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "export/LoudnessMeterPlugin.h"
#include "song/SessionKeys.h"
#include "song/SongFolder.h"

namespace qm
{
namespace
{
// The position in returnBuses is the bus number, which is stored on the bus track and in its
// return plug-in. Reordering the entries would give the buses of existing songs the wrong meaning.
struct ReturnBus
{
    const char* name;
    const char* effectId;
    const char* preset;
};

const ReturnBus returnBuses[] = { { "Reverb", "reverb", "Vocal Plate" }, { "Delay", "delay", "Quarter" } };

// Transport state and input assignments are no song content: they never mark a song unsaved.
bool isSongContent (juce::ValueTree tree)
{
    for (; tree.isValid(); tree = tree.getParent())
        if (tree.hasType (eng::IDs::TRANSPORT) || tree.hasType (eng::IDs::INPUTDEVICES))
            return false;

    return true;
}

// The ids of the tracks in child order: a reorder of other top-level elements leaves it alone.
juce::String trackOrderKey (const juce::ValueTree& editState)
{
    // Gives a string such as "12;15;". The separator keeps ids 1 and 23 distinct from 12 and 3.
    juce::String key;

    for (const auto& child : editState)
        if (child.hasType (eng::IDs::TRACK) || child.hasType (eng::IDs::MARKERTRACK))
            key << child[eng::IDs::id].toString() << ";";

    return key;
}

std::unique_ptr<eng::Edit> makeEdit (eng::Engine& engine, const juce::ValueTree& editState, const juce::File& editFile)
{
    // An edit file that could not be loaded ends here as a null edit, which openSession passes on
    // as a null session.
    if (! editState.isValid())
        return {};

    auto id = eng::ProjectItemID::fromProperty (editState, eng::IDs::projectID);

    if (! id.isValid())
        id = eng::ProjectItemID::createNewID (0);

    eng::Edit::Options options { engine, editState, id };
    options.numUndoLevelsToStore = 30;
    // Both lambdas copy editFile, since the edit keeps them after this function's reference has
    // gone.
    options.editFileRetriever = [editFile] { return editFile; };
    options.filePathResolver = [editFile] (const juce::String& path)
    {
        // A relative path is taken from the edit file's own folder, so a song's files are still
        // found after the whole folder has moved.
        return juce::File::isAbsolutePath (path) ? juce::File (path) : editFile.getSiblingFile (path);
    };
    options.numAudioTracks = 0;
    return std::make_unique<eng::Edit> (options);
}

template <typename PluginType>
PluginType* firstOfType (const eng::PluginList& list)
{
    for (auto* p : list)
        if (auto* match = dynamic_cast<PluginType*> (p))
            return match;

    return nullptr;
}

eng::AuxSendPlugin* sendOf (const eng::AudioTrack& track, int bus)
{
    for (auto* p : track.pluginList)
        if (auto* send = dynamic_cast<eng::AuxSendPlugin*> (p); send != nullptr && send->getBusNumber() == bus)
            return send;

    return nullptr;
}
} // namespace

//==============================================================================
std::unique_ptr<Session> openSession (eng::Engine& engine, const ProjectFolder& folder)
{
    const auto editFile = folder.folder.getChildFile (songFolder::editFileName);
    const bool isNew = ! editFile.existsAsFile();
    const auto editState = isNew ? eng::createEmptyEditState (engine) : eng::loadEditFromFile (engine, editFile);

    auto edit = makeEdit (engine, editState, editFile);

    if (edit == nullptr)
        return {};

    // A take interrupted while plug-ins were paused for it left them disabled.
    for (auto* plugin : eng::getAllPlugins (*edit))
    {
        // The flag tells plug-ins paused for a take from those the user switched off; only the
        // flagged ones are enabled again. Removing the flag keeps a later opening from overriding
        // the user's choice.
        if (plugin->state.hasProperty (keys::pausedForTake))
        {
            plugin->setEnabled (true);
            plugin->state.removeProperty (keys::pausedForTake, nullptr);
        }
    }

    // Only a new song gets the limiter and the 0 dB master level. An existing song keeps the
    // master chain it was saved with.
    if (isNew)
    {
        if (auto limiter = edit->getPluginCache().createNewPlugin (effects::pluginTypeFor ("limiter"), {}))
            edit->getMasterPluginList().insertPlugin (limiter, 0);

        if (auto masterVolume = edit->getMasterVolumePlugin())
            masterVolume->setVolumeDb (0.0f);
    }

    edit->resetChangedStatus();
    return std::make_unique<Session> (folder, std::move (edit));
}

//==============================================================================
Session::Session (const ProjectFolder& songFolder, std::unique_ptr<eng::Edit> songEdit)
    : folder (songFolder),
      edit (std::move (songEdit)),
      state (edit->state),
      inputPeaks (edit->engine.getDeviceManager().deviceManager)
{
    ensureReturnBuses();

    auto& master = edit->getMasterPluginList();

    // The meters are looked for first because a saved song may already contain them; adding them
    // unconditionally would stack up another pair at each opening.
    if (firstOfType<LoudnessMeterPlugin> (master) == nullptr)
        if (auto meter = edit->getPluginCache().createNewPlugin (LoudnessMeterPlugin::xmlTypeName, {}))
            master.insertPlugin (meter, -1);

    if (firstOfType<eng::LevelMeterPlugin> (master) == nullptr)
        if (auto meter = edit->getPluginCache().createNewPlugin (eng::LevelMeterPlugin::xmlTypeName, {}))
            master.insertPlugin (meter, -1);

    removeDuplicateClips (false);

    // What opening changed cannot be undone.
    edit->getUndoManager().clearUndoHistory();
    edit->restartPlayback();

    // The track order is recorded before listening starts, so the first reorder has something to
    // be compared with. The buses and meters added above come before the listener too and
    // therefore do not mark the song unsaved.
    trackOrder = trackOrderKey (state);
    state.addListener (this);

    // Monitor modes are engine-wide: the song that gets the device applies its own monitoring, so
    // opening a second song must not silence the first.
    hearYourself = false;
    updateDirectMonitor();

    setRecordingOffsetMs (recordingOffsetMs());
    shareTempo();

    auto& devices = edit->engine.getDeviceManager();
    devices.addChangeListener (this);
    edit->getTransport().addListener (this);
    // The device manager tells each callback the current device as it adds it.
    devices.deviceManager.addAudioCallback (&deviceStopGuard);
    devices.deviceManager.addAudioCallback (&directMonitor);
}

// Undoes the constructor's registrations, so that neither the devices nor the transport call into
// a destroyed object. The pending update is cancelled after those listeners are removed, which
// also drops whatever they had queued until then.
Session::~Session()
{
    resumePausedPlugins();

    auto& devices = edit->engine.getDeviceManager();
    devices.removeChangeListener (this);
    devices.deviceManager.removeAudioCallback (&deviceStopGuard);
    devices.deviceManager.removeAudioCallback (&directMonitor);
    edit->getTransport().removeListener (this);
    cancelPendingUpdate();
    state.removeListener (this);
}

//==============================================================================
bool Session::save()
{
    // A failed save leaves the unsaved flag as it was, so a later saveIfChanged tries again. Only
    // a failed write records a reason in fileError; a missing folder returns before that.
    if (isFolderGone())
        return false;

    eng::EditFileOperations file (*edit);

    if (! file.writeToFile (folder.folder.getChildFile (songFolder::editFileName), false))
    {
        fileError = file.getError();
        return false;
    }

    fileError = {};

    edit->resetChangedStatus();
    // Cleared after the edit's own status is reset, so a change which that reset reports to the
    // listener does not leave the song marked.
    unsaved = false;
    return true;
}

bool Session::isFolderGone() const
{
    return ! folder.folder.isDirectory();
}

bool Session::saveIfChanged()
{
    // A plug-in's own window reports its changes a moment later: take them now, so they count.
    edit->flushState();
    // Returns true without writing when nothing has changed, so the result means "everything is
    // saved" and not "a file was written".
    return ! unsaved || save();
}

void Session::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // The time stamp of the last change is bookkeeping, so writing it does not by itself make the
    // song unsaved.
    if (property != keys::lastSignificantChange && isSongContent (tree))
        unsaved = true;
}

void Session::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&)
{
    if (isSongContent (parent))
        unsaved = true;
}

void Session::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    // The removed child is already detached from the document, so the test has to walk up from its
    // former parent.
    valueTreeChildAdded (parent, child);
}

void Session::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    // Directly under the root only the order of tracks matters, so the key decides. Deeper down,
    // as with the plug-ins of a track, a reorder counts as a change by itself.
    if (parent == state)
    {
        auto key = trackOrderKey (state);

        if (key != trackOrder)
        {
            unsaved = true;
            trackOrder = std::move (key);
        }
    }
    else if (isSongContent (parent))
    {
        unsaved = true;
    }
}

//==============================================================================
juce::Array<eng::AudioTrack*> Session::tracks() const
{
    // The list is built afresh on each call, so a track index is good only until tracks are added,
    // removed or moved.
    auto all = eng::getAudioTracks (*edit);
    all.removeIf ([] (eng::AudioTrack* t) { return t->state.hasProperty (keys::returnBus); });
    return all;
}

int Session::trackCount() const                         { return tracks().size(); }
// juce::Array gives a null pointer for an index out of range, so -1 or an outdated index yields
// null. Callers rely on that and test the pointer.
eng::AudioTrack* Session::track (int index) const       { return tracks()[index]; }

int Session::indexOfTrack (const eng::Track* t) const
{
    // The cast away from const only serves the pointer comparison. A return bus, or a track that
    // is no audio track, is not in the list and gives -1.
    return tracks().indexOf (dynamic_cast<eng::AudioTrack*> (const_cast<eng::Track*> (t)));
}

int Session::trackIndexOf (const eng::Clip& clip) const
{
    return indexOfTrack (clip.getClipTrack());
}

//==============================================================================
eng::AudioTrack* Session::returnBusTrack (int bus) const
{
    // Searches the unfiltered list, because tracks() leaves the buses out. The property has to be
    // tested for first: a missing one converts to 0 and would make an ordinary track pass for bus
    // 0.
    for (auto* t : eng::getAudioTracks (*edit))
        if (t->state.hasProperty (keys::returnBus) && (int) t->state[keys::returnBus] == bus)
            return t;

    return nullptr;
}

void Session::ensureReturnBuses()
{
    auto& undoManager = edit->getUndoManager();

    for (int bus = 0; bus < (int) std::size (returnBuses); ++bus)
    {
        // Makes only the buses that are missing, so repeated calls are harmless to existing ones.
        if (returnBusTrack (bus) != nullptr)
            continue;

        const auto& spec = returnBuses[bus];
        auto busTrack = edit->insertNewAudioTrack ({ nullptr, edit->getTracks().getLast().get() });

        if (busTrack == nullptr)
            continue;

        busTrack->setName (spec.name);
        busTrack->state.setProperty (keys::returnBus, bus, &undoManager);
        edit->setAuxBusName (bus, spec.name);

        // The return goes in at 0 and the effect at 1, so the effect processes what the sends
        // deliver to the bus.
        if (auto* aux = dynamic_cast<eng::AuxReturnPlugin*> (busTrack->pluginList.insertPlugin (eng::AuxReturnPlugin::create(), 0).get()))
            aux->setBusNumber (bus);

        if (auto effect = edit->getPluginCache().createNewPlugin (effects::pluginTypeFor (spec.effectId), {}))
        {
            if (auto inserted = busTrack->pluginList.insertPlugin (effect, 1))
            {
                writePreset (*inserted, spec.preset);

                // Set after the preset, which may bring its own mix. The bus should carry only the
                // effect, since the dry sound already reaches the master through the track itself.
                if (auto mix = inserted->getAutomatableParameterByID ("mix"))
                    mix->setParameter (100.0f, juce::sendNotificationSync);
            }
        }
    }
}

bool Session::setSendLevel (int trackIndex, int bus, float gainDb)
{
    auto* t = track (trackIndex);

    // beginEdit comes last in the test, so a wrong track or bus does not leave an empty undo step
    // behind.
    if (t == nullptr || (bus != 0 && bus != 1) || ! beginEdit ("Send level"))
        return false;

    ensureReturnBuses();
    auto* send = sendOf (*t, bus);

    if (send == nullptr)
    {
        // The send sits directly after the track's volume plug-in, so its signal follows the
        // fader.
        const auto index = t->pluginList.indexOf (t->getVolumePlugin()) + 1;
        send = dynamic_cast<eng::AuxSendPlugin*> (t->pluginList.insertPlugin (eng::AuxSendPlugin::create(), index).get());

        if (send == nullptr)
            return false;

        send->setBusNumber (bus);
    }

    // A request for 10 dB is stored as 6. The lower limit of -100 is also what sendLevel reports
    // for a track without a send.
    send->setGainDb (juce::jlimit (-100.0f, 6.0f, gainDb));
    return true;
}

float Session::sendLevel (int trackIndex, int bus) const
{
    if (auto* t = track (trackIndex))
        if (auto* send = sendOf (*t, bus))
            return send->getGainDb();

    return -100.0f;
}

LoudnessMeterPlugin* Session::loudnessMeter() const
{
    return firstOfType<LoudnessMeterPlugin> (edit->getMasterPluginList());
}

//==============================================================================
eng::PluginList* Session::pluginList (const ChainRef& chain) const
{
    // A valid clip id takes precedence over the track index; without one, -1 means the master and
    // other values a song track. Null means that the clip or track does not exist, or that the
    // clip cannot hold plug-ins.
    if (chain.clip.isValid())
    {
        auto* clip = eng::findClipForID (*edit, chain.clip);
        return clip != nullptr && clip->canHavePlugins() ? clip->getPluginList() : nullptr;
    }

    if (chain.track == -1)
        return &edit->getMasterPluginList();

    auto* t = track (chain.track);
    return t != nullptr ? &t->pluginList : nullptr;
}

int Session::chainCapacity (const ChainRef& chain) const
{
    const auto limits = edit->engine.getEngineBehaviour().getEditLimits();

    if (chain.clip.isValid())
        return limits.maxPluginsOnClip;

    return chain.track == -1 ? limits.maxNumMasterPlugins : limits.maxPluginsOnTrack;
}

// Works by exclusion: whatever is not listed here counts as the user's effect. A new kind of
// plug-in that the song adds for its own use must be listed too, or it will be treated as one.
bool isUserEffect (const eng::Plugin* plugin)
{
    return plugin != nullptr
        && dynamic_cast<const eng::VolumeAndPanPlugin*> (plugin) == nullptr
        && dynamic_cast<const eng::LevelMeterPlugin*> (plugin) == nullptr
        && dynamic_cast<const eng::AuxSendPlugin*> (plugin) == nullptr
        && dynamic_cast<const eng::AuxReturnPlugin*> (plugin) == nullptr
        && dynamic_cast<const LoudnessMeterPlugin*> (plugin) == nullptr
        && dynamic_cast<const DrumKitPlugin*> (plugin) == nullptr;
}

//==============================================================================
bool Session::beginEdit (const juce::String& name)
{
    // Callers must give up when this returns false. During a gesture no new transaction is begun,
    // so a whole drag, for example, is undone in one step.
    if (isRecording())
        return false;

    if (! inGesture)
        edit->getUndoManager().beginNewTransaction (name);

    return true;
}

void Session::beginGesture (const juce::String& name)
{
    edit->getUndoManager().beginNewTransaction (name);
    inGesture = true;
}

void Session::endGesture()
{
    // The queue is emptied before rendering starts. inGesture stays set until the loop ends, so an
    // edit begun while rendering still joins the gesture's undo step. Clips are queued by id, and
    // one that has been deleted meanwhile is simply not found.
    const auto queued = std::exchange (pendingDrumRenders, {});

    for (const auto& id : queued)
        for (auto* t : tracks())
            if (auto* clip = t->findClipForID (id))
                renderDrumClip (*clip);

    inGesture = false;
}

void Session::cancelGesture()
{
    // Without this test a stray call would take back the last finished edit, which has nothing to
    // do with a gesture. The queued drum renders are dropped because the changes that asked for
    // them are gone.
    if (inGesture)
        edit->getUndoManager().undoCurrentTransactionOnly();

    pendingDrumRenders.clear();
    inGesture = false;
}

void Session::undo()
{
    // An undo in the middle of a gesture would pull apart the transaction that is still being
    // filled, so it is ignored, as it is during recording.
    if (! isRecording() && ! inGesture)
        edit->getUndoManager().undo();

    refreshAfterUndo();
}

void Session::redo()
{
    if (! isRecording() && ! inGesture)
        edit->getUndoManager().redo();

    refreshAfterUndo();
}

bool Session::canUndo() const   { return edit->getUndoManager().canUndo(); }
bool Session::canRedo() const   { return edit->getUndoManager().canRedo(); }

void Session::refreshAfterUndo()
{
    // Undo changes the stored fader values, and the volume parameters have to be told to read them
    // again. The loop takes all audio tracks and not tracks(), so that the return buses' faders
    // are included.
    for (auto* t : eng::getAudioTracks (*edit))
        if (auto* volume = t->getVolumePlugin())
            if (volume->volParam != nullptr)
                volume->volParam->updateFromAttachedValue();

    // The tempo-synced effects hold the tempo outside the document.
    shareTempo();
    updateDirectMonitor();
}

//==============================================================================
bool Session::isRecording() const
{
    return edit->getTransport().isRecording();
}

} // namespace qm
