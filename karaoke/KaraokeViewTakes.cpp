/*
 * Connects the takes panel to the open song: it lists the takes, and mutes, levels, renames or
 * deletes one. Edits go to the session first, and refreshTakes then rebuilds the panel's state
 * from it. Renaming and deleting wait for a sheet's answer, and by then tracks may have moved or
 * another song may be open. Their callbacks therefore keep the song token and the track's item ID,
 * and find the index again through trackOf.
 */
#include "karaoke/KaraokeView.h"

#include "look/Sheet.h"
#include "song/KaraokeTakes.h"
#include "song/Session.h"
#include "song/UndoGesture.h"

namespace qm
{
// A result of 0 or more also proves that a session is open, which the sheet callbacks rely on
// before they use it.
int KaraokeView::trackOf (int token, eng::EditItemID id) const
{
    if (session == nullptr || token != songToken)
        return -1;

    const auto tracks = session->tracks();

    for (int i = 0; i < tracks.size(); ++i)
        if (tracks[i]->itemID == id)
            return i;

    return -1;
}

// Empty when no song is open or the track isn't among the takes.
juce::String KaraokeView::takeName (int track) const
{
    if (session != nullptr)
        for (const auto& take : takes::list (*session))
            if (take.track == track)
                return take.name;

    return {};
}

void KaraokeView::refreshTakes()
{
    if (session == nullptr)
        return;

    TakesPanel::State state;
    state.takes = takes::list (*session);
    state.voiceTrack = voiceTrack;
    state.recording = session->isRecording();
    state.hearYourself = session->hearYourself;
    // Seconds since the take began, not the song position: a take started at 12 s shows 8 at
    // position 20.
    state.recordedSeconds = state.recording ? session->position() - takeStart : 0.0;
    state.songLength = positionSlider.getMaximum();

    // The takes' bars under the song follow the takes.
    if (takesPanel.setState (std::move (state)))
        repaint (takeBarsArea());
}

void KaraokeView::setTakeAudible (int track, bool on)
{
    if (session == nullptr)
        return;

    // The voice track goes through setHearYourself, even while recording; another take can't be
    // switched until recording stops.
    if (track == voiceTrack)
    {
        setHearYourself (on);
    }
    else
    {
        if (session->isRecording())
            return;

        takes::setAudible (*session, track, on);
        session->save();
    }

    refreshTakes();
}

void KaraokeView::setTakeVolume (int track, float gainDb)
{
    if (session == nullptr)
        return;

    // The first change opens the undo gesture and later ones reuse it, so a whole drag can be
    // undone as one step. Nothing is saved here.
    if (levelGesture == nullptr)
    {
        levelGesture = std::make_unique<UndoGesture> (*session);
        levelGesture->begin ("Take volume");
    }

    takes::setVolume (*session, track, gainDb);
    refreshTakes();
}

void KaraokeView::renameTakeAsk (int track)
{
    auto* t = session != nullptr ? session->track (track) : nullptr;

    if (t == nullptr || session->isRecording())
        return;

    const auto name = takeName (track);
    auto sheetToShow = std::make_unique<stage::Sheet> ("mic", "Name this take", "Who sang it? The name shows in the list of takes.", "Save", "check");
    sheetToShow->addEditor (name, "A name, like the singer's", false);

    // The answer acts only on the song and the take it was asked for, wherever that take is now.
    sheetToShow->onDone = [this, token = songToken, id = t->itemID] (bool ok, const juce::String& text)
    {
        if (! ok)
            return;

        if (const int now = trackOf (token, id); now >= 0 && takes::rename (*session, now, text))
            session->save();

        refreshTakes();
    };

    showSheet (std::move (sheetToShow));
}

void KaraokeView::deleteTakeAsk (int track)
{
    auto* t = session != nullptr ? session->track (track) : nullptr;

    if (t == nullptr || session->isRecording())
        return;

    auto sheetToShow = std::make_unique<stage::Sheet> ("stop", "Delete " + takeName (track) + "?",
                                                       "It's taken out of this song. The recording itself stays in the song's Audio folder.",
                                                       "Delete", "check");
    sheetToShow->onDone = [this, token = songToken, id = t->itemID] (bool ok, const juce::String&)
    {
        if (! ok)
            return;

        const int now = trackOf (token, id);

        // The state is checked again because recording may have started while the sheet was open.
        // The test for now < 0 comes first, since the session may be null then.
        if (now < 0 || now == voiceTrack || session->isRecording())
            return refreshTakes();

        session->deleteTrack (now);

        // Tracks after the deleted one move down by one: with track 3 gone, index 5 becomes 4 and
        // index 2 stays. This must precede refreshTakes, which reads voiceTrack.
        for (auto* index : { &voiceTrack, &originalTrack, &backingTrack })
            if (*index > now)
                --*index;

        session->save();
        refreshInputChannels();
        refreshTakes();
    };

    showSheet (std::move (sheetToShow));
}
} // namespace qm
