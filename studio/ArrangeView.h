#pragma once

#include "engine/core/EditItemID.h"
#include "look/DisplayClock.h"
#include "look/IconButton.h"
#include "studio/TrackHeader.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm
{
class AudioImport;
class Session;
class Selection;

namespace eng
{
class Clip;
}

/** The grid step in beats for a zoom of p pixels per beat and m beats per bar: the finest of
    1/4, 1/2, 1, a bar and 2, 4, 8 ... bars whose lines lie at least 10 px apart. */
double gridStepBeats (double pixelsPerBeat, int beatsPerBar);

/** The timeline of a studio window: a header per track in a 240 px column, the clip lanes right of
    it under the ruler, and a corner with the track count, the add-track button and the snap chip.
    Owns the shared zoom and scroll, keeps the headers in step with the song's tracks, takes dropped
    files and drag descriptions and follows the playhead while the song plays. The window handles the
    rest through the callbacks (an unset one is skipped). Edits go through Session operations. While
    the song is stopped the timeline is repainted only after the song changed (a clip whose file
    went outside the program is repainted by its waveform's own watch).
    Message thread only; the session and the selection outlive it. */
class ArrangeView : public juce::Component,
                    public juce::FileDragAndDropTarget,
                    public juce::DragAndDropTarget,
                    private DisplayClock::Listener,
                    private juce::ChangeListener,
                    private juce::ValueTree::Listener
{
public:
    /** The time axis the ruler and the lanes share: a song time t sits round ((t - scrollSeconds)
        x pixelsPerSecond) px right of the clip area's left edge. */
    struct TimeAxis
    {
        double pixelsPerSecond = 40.0;
        double scrollSeconds = 0.0;

        int pixelOf (double seconds) const noexcept     { return juce::roundToInt ((seconds - scrollSeconds) * pixelsPerSecond); }
        double timeAt (double pixel) const noexcept     { return pixel / pixelsPerSecond + scrollSeconds; }
    };

    /** The beat grid the ruler and the lanes draw, from the song's tempo and metre at time 0. */
    struct BeatGrid
    {
        BeatGrid (Session&, const TimeAxis&);

        double secondsPerBeat = 0.5;
        int beatsPerBar = 4;
        double stepBeats = 1.0;

        double pixelsPerBar() const noexcept    { return axis.pixelsPerSecond * secondsPerBeat * beatsPerBar; }

        /** Calls back for each line from pixel 0 to width: its beat, its pixel and whether it starts a bar. */
        void forEachLine (int width, const std::function<void (double beat, int x, bool bar)>&) const;

    private:
        const TimeAxis& axis;
    };

    class Ruler;
    class Lanes;

    static constexpr int headerWidth = 240, laneHeight = 84, topHeight = 36, spaceBelow = 72;

    ArrangeView (Session&, Selection&);
    ~ArrangeView() override;

    std::function<void (int track)> onNeedInput;
    std::function<void (eng::Clip*, int track, double time)> onClipMenu;
    std::function<void (int track, juce::Component& anchor)> onShowTuner;
    std::function<void (const juce::String&)> onMessage;
    std::function<void (const juce::String& payload, int track)> onDropEffect;
    std::function<void (int track)> onShowTrackEffects;
    std::function<void()> onDrumsAdded;
    /** The song's folder was found gone (moved or deleted outside the program): once when the
        timeline sees it go, and for every import refused for it. */
    std::function<void()> onFolderGone;

    /** Adds "Track n+1" with a free input as one undo step; nothing while recording. */
    void addTrack();
    /** Zooms keeping the playhead's pixel (or the left edge when the playhead is left of it). */
    void zoomBy (double factor);
    /** Scrolls so that a playhead outside the clip area shows. */
    void revealPlayhead();
    /** Asks before deleting a track that holds recordings. */
    void confirmDeleteTrack (int track);
    /** Imports files one after another onto a track (a new one per file past the last track) as one
        undo step. The files are copied and opened on a thread of their own, drawn with their
        progress where their clips will be; the clips are made once every file of the import is in
        (after the recording, when one runs by then). Returns the number of files taken in. */
    int importAudioFiles (const juce::StringArray& paths, int track, double time);
    /** Whether files of an import are still on their way in. */
    bool isImporting() const noexcept               { return ! imports.empty(); }
    void rebuildHeaders();
    /** Null past the last header. */
    TrackHeader* header (int track) const;

    TimeAxis& getTimeAxis() noexcept                { return axis; }
    Ruler& getRuler() noexcept                      { return *ruler; }
    Lanes& getLanes() noexcept                      { return *lanes; }
    juce::Viewport& getViewport() noexcept          { return viewport; }
    int getNumHeaders() const noexcept              { return headers.size(); }

    /** Runs one tick of the clock now. */
    void tickForTesting()                           { tick(); }

    IconButton addTrackButton;
    juce::ComboBox snapChip;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool isInterestedInFileDrag (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray&, int x, int y) override;
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

private:
    /** An import whose files are on their way in: they line up on a track, or each brings its own. */
    struct PendingImport
    {
        std::unique_ptr<AudioImport> files;
        eng::EditItemID track;      // invalid: a new track for each file
        double time = 0.0;
    };

    Session& session;
    Selection& selection;
    TimeAxis axis;
    std::unique_ptr<Ruler> ruler;
    std::unique_ptr<Lanes> lanes;
    juce::Viewport viewport;
    juce::OwnedArray<TrackHeader> headers;
    juce::ValueTree editState;
    int headerTick = 0;
    bool songChanged = true, wasPlaying = false;   // what a tick repaints while stopped
    double lastPosition = 0.0;

    /** Scrolls so that a playhead out of the clip area shows; false when it showed already. */
    bool scrollToHiddenPlayhead();
    bool headersChanged = true;                    // what the headers read again while stopped
    bool headersRecording = false;
    juce::StringArray headerInputs;
    int folderTick = 0;
    bool folderGone = false;
    std::vector<PendingImport> imports;            // oldest first
    DisplayClock::Ticking ticking { *this, *this };   // last: the first to go

    /** Shows the files on their way in where their clips will be, and makes the clips of the oldest
        import once all its files are in. */
    void followImports();
    void placeImport (PendingImport&);
    void layoutLanes();
    void repaintTimeline();
    void tick();
    /** Once a second: reports a song folder that went. */
    void checkFolder();
    void displayTick (double) override      { tick(); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override     { songChanged = headersChanged = true; }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override                 { songChanged = headersChanged = true; }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override          { songChanged = headersChanged = true; }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override                  { songChanged = headersChanged = true; }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArrangeView)
};
} // namespace qm
