#pragma once

#include "audio/BackgroundClipCheck.h"
#include "audio/DirectMonitor.h"
#include "audio/InputPeaks.h"
#include "drums/DrumPattern.h"
#include "engine/core/FileError.h"
#include "engine/core/SafePropertiesFile.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/plugins/PluginCache.h"
#include "engine/playback/TransportControl.h"
#include "export/LoudnessReading.h"
#include "song/EditGrid.h"
#include "song/ProjectFolder.h"

#include <map>
#include <optional>

namespace qm
{

namespace eng
{
class Engine;
class InputDeviceInstance;
class InputDevice;
class LevelMeterPlugin;
}

class DrumKitPlugin;
class LoudnessMeterPlugin;
struct VoiceMatch;

/** One open song: the song model over one engine edit of a song folder, which it owns for its whole
    life. Apart from level and parameter controls, windows change a song only through these
    operations; each runs as one named undo step, or joins the open gesture. Content operations are
    refused (false, null or nothing) while the transport records and then change nothing.

    Track indices are song-track indices: the edit's audio tracks without a return-bus mark, in edit
    order, looked up afresh on every call.

    Message thread only, apart from the device callbacks it owns (deviceStopGuard, directMonitor,
    inputPeaks), which share only atomics with it. The owner stops the transport and saves before
    destroying it. */
class Session : private juce::ValueTree::Listener,
                private eng::TransportControl::Listener,
                private juce::AsyncUpdater,
                private juce::Timer,
                private juce::ChangeListener
{
public:
    /** Names one effect chain: a song track's (track -1: the master chain), or, when clip is set,
        that clip's own chain. */
    struct ChainRef
    {
        int track = -1;
        eng::EditItemID clip;
    };

    struct Marker
    {
        double time = 0.0;
        juce::String name;
    };

    /** What the recording watchdog last saw of a file. */
    struct FileGrowth
    {
        juce::int64 size = 0;
        double grewAt = 0.0;        // seconds; 0 means the entry is new
    };

    /** A file the engine records into, its song track and its punch-in time. */
    struct RecordingFile
    {
        juce::File file;
        int track = -1;
        double startTime = 0.0;
        double droppedSeconds = 0.0;    // silence where the disk fell behind, as last seen
    };

    /** Stops a recording cleanly when the device stops; its block callback only writes silence. */
    class DeviceStopGuard : public juce::AudioIODeviceCallback
    {
    public:
        explicit DeviceStopGuard (Session& s) : session (s) {}

        /** Audio thread: silence, nothing else. */
        void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                               int numOutputs, int numSamples,
                                               const juce::AudioIODeviceCallbackContext&) override;
        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        /** Any thread. */
        void audioDeviceStopped() override;

    private:
        Session& session;
    };

    Session (const ProjectFolder&, std::unique_ptr<eng::Edit>);
    ~Session() override;

    //==============================================================================
    // Document
    /** Writes the song file through a temporary sibling; false keeps the old file and the unsaved mark.
        Refused while the song's folder is gone (isFolderGone): it is never made again by a save. */
    bool save();
    /** Saves when anything changed, plug-in settings not yet in the song included; true when nothing
        needed saving or the save worked. */
    bool saveIfChanged();
    bool hasUnsavedChanges() const noexcept             { return unsaved; }
    /** Why the last save(), or the last copy into the song's folder (an import, the karaoke stems),
        failed, as the system said. */
    eng::FileError lastFileError() const noexcept       { return fileError; }
    /** Whether the song's folder is no longer where the song was opened from (moved, renamed or
        deleted outside the program). Nothing is written into it then: saving, recording, imports
        and karaoke set-up are refused, so the folder is never made again behind the user's back. */
    bool isFolderGone() const;

    juce::Array<eng::AudioTrack*> tracks() const;
    int trackCount() const;
    /** Null when out of range. */
    eng::AudioTrack* track (int index) const;
    /** -1 when the track is no song track. */
    int indexOfTrack (const eng::Track*) const;
    int trackIndexOf (const eng::Clip&) const;

    /** Adds a missing return bus (a building block: joins the current transaction). */
    void ensureReturnBuses();
    eng::AudioTrack* returnBusTrack (int bus) const;
    /** "Send level": gain clamped to -100..6 dB; the send is made when missing. */
    bool setSendLevel (int track, int bus, float gainDb);
    /** -100 without the track or its send. */
    float sendLevel (int track, int bus) const;

    LoudnessMeterPlugin* loudnessMeter() const;

    eng::PluginList* pluginList (const ChainRef&) const;
    /** The most plug-ins the chain may hold, fixed ones included. */
    int chainCapacity (const ChainRef&) const;

    /** Begins an undo step of that name (unless a gesture is open); false while recording. */
    bool beginEdit (const juce::String& name);
    void beginGesture (const juce::String& name);
    /** Renders the drum clips queued during the gesture and closes it. */
    void endGesture();
    /** Takes back the gesture's changes. */
    void cancelGesture();
    bool isGestureOpen() const noexcept                 { return inGesture; }

    /** Refused while recording or inside a gesture; refreshes the restored state in any case. */
    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;
    void refreshAfterUndo();

    //==============================================================================
    // Tracks, clips and arrangement
    /** A building block with no undo step of its own; null at the track limit. */
    eng::AudioTrack* addTrack (const juce::String& name, bool useFreeInput);
    /** Gives each song track without a colour (alpha 0) the colour given for its index. A default in
        place of none, not an edit: no undo step, and a saved song stays saved. */
    void giveDefaultColours (const std::function<juce::Colour (int track)>& colourOf);
    void renameTrack (int track, const juce::String& name);
    void deleteTrack (int track);
    bool deleteClip (eng::Clip*);
    /** Copies a file from outside the song's "Audio" folder into it under a free name (one no clip
        of the song has named); null when the file cannot be read (no copy is left behind) or the
        song's folder is gone. */
    eng::Clip* importAudio (int track, const juce::File& file, double startSeconds);
    /** Where importAudio puts a file: the file itself when it lies in the song's "Audio" folder,
        otherwise the free name there that its copy takes; the claimed files count as taken. */
    juce::File importedCopyFor (const juce::File& file, const juce::Array<juce::File>& claimed = {}) const;
    /** The moved clip, or null when refused. A move to another track makes a new clip object
        there: use the one returned, not the one passed in. */
    eng::Clip* moveClip (eng::Clip&, double startSeconds, int track);
    void nudge (eng::Clip&, double deltaSeconds);
    bool trimStart (eng::Clip&, double timeSeconds);
    bool trimEnd (eng::Clip&, double timeSeconds);
    /** The new right-hand clip, or null. */
    eng::Clip* split (eng::Clip&, double timeSeconds);
    eng::Clip* duplicate (eng::Clip&);
    bool setClipGain (eng::Clip&, float gainDb);
    bool setFades (eng::Clip&, double fadeInSeconds, double fadeOutSeconds);
    /** Audio clips and markers keep their seconds, drum clips their beats. */
    bool setTempo (double bpm);
    bool setTimeSignature (int numerator, int denominator);
    bool addMarker (double timeSeconds, const juce::String& name);
    bool renameMarker (int index, const juce::String& name);
    bool deleteMarker (int index);
    /** Sorted by time; marker indices count in this list. */
    juce::Array<Marker> markers() const;
    double snap (double timeSeconds) const;
    double nudgeStep (bool fine) const;

    //==============================================================================
    // Transport, inputs and monitoring
    void play();
    void stop();
    void togglePlay();
    bool isPlaying() const;
    bool isRecording() const;
    double position() const;
    void setPosition (double seconds);
    double length() const;
    void resetLoudness();
    void setLoopRange (eng::TimeRange);
    eng::TimeRange loopRange() const;
    void setLooping (bool);
    bool isLooping() const;
    void setPunchInOut (bool);
    bool isPunchInOut() const;
    void setMetronome (bool);
    bool isMetronomeOn() const;
    void setClickVolume (float);
    float clickVolume() const;
    void setCountIn (int mode);
    int countIn() const;

    juce::StringArray inputNames() const;
    juce::String inputName (int track) const;
    void setInput (int track, const juce::String& displayName);
    int inputChannel (const juce::String& displayName) const;
    float inputLevel (int track);
    void setArmed (int track, bool);
    bool isArmed (int track) const;
    eng::InputDeviceInstance* inputInstance (int track) const;
    void setHearYourself (bool);
    void setAudioActive (bool);
    void updateDirectMonitor();
    juce::BigInteger directMonitorChannels() const;
    juce::StringArray pausedPluginNames() const;

    //==============================================================================
    // Drum tracks and patterns
    eng::AudioTrack* addDrumTrack (const juce::String& name);
    bool hasDrumKit (int track) const;
    DrumKitPlugin* drumKitOf (int track) const;
    bool setDrumKit (int track, const juce::String& kitId);
    eng::Clip* addDrumPattern (int track, const DrumPattern&, double startSeconds, const juce::String& clipName);
    eng::Clip* addStylePattern (int track, const juce::String& styleId, double startSeconds, int bars);
    eng::Clip* addDrums (const juce::String& styleId, double startSeconds, int bars);
    double nextFreeBar (int track, double timeSeconds) const;
    /** Empty for a clip that is no drum clip. */
    static std::optional<DrumPattern> drumPatternOf (const eng::Clip&);
    /** The pattern text a drum clip stores, unparsed (empty for any other clip): a cheap way to
        notice that a pattern changed. */
    static juce::String drumPatternTextOf (const eng::Clip&);
    bool setDrumPattern (eng::Clip&, const DrumPattern&);
    /** Replaces the clip's notes with its pattern's. */
    void renderDrumClip (eng::Clip&);

    //==============================================================================
    // Recording
    juce::String whyCannotRecord();
    /** Stops a recording, or starts one. A take that can't start fails with the sentence to show (why
        recording is refused, or the system's cause when a take file can't be made); then nothing
        moves and no file is left. */
    juce::Result toggleRecord();
    void stopRecordingWith (const juce::String& reason);
    void checkRecording();
    void noteRecordingFiles();
    juce::String explainStop();
    /** Runs a pending report after a recording at once instead of from the message loop. */
    void reportNow();
    void pausePluginsForTake();
    void resumePausedPlugins();
    void setPluginsPausedForTake (bool paused);
    int recoverRecordings (std::vector<RecordingFile>);
    /** Removes clips that play the same audio at the same place as another. A clip listed in
        olderClips (those from before a take) matches another only when they play the same file:
        two silent takes of one length are equal to the byte, yet each is a take of its own. */
    int removeDuplicateClips (bool deleteUnusedFiles, const juce::Array<eng::EditItemID>& olderClips = {});

    //==============================================================================
    // Takes and recording offset
    int takeCount (eng::Clip*) const;
    int currentTake (eng::Clip*) const;
    bool chooseTake (eng::Clip*, int index);
    int recordingCount() const;
    bool shiftRecordings (double seconds);
    void setRecordingOffsetMs (double milliseconds);
    double recordingOffsetMs() const;
    void storeMeasuredLatency (const juce::String& deviceName, int roundTripSamples);
    /** The takes of an interrupted session placed on a "Recovered" track. */
    int recoverTakes();

    //==============================================================================
    // Effect chains and plug-ins
    /** Index among the user effects; negative or past them: after the last one. */
    eng::Plugin* insertPlugin (const ChainRef&, int index, const juce::String& undoName,
                               std::function<eng::Plugin::Ptr()> factory);
    eng::Plugin* addEffect (const ChainRef&, const juce::String& effectId, int index);
    eng::Plugin* addPlugin (const ChainRef&, const juce::PluginDescription&, int index);
    bool removeEffect (eng::Plugin*);
    bool moveEffect (eng::Plugin*, int newIndex);
    bool setEffectBypassed (eng::Plugin*, bool bypassed);
    bool isEffectBypassed (eng::Plugin*) const;
    /** "Preset", or part of the open gesture. */
    bool applyPreset (eng::Plugin*, const juce::String& presetName);
    bool addChain (const ChainRef&, const juce::String& chainName);
    bool copyEffects (int sourceTrack, int targetTrack);
    eng::Clip* addEffectToRange (eng::Clip*, eng::TimeRange, std::function<bool (const ChainRef&)> addToChain);
    juce::Array<eng::Plugin*> effectsOf (const ChainRef&) const;
    /** Hands the song tempo to the built-in effects. */
    void shareTempo();
    juce::String whyCannotAddEffect (const ChainRef&) const;
    eng::LevelMeterPlugin* masterLevelMeter() const;
    LoudnessReading loudness() const;
    bool outputIsBuiltInSpeaker() const;

    //==============================================================================
    // Karaoke
    /** The song-track index of "Your vocal", or -1. */
    int setUpKaraoke (const juce::File& backingFile, const juce::File& vocalFile, const juce::String& songName);
    /** The song's title: as it was given where it was longer than the folder's name could be, else
        the folder's name. */
    juce::String title() const;
    /** Keeps a title the folder's name could not hold whole (none when it is the folder's name). */
    void setTitle (const juce::String&);
    bool soundLikeTheRecord (int track, const VoiceMatch&);

    //==============================================================================
    // Mixdown
    /** tracks null: every track of the edit. */
    bool renderToBuffer (eng::TimeRange, double sampleRate, juce::AudioBuffer<float>& destination,
                         const juce::Array<eng::Track*>* tracks, bool includeMasterPlugins);
    /** The same render into a 32-bit float WAV that goes with the returned object; null on failure. */
    std::unique_ptr<juce::TemporaryFile> renderToTemporaryFile (eng::TimeRange, double sampleRate,
                                                                const juce::Array<eng::Track*>* tracks,
                                                                bool includeMasterPlugins);
    bool renderToFile (const juce::File&, double sampleRate, double tailSeconds);

    //==============================================================================
    // Members, in the order they are made.
    GridMode snapMode = GridMode::off;
    /** Asked before play or record; false keeps the transport stopped. */
    std::function<bool()> onClaimAudio;
    std::function<void (const juce::String&)> onRecordingStopped;
    std::function<void (const juce::String&)> onWarning;
    juce::int64 minFreeDiskBytes = 524288000;
    std::function<void()> onRecordingFinished;
    /** Free bytes on the volume of a folder, and the recording watchdog's clock in seconds; tests
        replace them. */
    std::function<juce::int64 (const juce::File&)> freeDiskBytes = [] (const juce::File& f) { return f.getBytesFreeOnVolume(); };
    std::function<double()> watchdogClock = [] { return juce::Time::getMillisecondCounterHiRes() / 1000.0; };

private:
    juce::Array<eng::EditItemID> pendingDrumRenders;
    std::map<juce::String, FileGrowth> fileGrowth;
    std::vector<RecordingFile> recordingFiles;
    /** Posted calls hold a weak reference and do nothing once the Session is gone. */
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    bool stoppingOnPurpose = false;
    juce::String stopReason;
    int checkTicks = 0;
    juce::String trackOrder;
    DeviceStopGuard deviceStopGuard { *this };
    DirectMonitor directMonitor;

public:
    ProjectFolder folder;
    std::unique_ptr<eng::Edit> edit;

private:
    juce::ValueTree state;
    bool unsaved = false;
    eng::FileError fileError;

public:
    /** Live monitoring of the inputs wanted. */
    bool hearYourself = false;

private:
    bool audioActive = true;
    bool inGesture = false;

public:
    /** Latency-adding plug-ins pause while a take records. */
    bool lowLatencyMonitoring = true;

private:
    juce::Array<eng::EditItemID> clipsBeforeTake;
    juce::ReferenceCountedArray<eng::Plugin> pausedPlugins;
    InputPeaks inputPeaks;
    /** Last, so it goes first: no count answers a Session half gone. */
    BackgroundClipCheck clipCheck;

    //==============================================================================
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;
    void recordingStopped() override;
    void handleAsyncUpdate() override;
    /** Passes a warning on, when there is one. */
    void report (const juce::String& warning);
    /** The sentence for a record the transport refused. */
    juce::String whyTakeDidNotStart();
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Writes a preset's values into the current transaction. */
    bool writePreset (eng::Plugin&, const juce::String& presetName);

    JUCE_DECLARE_NON_COPYABLE (Session)
};

/** The song of a folder; empty when its edit cannot be built (a corrupt file is left untouched). */
std::unique_ptr<Session> openSession (eng::Engine&, const ProjectFolder&);

/** A name as it comes in (typed, pasted, or made of a file's name or a link's title), fit for the
    song: each control character but tab becomes a space. Every name a song takes goes through it. */
juce::String cleanName (const juce::String&);

/** "/", "\" and ":" become "-", line breaks and tabs go, other control characters become spaces
    (cleanName), blanks are trimmed; empty gives "Track". */
juce::String cleanTrackName (const juce::String&);

/** False for null and for the fixed plug-ins: volume, level meter, sends, returns, the loudness meter
    and the drum kit. */
bool isUserEffect (const eng::Plugin*);

/** An external plug-in without a loaded instance. */
bool isUnloadedPlugin (const eng::Plugin*);

/** Why an external plug-in is silent; empty when it is fine. isSkipped answers for a plug-in
    identifier whether loading it was turned off after a crash. */
juce::String pluginProblemText (const eng::Plugin*, const std::function<bool (const juce::String&)>& isSkipped = {});

/** Whether the clip's state holds a drum pattern text. */
bool isDrumPatternClip (const eng::Clip&);

/** The display name of an input of a device from its first channel on. */
juce::String inputDisplayName (const juce::String& deviceName, int firstChannel);
juce::String inputDeviceName (const eng::InputDevice&);

/** Every file a wave clip on an audio track plays or lists as one of its takes, each once. */
juce::Array<juce::File> clipFilesInUse (const eng::Edit&);

/** A take listed under the clip; the empty file when there is none. */
juce::File takeFile (const eng::Clip*, int index);
/** A wave clip whose file lies inside the song's "Audio" folder and was named as a take. */
bool isRecordedTake (const eng::Clip*, const juce::File& audioFolder);
/** The measured latencies and the recording offset, shared by all songs; read afresh on each call.
    Saved through its own type only: a full disk keeps the file as it was. */
std::unique_ptr<eng::SafePropertiesFile> measuredLatencyFile (eng::Engine&);

} // namespace qm
