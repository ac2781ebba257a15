/*
 * Gets lyrics for the open song, times them and keeps them beside it. Lines come from a search,
 * from listening to the vocals or from pasted text, and these routes meet in keepLyrics(), which
 * writes the file and then updates the screen. Work that finishes later compares songToken with
 * the value it captured, so an answer can't land on another song.
 */
#include "karaoke/KaraokeView.h"

#include "engine/core/SafeFileWriter.h"
#include "engine/core/Utf8Text.h"
#include "karaoke/KaraokeLyricsView.h"
#include "look/Sheet.h"
#include "prep/LyricsListening.h"
#include "prep/LyricsTiming.h"
#include "song/Session.h"
#include "song/SongFolder.h"
#include "studio/FailedSaveQuestion.h"

namespace qm
{
void KaraokeView::findLyrics (const juce::String& query)
{
    if (query.isEmpty())
        return;

    lyricsView->emptyText = "Looking for the lyrics of \"" + query + "\"...";
    // Zero stands for an unknown length, used when there is no session or no backing file to
    // compare the results with.
    const double songSeconds = session != nullptr && backingFile.existsAsFile() ? session->length() : 0.0;
    const bool inBuild = listeningInBuild();
    const auto model = lyrics::listeningModelFile();

    lyricsJob = std::make_shared<Job>();

    // The work step captures copies and not the view, so it doesn't depend on members that change
    // when another song is opened.
    runJob (lyricsJob,
            [query, songSeconds, vocals = vocalsFile, inBuild, model] (Job& job)
            {
                const auto answer = lyrics::searchService (query);
                const auto results = answer.value_or (std::vector<LyricsResult>());
                const auto vocal = readMonoAudio (vocals, -1);

                if (const auto chosen = lyrics::chooseAndAlign (results, songSeconds, vocal, 44100.0))
                {
                    job.lines = chosen->lines;
                    // Plain lyrics get the timing remark whatever their confidence. Otherwise a
                    // confidence of 0.3 adds the warning, while exactly 0.35 adds nothing.
                    job.text = chosen->track + " - " + chosen->artist
                             + (chosen->plainOnly ? " (timed to the singing)"
                                                  : chosen->confidence < 0.35f ? " (they may not fit this recording: try Find lyrics)" : "");
                    return;
                }

                // Listening is the fallback: it runs only when no search result was chosen, and it
                // needs both support in the build and the model file on disk.
                if (inBuild && model.existsAsFile())
                {
                    juce::String language, error;
                    const auto heard = lyrics::transcribe (vocal, 44100.0, model, {}, job.progressFunction(), language, error);

                    if (heard.has_value() && ! heard->empty())
                    {
                        job.lines = *heard;
                        job.text = "heard by listening (" + language + "). They may have mistakes: Paste lyrics to correct them.";
                        return;
                    }
                }

                // A search that never reached the service is no answer about this song's lyrics.
                if (! answer.has_value())
                {
                    job.error = lyrics::unreachableText;
                    return;
                }

                const juce::String note = inBuild && ! model.existsAsFile()
                                              ? " Install Lyrics by listening in Setup to have them written down for you." : "";
                job.text = results.empty() ? "No lyrics found for \"" + query + "\"." + note
                                           : "Lyrics for \"" + query + "\" are for a different version of the song." + note;
            },
            [this, token = songToken] (Job& job)
            {
                // A newer search may have replaced lyricsJob by now, and this older job must not
                // clear it.
                if (lyricsJob.get() == &job)
                    lyricsJob.reset();

                // Found for a song since closed: neither its file nor the screen is another song's.
                if (session == nullptr || token != songToken)
                    return;

                const auto message = job.text.isNotEmpty() ? "Lyrics: " + job.text : job.error;

                if (job.lines.empty())
                    showLyrics ({}, message);
                else
                    keepLyrics (job.lines, message);
            });
}

void KaraokeView::pasteLyrics()
{
    auto paste = std::make_unique<stage::Sheet> ("lyrics", "Paste lyrics", "One line per sung line. Quillmere times them to the singing.",
                                                 "Use these", "check");
    paste->addEditor (eng::utf8Text::decode (juce::SystemClipboard::getTextFromClipboard()), "Paste the words here", true);
    // The token is taken when the sheet opens. If the song is closed or changed before the answer,
    // the text is dropped.
    paste->onDone = [this, token = songToken] (bool ok, const juce::String& text)
    {
        if (ok && session != nullptr && token == songToken)
            usePastedLyrics (text);
    };
    showSheet (std::move (paste));
}

void KaraokeView::usePastedLyrics (const juce::String& text)
{
    auto lines = juce::StringArray::fromLines (text);
    lines.trim();
    // Lines of nothing but spaces count as empty too, so "one", a blank line and "two" give two
    // lines to time.
    lines.removeEmptyStrings (true);

    // Timed here and now: the singer waits for the lines anyway, and nothing else can change them meanwhile.
    keepLyrics (lyrics::timePastedLines (lines, readMonoAudio (vocalsFile, -1), 44100.0),
                "Lyrics pasted and timed to the singing. Nudge them with Earlier and Later if they're off.");
}

void KaraokeView::keepLyrics (std::vector<LyricLine> lines, const juce::String& message)
{
    // Saved first because showLyrics() takes the lines over by move. The failure notice comes last
    // so that it isn't replaced by the message showLyrics() puts up.
    const auto notSaved = saveLyrics (lines);
    showLyrics (std::move (lines), message);

    if (notSaved.isNotEmpty())
        showNotice (notSaved);
}

void KaraokeView::moveLyrics (double seconds)
{
    // A negative value moves lines earlier: -0.5 turns a line at 12.0 into 11.5. The shift stays
    // on screen even if saving fails.
    for (auto& line : lyrics)
        line.time += seconds;

    const auto notSaved = saveLyrics (lyrics);
    showNotice (notSaved.isNotEmpty() ? notSaved : seconds < 0.0 ? "Lyrics moved earlier." : "Lyrics moved later.");
}

// Returns an empty string on success, or a sentence for the user that says why the file could not
// be written.
juce::String KaraokeView::saveLyrics (const std::vector<LyricLine>& lines)
{
    const auto file = folder.folder.getChildFile (songFolder::lyricsFileName);
    eng::FileError cause;

    if (eng::SafeFileWriter::replaceWithText (file, lyrics::toLrc (lines).replace ("\n", "\r\n"), &cause).wasOk())
        return {};

    return failedSave::sentence (cause, "the lyrics");
}
} // namespace qm
