/*
 * Handles the effects of a karaoke take: it opens the sheet where they are edited, and works out
 * settings that make a take sound like the record. Matching starts from a chosen track or from the
 * last take of some length. A job reads the vocals, the backing and the take, lays the take where
 * it sits in the song, and compares them. The result is then applied to the track found again by
 * song token and item ID, and the session is saved.
 */
#include "karaoke/KaraokeView.h"

#include "engine/model/WaveAudioClip.h"
#include "karaoke/EffectsSheet.h"
#include "prep/VoiceMatch.h"
#include "song/KaraokeTakes.h"
#include "song/Session.h"
#include "studio/EffectsRack.h"

namespace qm
{
// Gives a mono buffer as long as the song, silent except where the clip plays. With start 2.0,
// offset 0.5 and length 3.0, samples from 22050 on in the source land at 88200, up to 132300 of
// them.
juce::AudioBuffer<float> KaraokeView::placeTake (const juce::AudioBuffer<float>& source, double start, double offset,
                                                 double length, int songSamples)
{
    constexpr double rate = 44100.0;
    juce::AudioBuffer<float> take (1, juce::jmax (0, songSamples));
    take.clear();

    const auto at = (juce::int64) (start * rate), from = (juce::int64) (offset * rate);
    // The shortest of three lengths wins: the clip's own, what the source still holds after the
    // offset, and what the song still has room for.
    const auto n = juce::jmin ((juce::int64) (length * rate), (juce::int64) source.getNumSamples() - from,
                               (juce::int64) take.getNumSamples() - at);

    // A clip that starts past the song's end, or an offset past the source's end, makes n zero or
    // negative, and the buffer stays silent.
    if (n > 0 && at >= 0 && from >= 0 && source.getNumChannels() > 0)
        take.copyFrom (0, (int) at, source, 0, (int) from, (int) n);

    return take;
}

void KaraokeView::openEffects (int track)
{
    if (session == nullptr)
        return;

    const bool voice = track == voiceTrack;
    effectsSheet = std::make_unique<EffectsSheet> (*session, track,
                                                   voice ? juce::String ("Effects on your voice") : "Effects on " + takeName (track),
                                                   voice ? "Heard live as you sing (with Hear yourself on). Recording keeps them on the take."
                                                         : "On this take when it plays, and in the export. Add, reorder, switch off or drag one away.");

    effectsSheet->getRack().onNotice = [this] (const juce::String& text) { showNotice (text); };

    // Posted, as the sheet asks from inside its own handlers; only the sheet that asked goes.
    effectsSheet->onDone = [safe = juce::Component::SafePointer<KaraokeView> (this),
                            asking = juce::Component::SafePointer<EffectsSheet> (effectsSheet.get())]
    {
        juce::MessageManager::callAsync ([safe, asking]
        {
            if (safe == nullptr || asking == nullptr || safe->effectsSheet.get() != asking.getComponent())
                return;

            safe->effectsSheet.reset();

            // Saving is skipped while a recording runs.
            if (safe->session != nullptr && ! safe->session->isRecording())
                safe->session->save();

            safe->grabKeyboardFocus();
        });
    };

    effectsSheet->setAlwaysOnTop (true);
    addAndMakeVisible (*effectsSheet);
}

void KaraokeView::matchLastTake()
{
    const auto takeList = session != nullptr ? takes::list (*session) : std::vector<TakeInfo>();

    // Goes from the end of the list, passing over takes with no length, so an empty last entry
    // doesn't hide an earlier take.
    for (auto it = takeList.rbegin(); it != takeList.rend(); ++it)
        if (it->end > it->start)
            return matchToRecord (it->track);

    showNotice ("Record a take first, then it can be made to sound like the record.");
}

void KaraokeView::matchToRecord (int track)
{
    auto* t = session != nullptr ? session->track (track) : nullptr;

    if (t == nullptr)
        return;

    // Just the track's first clip is matched, and it must be a wave clip: the cast gives null for
    // another kind.
    auto* clip = t->getClips().isEmpty() ? nullptr : dynamic_cast<eng::WaveAudioClip*> (t->getClips().getFirst().get());

    if (clip == nullptr || ! vocalsFile.existsAsFile())
        return showNotice ("Record a take first, then your voice can be matched to the record.");

    // Position and file are read here and copied into the job, so its work touches neither the
    // clip nor this view.
    const auto position = clip->getPosition();
    const auto takeFile = clip->getCurrentSourceFile();
    showNotice ("Making your voice sound like the record...");
    matchButton.setEnabled (false);

    runJob (std::make_shared<Job>(),
            [vocals = vocalsFile, backing = backingFile, takeFile, start = position.getStart(),
             offset = position.getOffset(), length = position.getLength()] (Job& job)
            {
                // The vocals set the length. The backing is cut or padded to it and the take is
                // placed in a buffer of that size, so one index means the same moment in all
                // three.
                const auto vocal = readMonoAudio (vocals, -1);
                const auto backingAudio = readMonoAudio (backing, vocal.getNumSamples());
                const auto take = placeTake (readMonoAudio (takeFile, -1), start, offset, length, vocal.getNumSamples());
                job.voiceMatch = vocalmatch::matchVoice (take, vocal, backingAudio, 44100.0, job.progressFunction());
            },
            // The result belongs to the take it was made for, in the song it was made in.
            [this, token = songToken, id = t->itemID] (Job& job)
            {
                // Comes before the early return, so the button is usable again however the job
                // ended.
                matchButton.setEnabled (true);
                // The track is looked up again because its number may have changed meanwhile; a
                // negative number drops the result.
                const int now = trackOf (token, id);

                if (now < 0 || session->isRecording())
                    return;

                if (job.voiceMatch.has_value() && session->soundLikeTheRecord (now, *job.voiceMatch))
                {
                    session->save();
                    // Echo is named from the fourth effect on: three effects leave it out, four
                    // put it in.
                    showNotice (juce::String ("Your voice now sounds like the record: level, EQ, compression, reverb")
                                + (job.voiceMatch->effects.size() > 3 ? " and echo" : "") + " matched. Press Play to hear it.");
                }
                else if (! job.cancel.load())
                {
                    showNotice ("Couldn't match this take: was anything sung in it?");
                }
            });
}
} // namespace qm
