/*
 * Carries a take from the record button to the clips it leaves behind. toggleRecord checks the
 * preconditions, notes the clips already present, pauses plug-ins that add latency where asked to,
 * and starts the transport; checkRecording then ends the take if an input, the folder, the disk
 * space or the file growth fails. recordingStopped gathers what is still known and posts an
 * update, and handleAsyncUpdate resumes the plug-ins, places files left without a clip, drops
 * duplicates and reports. Between these steps the state sits in stopReason, recordingFiles and
 * clipsBeforeTake. recoverTakes does a similar rescue for files found in the song's folder.
 */
#include "song/Session.h"

#include "audio/ClipCheck.h"
#include "audio/TakeRepair.h"
#include "effects/Effect.h"
#include "engine/core/AudioFile.h"
#include "engine/core/Engine.h"
#include "engine/devices/DeviceManager.h"
#include "engine/devices/EditInputDevices.h"
#include "engine/core/IDs.h"
#include "engine/model/WaveAudioClip.h"
#include "engine/plugins/ExternalPlugin.h"
#include "song/SessionKeys.h"
#include "song/SongFolder.h"

#include <set>

namespace qm
{
namespace
{
// Shared by explainStop and the stop guard, so the user reads the same words whichever of them
// notices the device first.
const juce::String& deviceStoppedSentence()
{
    static const juce::String sentence ("Your audio interface stopped (it may have been unplugged or turned off).");
    return sentence;
}

juce::String quoted (const juce::String& text)      { return "\"" + text + "\""; }

juce::String lostInputSentence (const juce::String& input, const juce::String& trackName)
{
    return "The input " + quoted (input) + " for track " + quoted (trackName) + " is no longer available.";
}

// The figure is rounded down to whole units of 1048576 bytes: 157286400 free bytes read as 150 MB.
juce::String diskSentence (juce::int64 freeBytes, const char* ending)
{
    return "Your disk is almost full (" + juce::String (freeBytes / 1048576) + " MB left). " + ending;
}

juce::String loopPassSentence (int n)
{
    return juce::String (n) + (n == 1 ? " take" : " takes") + " couldn't be split into loop passes, so "
         + (n == 1 ? "it was" : "they were") + " kept whole on the track.";
}

juce::String droppedSentence (const juce::String& trackName, double seconds)
{
    return "The disk couldn't keep up while recording " + quoted (trackName) + ", so " + juce::String (seconds, 1)
         + " s of that take is silent.";
}

// An empty addition still leaves a trailing space on a text that has content; report trims it
// before showing the warning.
void join (juce::String& text, const juce::String& more)
{
    text = text.isEmpty() ? more : text + " " + more;
}

// Empty or missing files have size 0 and are not treated as equal, so two takes that hold nothing
// are not merged on that ground.
bool sameContent (const juce::File& a, const juce::File& b)
{
    const auto size = a.getSize();

    if (size <= 0 || size != b.getSize())
        return false;

    juce::FileInputStream inA (a), inB (b);

    if (! inA.openedOk() || ! inB.openedOk())
        return false;

    juce::HeapBlock<char> blockA (65536), blockB (65536);

    // Two equal files of 100000 bytes are read as 65536, 34464 and then 0 bytes; the third pass,
    // with nothing left on either side, is the one that answers true.
    for (;;)
    {
        const auto readA = inA.read (blockA, 65536);
        const auto readB = inB.read (blockB, 65536);

        if (readA != readB || (readA > 0 && std::memcmp (blockA, blockB, (size_t) readA) != 0))
            return false;

        if (readA <= 0)
            return true;
    }
}

// A clip with its position, read once per pass over a track. The pointer is not owned, and older
// marks a clip that was there before the take.
struct PlacedClip
{
    eng::WaveAudioClip* clip;
    eng::ClipPosition position;
    bool older;
};

// Start, length and offset must each agree to within 1 ms, so starts of 4.0000 and 4.0004 match
// while 4.000 and 4.002 do not. Different files with equal bytes count as the same only if both
// clips are new; a clip from before the take is matched by its file path alone, which also spares
// reading its audio.
bool isDuplicateOf (const PlacedClip& x, const PlacedClip& kept)
{
    const auto& a = x.position;
    const auto& b = kept.position;

    if (std::abs (a.getStart() - b.getStart()) >= 0.001 || std::abs (a.getLength() - b.getLength()) >= 0.001
        || std::abs (a.getOffset() - b.getOffset()) >= 0.001)
        return false;

    const auto fileA = x.clip->getCurrentSourceFile(), fileB = kept.clip->getCurrentSourceFile();
    return fileA == fileB || (! x.older && ! kept.older && sameContent (fileA, fileB));
}
} // namespace

//==============================================================================
juce::String Session::whyCannotRecord()
{
    // An empty return means a take may start; otherwise the first obstacle met is the sentence for
    // the user, so the order of the tests decides which one is named.
    bool anyArmed = false;

    for (int i = 0; i < trackCount() && ! anyArmed; ++i)
        anyArmed = isArmed (i);

    if (! anyArmed)
        return "Arm a track first: pick its input, then press its red R button.";

    if (isLooping() && loopRange().getLength() < 2.0)
        return "To record in a loop, make the loop at least 2 seconds long.";

    // A take would make the folder again where the user took it away.
    if (isFolderGone())
        return "Couldn't record: this song's folder was moved or deleted.";

    const auto freeBytes = freeDiskBytes (folder.folder.getChildFile (songFolder::audioFolderName));

    if (freeBytes < minFreeDiskBytes)
        return diskSentence (freeBytes, "Free some space before recording.");

    return {};
}

// Success does not mean that a take is running: a press that stops one and a refused audio claim
// both return ok as well.
juce::Result Session::toggleRecord()
{
    auto& transport = edit->getTransport();

    if (transport.isRecording())
    {
        stop();
        return juce::Result::ok();
    }

    if (const auto why = whyCannotRecord(); why.isNotEmpty())
        return juce::Result::fail (why);

    // A claim refused has said why where the user looks.
    if (onClaimAudio && ! onClaimAudio())
        return juce::Result::ok();

    // handleAsyncUpdate tells the new clips from the old by this list, so it has to be filled
    // before the transport starts.
    clipsBeforeTake.clearQuick();

    for (auto* t : eng::getAudioTracks (*edit))
        for (auto* clip : t->getClips())
            clipsBeforeTake.add (clip->itemID);

    // Pausing rebuilds the playback graph, so it comes before the take that will run on that
    // graph.
    pausePluginsForTake();
    transport.record (false, false);

    // The transport is asked for its state to learn whether the take started. If it did not, the
    // plug-ins are resumed right here instead of in a later report.
    if (! transport.isRecording())
    {
        resumePausedPlugins();
        const auto why = whyTakeDidNotStart();
        juce::Logger::writeToLog (why);     // beside the other failed file operations
        return juce::Result::fail (why);
    }

    fileGrowth.clear();

    // The last take's report has not run yet: its files are still to be placed.
    if (! isUpdatePending())
        recordingFiles.clear();
    checkTicks = 0;
    startTimerHz (20);
    return juce::Result::ok();
}

// The engine's own failure, if it left one, becomes the sentence, with the track's name added when
// that track is still in the song. Without one, a general hint about the audio interface is given.
juce::String Session::whyTakeDidNotStart()
{
    if (const auto& failure = edit->getTransport().getRecordFailure(); failure.has_value())
    {
        juce::String what ("start recording");

        for (auto* t : eng::getAudioTracks (*edit))
            if (t->itemID == failure->track)
                what << " " << quoted (t->getName());

        return failure->error.couldnt (what);
    }

    return "Couldn't start recording. Make sure an audio interface is selected in Audio Settings.";
}

// The reason is stored before stop so that recordingStopped finds it and does not look for a cause
// itself. When no take is running nothing is stored, so a late call cannot pin its reason on the
// next take.
void Session::stopRecordingWith (const juce::String& reason)
{
    if (! isRecording())
        return;

    stopReason = reason;
    stop();
}

//==============================================================================
void Session::pausePluginsForTake()
{
    // Whatever an earlier take left paused is restored first; otherwise a plug-in could be listed
    // twice, or be skipped because it is still disabled.
    resumePausedPlugins();

    if (! lowLatencyMonitoring)
        return;

    auto& transport = edit->getTransport();
    transport.ensureContextAllocated (true);   // latencies are known once the graph is built

    for (auto* plugin : eng::getAllPlugins (*edit))
    {
        if (auto* effect = dynamic_cast<Effect*> (plugin); effect != nullptr && effect->getLatencySeconds() > 0.0)
        {
            // The program's own effects are paused by an atomic flag, and their state tree stays
            // untouched.
            effect->pausedForTake.store (true);
            pausedPlugins.add (effect);
        }
        else if (dynamic_cast<eng::ExternalPlugin*> (plugin) != nullptr && plugin->isEnabled() && plugin->getLatencySeconds() > 0.0)
        {
            // The marker tells this pause from a plug-in the user turned off, and it is written
            // before the disabling so that the two cannot be confused. The null undo manager keeps
            // both changes out of the undo history.
            plugin->state.setProperty (keys::pausedForTake, true, nullptr);
            plugin->state.setProperty (eng::IDs::enabled, false, nullptr);
            pausedPlugins.add (plugin);
        }
    }

    if (! pausedPlugins.isEmpty())
    {
        // The program's behaviour then leaves the disabled external plug-ins out of the graph.
        setPluginsPausedForTake (true);
        // Built a second time, now with the paused plug-ins taken into account.
        transport.ensureContextAllocated (true);
    }
}

void Session::setPluginsPausedForTake (bool paused)
{
    edit->engine.getEngineBehaviour().setPluginsPausedForTake (paused);
}

void Session::resumePausedPlugins()
{
    // Returning early also avoids the playback restart below when nothing had been paused, as
    // after a take without low latency monitoring.
    if (pausedPlugins.isEmpty())
        return;

    for (auto* plugin : pausedPlugins)
    {
        if (auto* effect = dynamic_cast<Effect*> (plugin))
        {
            effect->pausedForTake.store (false);
        }
        else if (plugin->state.hasProperty (keys::pausedForTake))
        {
            // An external plug-in is enabled again only while it still carries the marker, and the
            // marker goes with it.
            plugin->state.setProperty (eng::IDs::enabled, true, nullptr);
            plugin->state.removeProperty (keys::pausedForTake, nullptr);
            plugin->reset();
        }
    }

    pausedPlugins.clear();
    setPluginsPausedForTake (false);
    edit->restartPlayback();
}

//==============================================================================
void Session::checkRecording()
{
    // noteRecordingFiles sees only inputs that are active at that moment. Calling it on each check
    // means that a file noted once stays known even if its input has gone inactive by the time the
    // take ends.
    noteRecordingFiles();

    auto& devices = edit->engine.getDeviceManager();
    const auto isEnabledInput = [&devices] (const juce::String& name)
    {
        for (auto* device : devices.getWaveInputDevices())
            if (device->isEnabled() && inputDeviceName (*device) == name)
                return true;

        return false;
    };

    // A track that is not armed may lose its input without ending the take. The first armed one
    // whose input is gone does end it, and the return keeps later checks from running on a stopped
    // take.
    for (int i = 0; i < trackCount(); ++i)
    {
        if (! isArmed (i))
            continue;

        const auto name = inputName (i);

        if (! isEnabledInput (name))
        {
            stopRecordingWith (lostInputSentence (name, track (i)->getName()));
            return;
        }
    }

    if (isFolderGone())
    {
        stopRecordingWith ("This song's folder was moved or deleted while recording.");
        return;
    }

    const auto freeBytes = freeDiskBytes (folder.folder.getChildFile (songFolder::audioFolderName));

    if (freeBytes < minFreeDiskBytes)
    {
        stopRecordingWith (diskSentence (freeBytes, "Free some space to keep recording."));
        return;
    }

    auto& transport = edit->getTransport();

    // Nothing is written during a count-in, and with punch on nothing outside the range.
    if (transport.getPosition() < transport.getTimeWhenStarted())
        return;

    const auto now = watchdogClock();

    for (auto* t : eng::getAudioTracks (*edit))
    {
        for (auto* input : edit->getEditInputDevices().getInputInstances())
        {
            if (! input->isRecordingActive (t->itemID))
                continue;

            const auto file = input->getRecordingFile (t->itemID);
            const auto size = file.getSize();
            auto& growth = fileGrowth[file.getFullPathName()];

            // A grewAt of 0.0 stands for a file not measured yet. Any growth restarts the wait: a
            // file that last grew at 10.0 on the watchdog clock is left alone at 13.0 and ends the
            // take at 13.1. With punch on there is no such limit, since a file may rightly stand
            // still.
            if (growth.grewAt == 0.0 || size > growth.size)
            {
                growth = { size, now };
            }
            else if (now - growth.grewAt > 3.0 && ! isPunchInOut())
            {
                const auto error = input->getWriteError (t->itemID);
                stopRecordingWith ("Quillmere couldn't write the recording for " + quoted (t->getName()) + " to disk."
                                    + (error.failed() ? " " + error.describe() : juce::String()));
                return;
            }
        }
    }
}

// Repeated calls keep one entry per file: the track index and punch-in time stay as first seen,
// and just the loss is brought up to date. The index counts the song's own tracks, which is what
// track() expects later.
void Session::noteRecordingFiles()
{
    const auto songTracks = tracks();
    const auto rate = edit->engine.getDeviceManager().getSampleRate();

    for (int i = 0; i < songTracks.size(); ++i)
    {
        const auto id = songTracks[i]->itemID;

        for (auto* input : edit->getEditInputDevices().getInputInstances())
        {
            if (! input->isRecordingActive (id))
                continue;

            const auto file = input->getRecordingFile (id);

            if (file == juce::File())
                continue;

            // 24000 dropped samples at 48000 Hz make 0.5 s; the rate is tested first because it is
            // the divisor.
            const auto dropped = rate > 0.0 ? (double) input->getDroppedSamples (id) / rate : 0.0;
            auto noted = std::find_if (recordingFiles.begin(), recordingFiles.end(),
                                       [&file] (const RecordingFile& r) { return r.file == file; });

            if (noted == recordingFiles.end())
                recordingFiles.push_back ({ file, i, input->getPunchInTime (id), dropped });
            else
                noted->droppedSeconds = dropped;
        }
    }
}

// Works back from the present state of the devices to a likely cause, from the broadest to the
// narrowest: the whole device, then an armed track's input, then an input switched off. The
// general sentence remains when none of these fits.
juce::String Session::explainStop()
{
    auto& devices = edit->engine.getDeviceManager();

    // A device that stops on its own thread reaches the engine before the guard's posted call.
    if (auto* device = devices.deviceManager.getCurrentAudioDevice(); device == nullptr || ! device->isPlaying())
        return deviceStoppedSentence();

    const auto names = inputNames();

    for (int i = 0; i < trackCount(); ++i)
    {
        const auto name = inputName (i);

        if (name.isNotEmpty() && isArmed (i) && ! names.contains (name))
            return lostInputSentence (name, track (i)->getName());
    }

    for (auto* device : devices.getWaveInputDevices())
        if (! device->isEnabled())
            return "The input " + quoted (inputDeviceName (*device)) + " was turned off.";

    return "The audio engine stopped unexpectedly.";
}

void Session::recordingStopped()
{
    // A last look at the files and their losses, for takes that ended before the first periodic
    // check.
    noteRecordingFiles();

    // Two cases need no explanation: a stop made through stop(), which raises the flag, and one
    // whose reason stopRecordingWith has already set.
    if (! stoppingOnPurpose && stopReason.isEmpty())
        stopReason = explainStop();

    // Clips are placed and removed in the posted update, after the engine has returned from its
    // own stopping. Several stops before it runs share one report.
    triggerAsyncUpdate();
}

// Runs a pending report at once instead of waiting for the message loop; with none pending it does
// nothing.
void Session::reportNow()
{
    handleUpdateNowIfNeeded();
}

//==============================================================================
void Session::handleAsyncUpdate()
{
    // The next take may already be running when this report is delivered. Then the plug-ins stay
    // paused and clipsBeforeTake, which by now describes the new take, is left alone.
    const auto recording = isRecording();

    if (! recording)
        resumePausedPlugins();

    // Emptied before recoverRecordings runs, because that method may put entries back for the next
    // report.
    auto noted = std::exchange (recordingFiles, {});
    juce::String droppedWarning;

    for (const auto& r : noted)
        if (r.droppedSeconds > 0.0)
            if (auto* t = track (r.track))
                join (droppedWarning, droppedSentence (t->getName(), r.droppedSeconds));

    const auto placed = recoverRecordings (std::move (noted));

    // This gives a reason even to a stop the user made, so a take that had to be placed whole is
    // mentioned in that case too.
    if (placed > 0 && onRecordingStopped)
        join (stopReason, loopPassSentence (placed));

    juce::Array<juce::File> newTakes;

    if (! recording)
    {
        // Duplicates go first, so that their files are not among those read back for clipping.
        removeDuplicateClips (true, clipsBeforeTake);

        for (auto* t : eng::getAudioTracks (*edit))
            for (auto* clip : t->getClips())
                if (auto* wave = dynamic_cast<eng::WaveAudioClip*> (clip); wave != nullptr && ! clipsBeforeTake.contains (clip->itemID))
                    newTakes.add (wave->getCurrentSourceFile());

        clipsBeforeTake = {};
    }

    // Stopped, the engine places a clip for every take that got a sample; while a new take runs
    // already, what this one kept is not known here.
    const auto recordedSomething = recording || placed > 0 || ! newTakes.isEmpty();

    // The takes are read back for clipping away from this thread, so the next press is not held up;
    // the warning, with the disk's, follows once they are.
    if (newTakes.isEmpty())
        report (droppedWarning);
    else
        clipCheck.check (std::move (newTakes), [this, droppedWarning] (int worst)
        {
            auto text = clipWarningText (worst);
            join (text, droppedWarning);
            report (text);
        });

    if (onRecordingFinished)
        onRecordingFinished();

    // Taken out so that it cannot leak into the next take's report. An empty reason means there is
    // nothing to explain, and the user hears nothing.
    const auto reason = std::exchange (stopReason, {});

    if (reason.isEmpty() || ! onRecordingStopped)
        return;

    if (! recordedSomething)
        onRecordingStopped (reason + " Recording stopped, and nothing could be recorded.");
    else if (isFolderGone())
        onRecordingStopped (reason + " Recording stopped, and the take went with the folder.");
    else
        onRecordingStopped (reason + " Recording stopped, and everything recorded up to that moment was saved.");
}

void Session::report (const juce::String& warning)
{
    if (warning.trim().isNotEmpty() && onWarning)
        onWarning (warning.trim());
}

// Places noted files that ended up without a clip and returns how many it placed. A file that is
// gone, already used by a clip, or whose track no longer exists is passed over.
int Session::recoverRecordings (std::vector<RecordingFile> noted)
{
    auto used = clipFilesInUse (*edit);
    auto& devices = edit->engine.getDeviceManager();
    int placed = 0;

    for (const auto& r : noted)
    {
        if (! r.file.existsAsFile() || used.contains (r.file) || track (r.track) == nullptr)
            continue;

        // A new take has begun and nothing can be placed now: the next report places it.
        if (isRecording())
        {
            // A file still being written belongs to the new take, whose own checks note it, so
            // just finished files are put back.
            if (! devices.isFileBeingRecorded (r.file))
                recordingFiles.push_back (r);

            continue;
        }

        // The repair has to come before the import, which reads the file.
        repairTakeFile (r.file);

        // A start before the song's beginning is moved to zero: a punch-in time of -0.2 s places
        // the clip at 0.0.
        if (importAudio (r.track, r.file, std::max (r.startTime, 0.0)) != nullptr)
        {
            used.add (r.file);
            ++placed;
        }
    }

    return placed;
}

// Within a track, the first of several equal clips stays and the later ones go; clips on different
// tracks are not compared. Returns the number removed.
int Session::removeDuplicateClips (bool deleteUnusedFiles, const juce::Array<eng::EditItemID>& olderClips)
{
    juce::Array<juce::File> removedFiles;
    int removed = 0;

    for (auto* t : eng::getAudioTracks (*edit))
    {
        std::vector<PlacedClip> kept;
        juce::ReferenceCountedArray<eng::Clip> duplicates;

        for (auto* clip : t->getClips())
        {
            if (auto* wave = dynamic_cast<eng::WaveAudioClip*> (clip))
            {
                const PlacedClip placed { wave, wave->getPosition(), olderClips.contains (clip->itemID) };

                if (std::any_of (kept.begin(), kept.end(), [&placed] (const auto& k) { return isDuplicateOf (placed, k); }))
                    duplicates.add (clip);
                else
                    kept.push_back (placed);
            }
        }

        // Removal waits until the walk over the track is done, since it changes the list being
        // walked. The reference-counted array keeps each clip alive meanwhile, and its file is
        // noted before it leaves the track.
        for (auto* clip : duplicates)
        {
            removedFiles.addIfNotAlreadyThere (dynamic_cast<eng::WaveAudioClip*> (clip)->getCurrentSourceFile());
            clip->removeFromParent();
            ++removed;
        }
    }

    if (deleteUnusedFiles && ! removedFiles.isEmpty())
    {
        // Files in use are gathered anew after the removal, so one that another clip or an
        // unchosen take still needs is kept. The folder test keeps a file from elsewhere on the
        // disk from being deleted.
        const auto used = clipFilesInUse (*edit);
        const auto audioFolder = folder.folder.getChildFile (songFolder::audioFolderName);

        for (const auto& file : removedFiles)
            if (! used.contains (file) && file.isAChildOf (audioFolder))
                file.deleteFile();
    }

    return removed;
}

//==============================================================================
void Session::DeviceStopGuard::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs,
                                                                 int numOutputs, int numSamples,
                                                                 const juce::AudioIODeviceCallbackContext&)
{
    // This callback has no sound of its own but must still fill its outputs, as their content is
    // undefined on entry. A channel pointer may be null.
    for (int ch = 0; ch < numOutputs; ++ch)
        if (outputs[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);
}

void Session::DeviceStopGuard::audioDeviceStopped()
{
    if (! session.isRecording())
        return;

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        session.stopRecordingWith (deviceStoppedSentence());
        return;
    }

    // Off the message thread the stop is posted. The session may be destroyed before the message
    // arrives, so the raw pointer is used only if the weak one still locks, and stopRecordingWith
    // checks again that a take is running.
    juce::MessageManager::callAsync ([s = &session, weak = std::weak_ptr<bool> (session.alive)]
    {
        if (weak.lock() != nullptr)
            s->stopRecordingWith (deviceStoppedSentence());
    });
}

//==============================================================================
int Session::recoverTakes()
{
    const auto audioFolder = folder.folder.getChildFile (songFolder::audioFolderName);
    auto files = audioFolder.findChildFiles (juce::File::findFiles, false, "*.wav");
    // Sorting by path gives the recovered clips a repeatable order, which a directory listing does
    // not promise.
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName() < b.getFullPathName(); });

    // A file the engine is still writing (this song recording in another view) is left alone.
    auto& devices = edit->engine.getDeviceManager();
    files.removeIf ([&devices] (const juce::File& f) { return devices.isFileBeingRecorded (f); });

    for (const auto& file : files)
        repairTakeFile (file);

    std::set<juce::String> used;   // thousands of clips: no linear search per file

    for (const auto& file : clipFilesInUse (*edit))
        used.insert (file.getFullPathName());

    const auto editFile = folder.folder.getChildFile (songFolder::editFileName);
    // Without an edit file the time is the epoch, so files with ordinary dates count as newer.
    // With one, a file last changed before the song was saved is passed over below, as the saved
    // song did without it.
    const auto editTime = editFile.existsAsFile() ? editFile.getLastModificationTime() : juce::Time();
    int placed = 0;

    for (const auto& file : files)
    {
        if (used.count (file.getFullPathName()) > 0 || file.getLastModificationTime() < editTime)
            continue;

        // A take killed before its first header refresh holds no frames: nothing to recover, and
        // the file stays where it is.
        if (eng::AudioFile (edit->engine, file).getLengthInSamples() <= 0)
            continue;

        int trackIndex = -1;

        // The search runs for each file: the first may create the track, and the following ones
        // find it by its name.
        for (int i = 0; i < trackCount() && trackIndex < 0; ++i)
            if (track (i)->getName() == "Recovered")
                trackIndex = i;

        if (trackIndex < 0)
        {
            auto* added = addTrack ("Recovered", false);

            // Without a track the remaining files cannot be placed either, so the loop ends
            // instead of trying again.
            if (added == nullptr)
                break;

            trackIndex = indexOfTrack (added);
        }

        // Recovered files are laid end to end: if the track's clips end at 12 s and 30 s, the next
        // one starts at 30 s.
        double end = 0.0;

        for (auto* clip : track (trackIndex)->getClips())
            end = std::max (end, clip->getPosition().getEnd());

        if (importAudio (trackIndex, file, end) != nullptr)
            ++placed;
    }

    return placed;
}

} // namespace qm
