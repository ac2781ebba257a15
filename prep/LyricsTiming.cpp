/*
 * Times lyric lines by where the vocal is loud. VocalBlocks marks loud 20 ms blocks, and a loud
 * block after at least 300 ms of quiet is a phrase start. chooseAndAlign shifts and snaps each
 * search result of fitting length to those starts and keeps the best, while timePastedLines simply
 * deals lines out to them. Recognised lines use the blocks directly: snapStartsToVoice moves them
 * onto the voice and cleanTranscript drops what the singing doesn't bear out. Nothing measured is
 * kept between calls.
 */
#include "prep/LyricsTiming.h"

#include <algorithm>
#include <cmath>

namespace qm::lyrics
{

namespace
{
    // Which 20 ms blocks of the vocal are loud, computed afresh for each call.
    struct VocalBlocks
    {
        // At 48 kHz a block is 960 samples. The max keeps the length at 1 or more, as it divides
        // below, and a tail shorter than a block is left out.
        VocalBlocks (const juce::AudioBuffer<float>& vocal, double rate)
            : sampleRate (rate),
              blockLength (std::max (1, (int) (rate * 0.02)))
        {
            const auto count = (size_t) (vocal.getNumSamples() / blockLength);
            std::vector<float> levels (count, floorDb);

            if (vocal.getNumChannels() > 0 && ! vocal.hasBeenCleared())
            {
                const auto* samples = vocal.getReadPointer (0);

                for (size_t k = 0; k < count; ++k)
                {
                    double sum = 0.0;

                    for (int i = 0; i < blockLength; ++i)
                    {
                        const double x = samples[k * (size_t) blockLength + (size_t) i];
                        sum += x * x;
                    }

                    const auto rms = std::sqrt (sum / blockLength);

                    // The logarithm of zero is minus infinity, so a silent block keeps the floor
                    // of -120 dB.
                    if (rms > 0.0)
                        levels[k] = (float) std::max ((double) floorDb, 20.0 * std::log10 (rms));
                }
            }

            const auto loudest = levels.empty() ? floorDb : *std::max_element (levels.begin(), levels.end());
            loud.reserve (count);

            // Loudness is relative to the loudest block, so a quiet recording works like a loud
            // one: with a peak of -10 dB, blocks above -35 dB count.
            for (auto level : levels)
                loud.push_back (level > loudest - 25.0f);
        }

        size_t size() const                     { return loud.size(); }
        // Goes by the whole-sample block length and not by 20 ms, or times would drift: at 11025
        // Hz a block is 220 samples, so block 1000 starts at 19.95 s.
        double startOf (size_t block) const     { return (double) block * blockLength / sampleRate; }

        size_t blockAt (double time) const
        {
            // An LRC offset can make times negative, and those can't be converted to an unsigned
            // index; they count as the first block.
            return time <= 0.0 ? 0 : (size_t) std::floor (time * sampleRate / blockLength);
        }

        // The first loud block from the one holding `from` that starts before `limit`.
        std::optional<size_t> firstLoudBefore (double from, double limit) const
        {
            // Begins with the block that holds the time, so the result can lie up to one block
            // before it. A time past the end of the vocal finds nothing.
            for (auto k = blockAt (from); k < size() && startOf (k) < limit; ++k)
                if (loud[k])
                    return k;

            return std::nullopt;
        }

        static constexpr float floorDb = -120.0f;

        double sampleRate;
        int blockLength;
        std::vector<bool> loud;
    };

    std::vector<double> phraseStartsOf (const VocalBlocks& blocks)
    {
        std::vector<double> starts;
        // Starts high so that a vocal that is loud from its first block gets a phrase start at 0.
        int quietRun = 1000;

        for (size_t k = 0; k < blocks.size(); ++k)
        {
            if (! blocks.loud[k])
            {
                ++quietRun;
                continue;
            }

            // 15 blocks of 20 ms are 300 ms; a shorter gap counts as a breath within the phrase.
            // The starts come out in rising order, which distanceToNearest relies on.
            if (quietRun >= 15)
                starts.push_back (blocks.startOf (k));

            quietRun = 0;
        }

        return starts;
    }

    // Line i at the i-th phrase start, then 3 s after the line before.
    std::vector<LyricLine> onePerPhrase (const juce::StringArray& texts, const std::vector<double>& starts)
    {
        std::vector<LyricLine> lines;

        for (int i = 0; i < texts.size(); ++i)
        {
            // With starts at 2 and 5 s, four lines get 2, 5, 8 and 11 s; with no starts at all
            // they get 3, 6, 9 and 12 s.
            const auto time = (size_t) i < starts.size() ? starts[(size_t) i]
                                                         : (lines.empty() ? 0.0 : lines.back().time) + 3.0;
            lines.push_back ({ time, texts[i].trim() });
        }

        return lines;
    }

    double distanceToNearest (const std::vector<double>& starts, double t)
    {
        // The starts are sorted, so only the first one at or after t and the one before it can be
        // nearest.
        const auto after = std::lower_bound (starts.begin(), starts.end(), t);
        auto best = std::numeric_limits<double>::max();

        if (after != starts.end())
            best = *after - t;

        if (after != starts.begin())
            best = std::min (best, t - *std::prev (after));

        return best;
    }

    double fitScore (const std::vector<LyricLine>& lines, const std::vector<double>& starts, double offset)
    {
        double score = 0.0;

        for (const auto& line : lines)
        {
            const auto d = distanceToNearest (starts, line.time + offset);
            // A line on a phrase start scores 1, one 0.1 s off about 0.92, 0.5 s off 0.14 and 1 s
            // off next to nothing. Lines far from any start therefore hardly sway the choice of
            // offset.
            score += std::exp (-8.0 * d * d);
        }

        return score;
    }

    struct Fit
    {
        double offset = 0.0;
        float confidence = 0.0f;
    };

    // Finds the one shift that brings the lines as a whole closest to phrase starts. lines must
    // not be empty, since the score is divided by their number.
    Fit fitOffset (const std::vector<LyricLine>& lines, const std::vector<double>& starts)
    {
        double best = -1.0, bestOffset = 0.0;

        const auto tryOffset = [&] (double o)
        {
            const auto score = fitScore (lines, starts, o);

            // The margin ignores rounding noise, so among equal scores the lowest offset, tried
            // first, wins.
            if (score > best + 1e-9)
            {
                best = score;
                bestOffset = o;
            }
        };

        // Steps of 0.05 s land within 0.025 s of the best shift, near enough for the curve in
        // fitScore to show it; the second scan refines it in steps of 0.01 s.
        for (double o = -40.0; o <= 40.0; o += 0.05)
            tryOffset (o);

        // The fine scan runs on for as long as it keeps finding better offsets.
        for (double o = bestOffset - 0.05; o <= bestOffset + 0.05; o += 0.01)
            tryOffset (o);

        // The mean score per line, from 0 to 1: ten lines adding up to 7.2 give 0.72.
        return { bestOffset, (float) (best / (double) lines.size()) };
    }

    void snapToPhrases (std::vector<LyricLine>& lines, const std::vector<double>& starts)
    {
        double previous = -1e9;

        for (auto& line : lines)
        {
            double bestDistance = 1.5;
            std::optional<double> snapped;

            for (auto s : starts)
            {
                const auto d = std::abs (s - line.time);

                // Each line takes the nearest start less than 1.5 s away that is also more than
                // 0.2 s after the line before, so two lines don't share one. With starts at 10 and
                // 11 s, lines at 10.1 and 10.4 s go to 10 and 11.
                if (d < bestDistance && s > previous + 0.2)
                {
                    bestDistance = d;
                    snapped = s;
                }
            }

            if (snapped)
                line.time = *snapped;

            // Also set when the line found no start and kept its own time.
            previous = line.time;
        }
    }

    std::optional<ChosenLyrics> timeResult (const LyricsResult& result, const std::vector<double>& starts)
    {
        // A result without synced lyrics is marked plain only and keeps confidence 0.
        ChosenLyrics candidate { result.trackName, result.artistName, {}, 0.0f, result.syncedLyrics.isEmpty() };

        if (candidate.plainOnly)
        {
            // A blank line between verses is no sung line: it would take a phrase start of its own
            // and land in the lyrics file as an empty line.
            auto texts = juce::StringArray::fromLines (result.plainLyrics);
            texts.trim();
            texts.removeEmptyStrings (true);
            candidate.lines = onePerPhrase (texts, starts);
        }
        else
        {
            candidate.lines = parseLrc (result.syncedLyrics);

            // fitOffset needs at least one line, and without phrase starts there is nothing to
            // fit; the lines then keep their LRC times and confidence 0.
            if (! candidate.lines.empty() && ! starts.empty())
            {
                const auto fit = fitOffset (candidate.lines, starts);
                candidate.confidence = fit.confidence;

                for (auto& line : candidate.lines)
                    line.time += fit.offset;
            }

            // Comes after the common shift, because snapping reaches only 1.5 s: a recording with
            // a 6 s longer intro has to be moved as a whole first.
            snapToPhrases (candidate.lines, starts);
        }

        if (candidate.lines.empty())
            return std::nullopt;

        return candidate;
    }

    const juce::StringArray& fillerPhrases()
    {
        // Compared with what fillerKey returns, so entries must be in lower case, made of the
        // letters a to z, spaces and dots, and not end in a dot.
        static const juce::StringArray phrases {
            "thank you", "thanks for watching", "thank you for watching", "please subscribe", "subscribe", "you",
            "bye", "thank you very much",
            "subtitles by the " + juce::String (subtitleCommunityDomain) + " community"
        };
        return phrases;
    }

    juce::String fillerKey (const juce::String& text)
    {
        // "Thanks for watching!" becomes "thanks for watching". Dots survive this step because a
        // domain has one inside; those at the end go below. Text in another script leaves an empty
        // key, which matches no phrase.
        auto key = text.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz .").trim();

        while (key.endsWithChar ('.'))
            key = key.dropLastCharacters (1);

        return key.trim();
    }
}

std::vector<double> phraseStarts (const juce::AudioBuffer<float>& vocal, double sampleRate)
{
    return phraseStartsOf (VocalBlocks (vocal, sampleRate));
}

std::optional<ChosenLyrics> chooseAndAlign (const std::vector<LyricsResult>& results, double songSeconds,
                                            const juce::AudioBuffer<float>& vocal, double sampleRate)
{
    const auto starts = phraseStarts (vocal, sampleRate);
    std::optional<ChosenLyrics> choice;

    for (const auto& result : results)
    {
        // A 200 s song takes results of 185 to 215 s. An unknown duration is 0, so it passes only
        // for songs of up to 15 s.
        if (std::abs (result.duration - songSeconds) > 15.0)
            continue;

        auto candidate = timeResult (result, starts);

        if (! candidate)
            continue;

        // Synced lyrics beat plain ones whatever their confidence; within a kind only a higher
        // confidence replaces the choice, so a tie keeps the service's earlier answer.
        if (! choice
            || (choice->plainOnly && ! candidate->plainOnly)
            || (choice->plainOnly == candidate->plainOnly && candidate->confidence > choice->confidence))
            choice = std::move (candidate);
    }

    return choice;
}

std::vector<LyricLine> timePastedLines (const juce::StringArray& lines, const juce::AudioBuffer<float>& vocal,
                                        double sampleRate)
{
    // Blank lines are not removed here; each takes a phrase start of its own.
    return onePerPhrase (lines, phraseStarts (vocal, sampleRate));
}

void snapStartsToVoice (std::vector<LyricLine>& lines, const juce::AudioBuffer<float>& vocal, double sampleRate,
                        double lookAheadSeconds)
{
    const VocalBlocks blocks (vocal, sampleRate);
    std::vector<double> originalTimes;

    for (const auto& line : lines)
        originalTimes.push_back (line.time);

    for (size_t i = 0; i < lines.size(); ++i)
    {
        // The last line has no successor, so only the look-ahead limits it.
        const auto next = i + 1 < lines.size() ? originalTimes[i + 1] : 1e9;
        const auto limit = std::min (next, originalTimes[i] + lookAheadSeconds);

        // A line at 12 s with voice from 13.4 s moves there if the next line starts at 15 s, but
        // stays put if that one starts at 13 s. Stopping short of the next line's given time keeps
        // sorted lines in order.
        if (const auto k = blocks.firstLoudBefore (originalTimes[i], limit))
            lines[i].time = blocks.startOf (*k);
    }
}

std::vector<LyricLine> cleanTranscript (const std::vector<LyricLine>& lines, const juce::AudioBuffer<float>& vocal,
                                        double sampleRate)
{
    const VocalBlocks blocks (vocal, sampleRate);
    std::vector<LyricLine> kept;
    int repeats = 0;

    for (const auto& line : lines)
    {
        if (fillerPhrases().contains (fillerKey (line.text)))
            continue;

        // No loud block within 3 s of the start means nobody is singing there.
        if (! blocks.firstLoudBefore (line.time, line.time + 3.0))
            continue;

        // Compares with the last line kept, so lines dropped in between don't break a run. Of four
        // equal lines in a row the first two stay; a different line starts the count again.
        if (kept.empty() || line.text != kept.back().text)
            repeats = 1;
        else if (++repeats > 2)
            continue;

        kept.push_back (line);
    }

    return kept;
}

} // namespace qm::lyrics
