/*
 * Keeps one header per song track, lays headers and clip lanes out in a vertically scrolling
 * viewport, and turns drops, buttons and menus into session edits. Time runs sideways through one
 * shared axis: zooming, revealing and following the playhead change its scale or scroll, and a
 * repaint then shows the result. The clock tick drives the rest: it rebuilds headers when the
 * track count differs, refreshes them sparingly, moves imports along and repaints only when
 * something may have changed. Tree listeners merely set flags for the next tick to act on. Audio
 * files are queued first and become clips in a later pass, once their import has finished and no
 * recording runs.
 */
#include "studio/ArrangeView.h"

#include "drums/panels/DrumTrackFunctions.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/model/TempoSequence.h"
#include "engine/model/TempoSetting.h"
#include "engine/model/TimeSigSetting.h"
#include "look/Fonts.h"
#include "look/Icons.h"
#include "look/LookProperties.h"
#include "look/Palette.h"
#include "song/AudioImport.h"
#include "song/Selection.h"
#include "song/Session.h"
#include "song/UndoGesture.h"
#include "studio/ArrangeLanes.h"
#include "studio/ArrangeRuler.h"

namespace qm
{
namespace
{
    const juce::String audioExtensions ("wav;aif;aiff;flac;mp3;ogg");

    bool isAudioFile (const juce::File& f)
    {
        // The extension loses its dot and is compared ignoring case, so "Take.WAV" matches "wav".
        // A name without an extension gives an empty string, which is not in the list.
        return juce::StringArray::fromTokens (audioExtensions, ";", {}).contains (f.getFileExtension().fromFirstOccurrenceOf (".", false, false), true);
    }

    /** The song-track index of the track with that id; -1 when it is gone (or the id is invalid). */
    int trackIndexFor (Session& session, eng::EditItemID id)
    {
        // An invalid id ends the loop before its first round, so it can't match a track.
        for (int i = 0; id.isValid() && i < session.trackCount(); ++i)
            if (session.track (i)->itemID == id)
                return i;

        return -1;
    }
}

double gridStepBeats (double p, int m)
{
    // At 40 px per second and 120 bpm a beat is 20 px: a quarter gives 5 px, too tight, and a half
    // gives exactly 10 px, which is accepted.
    for (auto step : { 0.25, 0.5, 1.0 })
        if (step * p >= 10.0)
            return step;

    // At least 1, because doubling zero would never widen the step.
    auto bars = (double) juce::jmax (1, m);

    // With p = 1 and m = 4 the step grows 4, 8, 16 and stops there at 16 px. The upper bound ends
    // the loop when p is zero or negative, where no step would ever be wide enough.
    while (bars * p < 10.0 && bars < 1.0e9)
        bars *= 2.0;

    return bars;
}

// The step is worked out once, from the zoom at this moment, while the axis is kept by reference.
// After a zoom a new grid is needed, or the lines keep the old spacing.
ArrangeView::BeatGrid::BeatGrid (Session& session, const TimeAxis& timeAxis) : axis (timeAxis)
{
    auto& tempo = session.edit->getTempoSequence();
    secondsPerBeat = 60.0 / tempo.getTempoAt (0.0).getBpm();
    beatsPerBar = tempo.getTimeSigAt (0.0).numerator.get();
    stepBeats = gridStepBeats (axis.pixelsPerSecond * secondsPerBeat, beatsPerBar);
}

void ArrangeView::BeatGrid::forEachLine (int width, const std::function<void (double, int, bool)>& line) const
{
    // Starts on the last step at or before the left edge, counted from beat 0, so lines stay on
    // the same beats while scrolling. Scrolled to 3.3 s with half-second beats and a step of 1, it
    // starts at beat 6, which at 40 px per second is pixel -12 and is skipped below; beat 7
    // follows at pixel 8.
    for (auto beat = std::floor (axis.scrollSeconds / secondsPerBeat / stepBeats) * stepBeats;; beat += stepBeats)
    {
        const auto x = axis.pixelOf (beat * secondsPerBeat);

        if (x > width)
            break;

        if (x >= 0)
            line (beat, x, std::fmod (beat, beatsPerBar) < 0.000001);
    }
}

//==============================================================================
ArrangeView::ArrangeView (Session& s, Selection& sel)
    : addTrackButton ("Add track (Ctrl+T)", icons::plus(), IconButton::Kind::plain),
      session (s), selection (sel), editState (s.edit->state)
{
    // The axis is handed over by reference, so a change of zoom or scroll needs no message to the
    // ruler, only a repaint.
    ruler = std::make_unique<Ruler> (session, axis);
    lanes = std::make_unique<Lanes> (session, selection, axis);
    // False: the viewport must not delete the lanes, which belong to the unique_ptr.
    viewport.setViewedComponent (lanes.get(), false);
    // Only the vertical bar: sideways scrolling is done by the axis, not by moving the lanes
    // inside the viewport.
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (10);

    snapChip.getProperties().set (look::chip, true);
    snapChip.getProperties().set (look::chipIcon, "grid");
    snapChip.setTooltip ("Snap recordings to the grid while dragging (G toggles, hold Alt to drag freely)");

    // Item ids are the mode plus one, because a combo box reserves id 0 for "nothing selected".
    // Reading the choice back subtracts the one again.
    for (auto mode : { GridMode::off, GridMode::bar, GridMode::beat, GridMode::half, GridMode::quarter, GridMode::eighth })
        snapChip.addItem ("Snap " + gridName (mode), (int) mode + 1);

    snapChip.setSelectedId ((int) session.snapMode + 1, juce::dontSendNotification);

    addTrackButton.onClick = [this] { addTrack(); };
    snapChip.onChange = [this] { session.snapMode = (GridMode) (snapChip.getSelectedId() - 1); };
    lanes->onViewChanged = [this] { repaintTimeline(); };
    lanes->onAddTrack = [this]
    {
        addTrack();
        selection.selectTrack (session.trackCount() - 1);
    };
    lanes->onContextMenu = [this] (eng::Clip* clip, int track, double time)
    {
        // The callback is looked up when the menu is asked for, so the window may set it after
        // construction.
        if (onClipMenu != nullptr)
            onClipMenu (clip, track, time);
    };

    addAndMakeVisible (*ruler);
    addAndMakeVisible (viewport);
    addAndMakeVisible (addTrackButton);
    addAndMakeVisible (snapChip);

    selection.addChangeListener (this);
    // A ValueTree's listeners belong to the one tree object they were added to, so the tree is
    // kept as a member; listening through a temporary would end with it.
    editState.addListener (this);
    // Comes after the lanes and the viewport are set up, since it adds headers to the lanes and
    // sizes them from the viewport.
    rebuildHeaders();
}

ArrangeView::~ArrangeView()
{
    editState.removeListener (this);
    selection.removeChangeListener (this);
    // The headers are children of the lanes and go first, then the viewport lets go of the lanes
    // before they are destroyed.
    headers.clear();
    viewport.setViewedComponent (nullptr, false);
}

TrackHeader* ArrangeView::header (int track) const
{
    return headers[track];
}

void ArrangeView::repaintTimeline()
{
    ruler->repaint();
    lanes->repaint();
}

//==============================================================================
void ArrangeView::resized()
{
    auto bounds = getLocalBounds();
    auto top = bounds.removeFromTop (juce::jmin (topHeight, bounds.getHeight()));
    auto corner = top.removeFromLeft (juce::jmin (headerWidth, top.getWidth()));
    // The ruler starts right of the corner, so its pixel 0 is the axis's pixel 0. In the lanes the
    // same time lies headerWidth further right, which is why drops subtract it.
    ruler->setBounds (top);

    // The corner is filled from its right end: the button, a gap of 4 px, then the chip. What
    // remains on the left shows the track count drawn in paint.
    addTrackButton.setBounds (corner.removeFromRight (34).reduced (4, 5));
    corner.removeFromRight (4);
    snapChip.setBounds (corner.removeFromRight (96).withSizeKeepingCentre (96, 22));

    viewport.setBounds (bounds);
    layoutLanes();
}

void ArrangeView::layoutLanes()
{
    // Fills at least the viewport and otherwise leaves spaceBelow under the last lane: three lanes
    // need 3 x 84 + 72 = 324 px. The lane count can exceed the track count while imports are shown
    // on lanes of their own.
    lanes->setSize (juce::jmax (1, viewport.getMaximumVisibleWidth()),
                    juce::jmax (viewport.getHeight(), lanes->laneCount() * laneHeight + spaceBelow));

    // Positions are in the lanes' coordinates, so the headers scroll up and down together with
    // their lanes.
    for (int i = 0; i < headers.size(); ++i)
        headers[i]->setBounds (0, i * laneHeight, headerWidth, laneHeight);
}

void ArrangeView::paint (juce::Graphics& g)
{
    g.setColour (palette::panel);
    g.fillRect (0, 0, headerWidth, topHeight);
    g.setColour (palette::lineSoft);
    g.fillRect (0, topHeight - 1, headerWidth, 1);
    g.fillRect (headerWidth - 1, 0, 1, getHeight());

    const auto n = session.trackCount();
    g.setColour (palette::faint);
    g.setFont (capsFont (9.5f));
    g.drawText (n == 1 ? juce::String ("1 TRACK") : juce::String (n) + " TRACKS", 14, 0, 212, topHeight,
                juce::Justification::centredLeft, true);
}

//==============================================================================
void ArrangeView::rebuildHeaders()
{
    // While the lanes are hidden their children are made, placed and deleted without the window
    // system being asked, for each of them, whether the window is minimised.
    const auto shown = lanes->isVisible();
    // Hiding a component takes its keyboard focus away, so it is remembered here and given back at
    // the end.
    const auto focused = lanes->hasKeyboardFocus (false);
    lanes->setVisible (false);
    // Deletes the existing headers, so pointers to them are dead from here on. Code that a header
    // itself calls must not get here before that call has returned.
    headers.clear();
    headersChanged = true;
    const auto n = session.trackCount();

    session.giveDefaultColours (trackColour);

    for (int i = 0; i < n; ++i)
    {
        // A header is bound to its index, and hands that index to the callbacks. When tracks are
        // added or removed the whole set is therefore made anew.
        auto* h = headers.add (std::make_unique<TrackHeader> (session, selection, i));
        h->onDelete = [this] (int t) { confirmDeleteTrack (t); };
        h->onNeedInput = [this] (int t) { if (onNeedInput != nullptr) onNeedInput (t); };
        // The header's menu has no clip, so it passes null and the playhead's time.
        h->onMenu = [this] (int t) { if (onClipMenu != nullptr) onClipMenu (nullptr, t, session.position()); };
        h->onTuner = [this] (int t, juce::Component& anchor) { if (onShowTuner != nullptr) onShowTuner (t, anchor); };
        h->onShowEffects = [this] (int t) { if (onShowTrackEffects != nullptr) onShowTrackEffects (t); };
        lanes->addAndMakeVisible (h);
    }

    selection.trackRemoved (n);
    lanes->pruneThumbnails();
    layoutLanes();
    lanes->setVisible (shown);
    repaint (0, 0, headerWidth, topHeight); // the corner's track count

    if (focused)
        lanes->grabKeyboardFocus();
}

void ArrangeView::addTrack()
{
    const auto n = session.trackCount();

    // Begins the undo step before the track is made, so that its creation and its colour are
    // undone together. A refusal leaves song and headers as they are.
    if (! session.beginEdit ("Add track"))
        return;

    // With two tracks present the new one is called "Track 3" and takes colour index 2, its own
    // zero-based position.
    if (auto* t = session.addTrack ("Track " + juce::String (n + 1), true))
        t->setColour (trackColour (n));

    rebuildHeaders();
}

void ArrangeView::zoomBy (double factor)
{
    // The pixel a and its time t are taken before the scale changes, and the scroll is then solved
    // so that t lands on a again. A playhead at 5 s and 40 px per second is at pixel 200; doubling
    // the zoom gives a scroll of 5 - 200 / 80 = 2.5 s, and the playhead is still at 200.
    const auto a = juce::jmax (0, axis.pixelOf (session.position()));
    const auto t = axis.timeAt (a);
    axis.pixelsPerSecond = juce::jlimit (2.0, 2000.0, axis.pixelsPerSecond * factor);
    // Time before the song's start isn't shown, so zooming out near the start can move the
    // playhead's pixel after all: halving the zoom in that example would need a scroll of -5 s and
    // gets 0.
    axis.scrollSeconds = juce::jmax (0.0, t - a / axis.pixelsPerSecond);
    repaintTimeline();
}

void ArrangeView::revealPlayhead()
{
    scrollToHiddenPlayhead();
    repaintTimeline();
}

bool ArrangeView::scrollToHiddenPlayhead()
{
    // The clip area, not the lanes' full width: a playhead under the right edge's last 240 px is
    // off screen too, and a quarter in from the right must land inside the clip area.
    const auto w = lanes->getWidth() - headerWidth;
    const auto p = axis.pixelOf (session.position());

    // Without a laid-out clip area there is nothing to scroll to, and a visible playhead leaves
    // the user's view alone.
    if (w <= 0 || (p >= 0 && p < w))
        return false;

    // Puts the playhead three quarters across: in 800 px at 40 px per second that is 15 s, so a
    // playhead at 60 s scrolls to 45 s. Near the start the scroll stops at 0, where the playhead
    // lies further left but still in view.
    axis.scrollSeconds = juce::jmax (0.0, session.position() - w * 0.75 / axis.pixelsPerSecond);
    return true;
}

void ArrangeView::confirmDeleteTrack (int track)
{
    auto* t = session.track (track);

    if (t == nullptr || session.isRecording())
        return;

    // Runs later than this call on both paths, so the view is held by a SafePointer that turns
    // null if the window closes in between.
    const auto deletion = [safe = SafePointer<ArrangeView> (this), track]
    {
        if (safe == nullptr)
            return;

        safe->session.deleteTrack (track);
        safe->selection.clear();
        safe->rebuildHeaders();
    };

    const auto clips = t->getClips().size();

    if (clips == 0)
    {
        // Put off until the caller has returned: the request can come from a header's own
        // onDelete, and the rebuild destroys that header.
        juce::MessageManager::callAsync (deletion);
        return;
    }

    const auto message = "The track and its " + juce::String (clips) + (clips == 1 ? " recording" : " recordings")
                       + " will be removed from the song. The audio files stay in the song's Audio folder.";
    auto options = juce::MessageBoxOptions().withIconType (juce::MessageBoxIconType::QuestionIcon)
                                            .withTitle ("Delete \"" + t->getName() + "\"?")
                                            .withMessage (message)
                                            .withButton ("Delete")
                                            .withButton ("Cancel")
                                            .withAssociatedComponent (this);
    juce::AlertWindow::showAsync (options, [deletion] (int result)
    {
        // Only the Delete button gives 1; any other result leaves the track alone.
        if (result == 1)
            deletion();
    });
}

int ArrangeView::importAudioFiles (const juce::StringArray& paths, int track, double time)
{
    if (session.isRecording())
        return 0;

    if (session.isFolderGone())
    {
        if (onFolderGone != nullptr)
            onFolderGone();

        return 0;
    }

    juce::Array<juce::File> files;

    for (const auto& path : paths)
        if (const juce::File file (path); isAudioFile (file))
            files.add (file);

    if (files.isEmpty())
        return 0;

    // The track is held by its id: tracks may come and go while the files are on their way.
    auto* target = session.track (track);
    // A place past the last track gives an invalid id, which later means a new track for each
    // file.
    imports.push_back ({ std::make_unique<AudioImport> (session, files), target != nullptr ? target->itemID : eng::EditItemID(), time });
    // Called at once so that the files show on their lanes without waiting for the next tick.
    followImports();
    return files.size();
}

void ArrangeView::followImports()
{
    // Whatever is in by now is placed; while recording, the clips wait for its end.
    while (! imports.empty() && imports.front().files->isFinished() && ! session.isRecording())
    {
        // Taken out of the queue before it is placed, since placing runs the window's callbacks.
        // One that starts another import would otherwise find this one still queued and could move
        // it in memory while in use. Only the front is looked at, so a finished import waits for
        // older ones.
        auto done = std::move (imports.front());
        imports.erase (imports.begin());
        placeImport (done);
    }

    std::vector<Lanes::Importing> shown;
    // Counts on across all queued imports: with three tracks, two files bound for new tracks show
    // on lanes 3 and 4, even if they come from separate imports.
    auto newLane = session.trackCount();

    for (const auto& import : imports)
    {
        const auto onTrack = trackIndexFor (session, import.track);
        auto start = import.time;

        for (const auto& item : import.files->items())
        {
            // A failed file takes neither a lane nor time, just as it gets no track or clip when
            // the import is placed.
            if (item.failed)
                continue;

            const auto lane = onTrack >= 0 ? onTrack : newLane++;
            // A lane still to come is drawn in the colour placeImport will give a track at that
            // index.
            const auto colour = onTrack >= 0 ? session.track (onTrack)->getColour() : trackColour (lane);
            shown.push_back ({ lane, start, item.seconds, item.progress, item.source.getFileName(), colour });

            // One after another on a track: the next one's place waits for this one's length.
            if (onTrack >= 0 && item.seconds < 0.0)
                break;

            if (onTrack >= 0)
                start += item.seconds;
        }
    }

    const auto lanesBefore = lanes->laneCount();
    lanes->setImporting (std::move (shown));

    // The lanes' height depends on their count, so it is set again only when lanes for new tracks
    // came or went.
    if (lanes->laneCount() != lanesBefore)
        layoutLanes();
}

void ArrangeView::placeImport (PendingImport& import)
{
    if (session.isFolderGone())
    {
        if (onFolderGone != nullptr)
            onFolderGone();

        return;
    }

    // A whole drop or import is one step, the tracks it makes included.
    UndoGesture step (session);
    step.begin ("Import audio");

    // A track gone meanwhile: its files come in as a drop below the last lane would bring them.
    const auto onTrack = trackIndexFor (session, import.track);
    const auto items = import.files->items();
    auto t = import.time;
    std::vector<std::pair<eng::FileError, juce::StringArray>> failures;   // the files, by their cause

    for (size_t i = 0; i < items.size(); ++i)
    {
        const auto& item = items[i];
        // On a found track the files share it. Otherwise this stays -1 until a track is made, and
        // -1 prevents a clip from being made.
        auto target = onTrack;

        // Only a file that is ready brings a track, so one that failed to come in leaves no empty
        // track behind.
        if (item.ready && onTrack < 0)
        {
            const auto before = session.trackCount();

            if (auto* added = session.addTrack (item.source.getFileNameWithoutExtension(), false))
            {
                added->setColour (trackColour (before));
                target = session.trackCount() - 1;
            }
        }

        auto* clip = item.ready && target >= 0 ? session.importAudio (target, item.copy, t) : nullptr;

        if (clip == nullptr)
        {
            // A file that didn't fail on its way in but yields no clip is reported as unreadable.
            const auto error = item.failed ? item.error : eng::FileError::of (eng::FileError::Cause::unreadableFormat);
            // Files with an equal error share one entry, so each cause is told once with its
            // names. The causes keep the order in which they first came up.
            auto same = std::find_if (failures.begin(), failures.end(), [&] (const auto& f) { return f.first == error; });

            if (same == failures.end())
                same = failures.insert (failures.end(), { error, {} });

            same->second.add (item.source.getFileName());
            continue;
        }

        import.files->take ((int) i);
        selection.selectClip (clip->itemID, target);

        // The next file starts where this clip really ends: dropped at 4 s, a file of 2.5 s puts
        // the second at 6.5 s. With a track per file, t stays put and they start together.
        if (onTrack >= 0)
            t = clip->getPosition().getEnd();
    }

    step.end();
    rebuildHeaders();

    juce::StringArray said;

    for (const auto& [error, names] : failures)
        said.add (error.couldnt ((error.getCause() == eng::FileError::Cause::unreadableFormat ? "read " : "import ")
                                 + names.joinIntoString (", ")));

    if (said.isEmpty())
        return;

    juce::Logger::writeToLog (said.joinIntoString (" "));   // beside the device notices, for a report to quote

    if (onMessage != nullptr)
        onMessage (said.joinIntoString (" "));
}

//==============================================================================
bool ArrangeView::isInterestedInFileDrag (const juce::StringArray& files)
{
    // One audio file among those dragged is enough; importAudioFiles leaves out the others.
    return std::any_of (files.begin(), files.end(), [] (const juce::String& f) { return isAudioFile (juce::File (f)); });
}

void ArrangeView::filesDropped (const juce::StringArray& files, int x, int y)
{
    // Converting to the lanes' coordinates takes the vertical scroll into account, so the lane is
    // right in a scrolled view too.
    const auto p = lanes->getLocalPoint (this, juce::Point<int> (x, y));
    // A y of 200 gives 200 / 84 = lane 2. A drop above the lanes counts as the first, and one
    // below the last track brings new tracks.
    const auto track = juce::jmax (0, p.y / laneHeight);
    // A drop on the header column counts as the left edge of the visible time.
    importAudioFiles (files, track, session.snap (axis.timeAt (juce::jmax (0, p.x - headerWidth))));
}

bool ArrangeView::isInterestedInDragSource (const SourceDetails& details)
{
    const auto text = details.description.toString();
    return text.startsWith ("effect:") || text.startsWith ("drumstyle:");
}

void ArrangeView::itemDropped (const SourceDetails& details)
{
    const auto text = details.description.toString();
    const auto p = lanes->getLocalPoint (this, details.localPosition);
    auto track = p.y / laneHeight;

    if (text.startsWith ("drumstyle:"))
    {
        // The track count is tested first so that hasDrumKit is asked only about an existing
        // track. A place without a kit is passed on as -1.
        if (track >= session.trackCount() || ! session.hasDrumKit (track))
            track = -1;

        juce::String message;

        if (drumui::addDrumsAt (session, selection, text.fromFirstOccurrenceOf ("drumstyle:", false, false), track,
                                axis.timeAt (juce::jmax (0, p.x - headerWidth)), message) != nullptr)
        {
            rebuildHeaders();

            if (onDrumsAdded != nullptr)
                onDrumsAdded();
        }
        else if (onMessage != nullptr)
        {
            onMessage (message);
        }
    }
    else if (text.startsWith ("effect:") && track < session.trackCount() && onDropEffect != nullptr)
    {
        // Only the text behind the prefix is handed on, with the track. Below the last track an
        // effect drop does nothing.
        onDropEffect (text.fromFirstOccurrenceOf ("effect:", false, false), track);
    }
}

//==============================================================================
void ArrangeView::checkFolder()
{
    // Looks at the folder on one tick in 30 only.
    if (++folderTick < 30)
        return;

    folderTick = 0;
    const auto gone = session.isFolderGone();

    // Reports the change from present to gone, not the state. The flag follows the folder back, so
    // one that returns and goes again is reported again.
    if (gone && ! folderGone && onFolderGone != nullptr)
        onFolderGone();

    folderGone = gone;
}

void ArrangeView::tick()
{
    // Catches tracks that came or went by other ways than this view. Everything below may then
    // assume one header per track.
    if (headers.size() != session.trackCount())
        rebuildHeaders();

    // The snap mode can be changed elsewhere, so the chip follows it. No notification, as the mode
    // already has this value.
    if (snapChip.getSelectedId() != (int) session.snapMode + 1)
        snapChip.setSelectedId ((int) session.snapMode + 1, juce::dontSendNotification);

    for (auto* h : headers)
        h->updateInputLight();

    const auto playing = session.isPlaying() || session.isRecording();

    // The headers are read again on one tick in six at most; the input lights above are updated on
    // each.
    if (++headerTick >= 6)
    {
        headerTick = 0;

        // Stopped, what a header shows changes only with the song's tree (names, colours, arming,
        // inputs, effects, volume), the device's inputs or the start and end of a recording.
        const auto inputs = session.inputNames();
        const auto recording = session.isRecording();

        // The stored inputs and recording flag are those of the last refresh, not the last tick,
        // so a change between two rounds is still noticed.
        if (playing || wasPlaying || headersChanged || inputs != headerInputs || recording != headersRecording)
        {
            // Cleared before the refresh, so a change to the tree made during it is kept for the
            // next round.
            headersChanged = false;
            headerInputs = inputs;
            headersRecording = recording;

            for (auto* h : headers)
                h->refresh();
        }
    }

    lanes->endStrayDrag();
    checkFolder();

    // The pass that places the last import also hands the lanes an empty list, which removes the
    // files shown there. It is then not needed again until the next import.
    if (! imports.empty())
        followImports();

    // Stopped, a playhead that jumps out of view (Stop going back to the start) takes the view along;
    // a view the user scrolled away from a playhead that stays put stays where it is.
    if (const auto position = session.position(); ! playing && position != lastPosition && scrollToHiddenPlayhead())
        songChanged = true;

    // Updated while playing as well, so that stopping where the playhead stands isn't taken for a
    // jump.
    lastPosition = session.position();

    if (session.isPlaying())
    {
        const auto v = viewport.getMaximumVisibleWidth();
        const auto p = axis.pixelOf (session.position());

        // The view turns like a page. With v = 1040 the clip area is 800 px wide: once the
        // playhead passes pixel 780, the scroll changes so that it sits at pixel 80. A playhead
        // left of the view is fetched the same way; a clip area of 100 px or less isn't followed.
        if (v - headerWidth > 100 && (p > v - 260 || p < 0))
            axis.scrollSeconds = juce::jmax (0.0, session.position() - (v - headerWidth) * 0.1 / axis.pixelsPerSecond);
    }

    // Stopped, nothing moves unless the song changes: its clips, names, colours, markers, loop and
    // playhead all live in its tree. Waveforms still loading repaint the lanes themselves.
    if (playing || wasPlaying || songChanged)
    {
        songChanged = false;
        repaintTimeline();
    }

    // Set last, so the first tick after a stop still sees true and repaints once more with the
    // final position.
    wasPlaying = playing;
}

void ArrangeView::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Only the selection is listened to here. The ruler isn't repainted with the headers and
    // lanes.
    for (auto* h : headers)
        h->repaint();

    lanes->repaint();
}
} // namespace qm
