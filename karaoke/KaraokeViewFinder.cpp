/*
 * Gets lyrics for the open song in two ways: by searching a service and by listening to the
 * separated vocals. The dialog's handlers close it and pass the choice on to the view. A picked
 * result is lined up with the singing, while listening yields timed lines directly; both end in
 * keepLyrics. Results come back through jobs, and the song token taken at the start stops lyrics
 * from landing in a song opened meanwhile.
 */
#include "karaoke/KaraokeView.h"

#include "karaoke/KaraokeLyricsView.h"
#include "karaoke/LyricsFinder.h"
#include "look/ModalDialog.h"
#include "look/Palette.h"
#include "prep/LyricsListening.h"
#include "prep/LyricsTiming.h"
#include "song/Session.h"

namespace qm
{
void KaraokeView::searchLyricsDialog()
{
    if (session == nullptr)
        return;

    auto owned = std::make_unique<LyricsFinder> (lyricsQuery, listeningInBuild() && lyrics::listeningModelFile().existsAsFile(),
                                                 listeningInBuild());
    // The dialog takes ownership just below, so this plain pointer is kept to attach the handlers.
    auto* finder = owned.get();

    juce::Component::SafePointer<juce::DialogWindow> dialog (ModalDialog::launch ("Find lyrics", palette::base, std::move (owned), true));

    // Holds a safe pointer, so calling it after the dialog has gone does nothing.
    const auto endDialog = [dialog]
    {
        if (dialog != nullptr)
            dialog->exitModalState (0);
    };

    finder->onClose = endDialog;
    finder->onPaste = [endDialog, view = SafePointer<KaraokeView> (this)]
    {
        endDialog();

        if (view != nullptr)
            view->pasteLyrics();
    };
    finder->onSearch = [view = SafePointer<KaraokeView> (this), safeFinder = SafePointer<LyricsFinder> (finder)] (const juce::String& query)
    {
        if (view != nullptr)
            view->searchLyrics (query, safeFinder);
    };
    finder->onChoose = [endDialog, view = SafePointer<KaraokeView> (this)] (const LyricsResult& picked)
    {
        const auto result = picked;   // the finder, and the result it holds, go with the dialog
        endDialog();

        if (view != nullptr)
            view->useFoundLyrics (result);
    };
    finder->onListen = [endDialog, view = SafePointer<KaraokeView> (this)] (const juce::String& languageCode)
    {
        // Copied for the same reason as the picked result: the reference may point into the
        // finder, which closing the dialog takes away.
        const auto code = languageCode;
        endDialog();

        if (view != nullptr)
            view->listenForLyrics (code);
    };

    // Comes last, so that onSearch is already set when the first search asks for it.
    finder->search();
}

// Remembers the query, so the dialog opens with it next time, and runs the search in a job that
// ranks the results by the song's length.
void KaraokeView::searchLyrics (const juce::String& query, juce::Component::SafePointer<LyricsFinder> finder)
{
    lyricsQuery = query;
    const auto songSeconds = juce::jmax (1.0, positionSlider.getMaximum());
    // Read when the search starts and handed back with its answer, so the finder is told which
    // search the results belong to, even if a newer one has begun.
    const auto search = finder != nullptr ? finder->latestSearch() : 0;
    // Shared by the job's two steps. It stays without a value if the search gave none, which
    // differs from a search that found an empty list.
    auto found = std::make_shared<std::optional<std::vector<LyricsResult>>>();

    runJob (std::make_shared<Job>(),
            [query, songSeconds, found] (Job&)
            {
                *found = lyrics::searchService (query);

                if (found->has_value())
                    LyricsFinder::rank (**found, songSeconds);
            },
            [finder, found, query, search] (Job&)
            {
                // A finder closed meanwhile drops the answer.
                if (finder != nullptr)
                    finder->showResults (search, std::move (*found), query);
            });
}

void KaraokeView::useFoundLyrics (const LyricsResult& picked)
{
    if (session == nullptr)
        return;

    showNotice ("Lining the lyrics up with the singing...");
    auto chosen = std::make_shared<std::optional<ChosenLyrics>>();

    runJob (std::make_shared<Job>(),
            [picked, vocals = vocalsFile, chosen] (Job&)
            {
                // The result's own length: a different version of the song is still taken.
                *chosen = lyrics::chooseAndAlign ({ picked }, picked.duration, readMonoAudio (vocals, -1), 44100.0);
            },
            [this, chosen, token = songToken] (Job&)
            {
                // The token differs once another song is open, and the aligned lines are then
                // dropped.
                if (session == nullptr || token != songToken)
                    return;

                if (! chosen->has_value())
                    return showNotice ("Couldn't line those lyrics up with the singing.");

                keepLyrics ((*chosen)->lines, "Lyrics: " + (*chosen)->track + " - " + (*chosen)->artist);
            });
}

// Clears the shown lyrics and transcribes the vocals in a job. An empty result puts a message
// where the lyrics would be; lines that were heard are kept with a caption.
void KaraokeView::listenForLyrics (const juce::String& languageCode)
{
    if (session == nullptr)
        return;

    // The lines go from the screen at once; "Lyrics.lrc" keeps them until listening has ended.
    lyrics.clear();
    lyricsCaption = {};
    shownLyricsKey = {};
    lyricsView->emptyText = "Listening for the lyrics...";
    // The layout hides the earlier, later and letters buttons now that there are no lines.
    resized();

    // Kept in a member so that the end of the job can tell whether it is still the current one.
    lyricsJob = std::make_shared<Job>();

    runJob (lyricsJob,
            [languageCode, vocals = vocalsFile, model = lyrics::listeningModelFile()] (Job& job)
            {
                const auto vocal = readMonoAudio (vocals, -1);
                juce::String detected, error;

                if (const auto heard = lyrics::transcribe (vocal, 44100.0, model, languageCode, job.progressFunction(), detected, error))
                {
                    job.lines = *heard;
                    job.text = "Lyrics heard by listening. They may have mistakes: Paste lyrics to correct them.";
                }
                else
                {
                    job.text = error.isNotEmpty() ? error : juce::String ("Nothing could be heard.");
                }
            },
            [this, token = songToken] (Job& job)
            {
                // A newer listening job may have taken the place of this one; its pointer must
                // stay.
                if (lyricsJob.get() == &job)
                    lyricsJob.reset();

                if (session == nullptr || token != songToken)
                    return;

                // The job's own text comes first. The error stands in when the work ended before
                // setting a text.
                const auto message = job.text.isNotEmpty() ? job.text : job.error;

                if (job.lines.empty())
                    showLyrics ({}, message);
                else
                    keepLyrics (job.lines, message);
            });
}
} // namespace qm
