/*
 * Turns a pasted link into a song on the karaoke page. Control runs from a one-time agreement,
 * through a sheet that asks for the link, to a job that downloads the audio; the downloaded file
 * then goes to openSong() like a song picked from disk. Each step can end the chain, quietly when
 * the user backs out or with a notice that says why.
 */
#include "karaoke/KaraokeView.h"

#include "engine/core/Utf8Text.h"
#include "look/Sheet.h"
#include "prep/SongLink.h"
#include "prep/YtDlp.h"
#include "song/Session.h"

namespace qm
{
namespace
{
const char* const agreedSetting = "youtubeAgreed";
}

void KaraokeView::pasteLink()
{
    if (workJob != nullptr || (session != nullptr && session->isRecording()))
        return;

    // A yes is remembered in the settings, so later pastes go straight to the link sheet. Backing
    // out writes nothing, and the question comes back next time.
    if (context.settings.getBoolValue (agreedSetting, false))
        return askForLink();

    auto agreement = std::make_unique<stage::Sheet> (
        "link", "Songs from YouTube",
        juce::String::fromUTF8 ("Quillmere can download a song's audio from a YouTube link so you can sing along to it. "
                                "By clicking I agree you confirm that:\n\n"
                                "\xe2\x80\xa2  you'll use downloaded songs for your own personal practice only;\n"
                                "\xe2\x80\xa2  you won't publish, share, sell or monetize them, or anything you make with them;\n"
                                "\xe2\x80\xa2  you're responsible for following YouTube's terms and the songs' copyright."),
        "I agree", "check");
    agreement->onDone = [this] (bool ok, const juce::String&)
    {
        if (! ok)
            return;

        context.settings.setValue (agreedSetting, true);
        context.settings.saveIfNeeded();
        askForLink();
    };
    showSheet (std::move (agreement));
}

void KaraokeView::askForLink()
{
    if (! ytdlp::find().has_value())
    {
        showNotice ("Song links need yt-dlp. Install it in Setup, then paste the link again.");

        if (context.openSetup)
            context.openSetup();

        return;
    }

    const auto clipboard = eng::utf8Text::decode (juce::SystemClipboard::getTextFromClipboard()).trim();

    auto linkSheet = std::make_unique<stage::Sheet> (
        "link", "Sing a song from a link",
        "Paste a link to the song (YouTube for now: any kind of YouTube link works). Its audio is downloaded, then the vocals are taken out.",
        "Get song", "download");
    // The clipboard fills the editor only when it already holds a supported link. Other copied
    // text is left out, so the box starts empty.
    linkSheet->addEditor (songlink::isSupported (clipboard) ? clipboard : juce::String(), "https://youtu.be/...", false);
    linkSheet->onDone = [this] (bool ok, const juce::String& text)
    {
        if (! ok)
            return;

        const auto link = text.trim();

        if (songlink::isSupported (link))
            startDownload (link);
        else
            showNotice ("Quillmere can't get a song from that link yet. YouTube links work.");
    };
    showSheet (std::move (linkSheet));
}

void KaraokeView::startDownload (const juce::String& link)
{
    // goHome() is asked last because it can refuse, and up to that point nothing in the view has
    // changed.
    if (workJob != nullptr || ! goHome())
        return;

    page = 1;
    workTitle = "Downloading the song from YouTube...";
    workProgress = 0.0;
    workJob = std::make_shared<Job>();

    runJob (workJob,
            [link, downloads = karaokeFolder().getChildFile ("Downloads")] (Job& job)
            {
                const auto fetched = ytdlp::fetch (link, downloads, job.progressFunction());
                job.error = fetched.error;
                // The finishing step reads an empty text as failure, so a missing file has to stay
                // an empty string here.
                job.text = fetched.file == juce::File() ? juce::String() : fetched.file.getFullPathName();
            },
            [this] (Job& job)
            {
                // Has to come before openSong(), which returns at once while workJob is set.
                // Afterwards a non-null workJob means the vocals are being taken out, and page 1
                // stays up for that job.
                workJob.reset();

                if (job.text.isEmpty())
                {
                    page = 0;
                    notice = {};

                    if (! job.cancel.load())
                        showNotice ("Couldn't get the song: " + job.error);

                    refreshHome();
                    return;
                }

                openSong (juce::File (job.text));

                // Refused (no vocal model, no folder): home, with the refusal's notice kept.
                if (workJob == nullptr && page == 1)
                {
                    page = 0;
                    refreshHome();
                }
            });

    resized();
    repaint();
}
} // namespace qm
