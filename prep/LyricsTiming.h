#pragma once

#include "prep/Lrc.h"
#include "prep/LyricsSearch.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

namespace qm
{

/** The lyrics chosen for a song from the search results, timed to its vocal. */
struct ChosenLyrics
{
    juce::String track;
    juce::String artist;
    std::vector<LyricLine> lines;   /**< never empty */
    float confidence = 0.0f;        /**< how well synced lines fit the vocal, 0 to 1; 0 for plain lyrics */
    bool plainOnly = false;         /**< the lines had no times and were placed one per sung phrase */
};

} // namespace qm

/** Timing lyrics to a separated vocal. The vocal is read in 20 ms blocks (channel 0 only); a block
    is loud when it is within 25 dB of the loudest one. Pure computations for worker threads. */
namespace qm::lyrics
{

/** The times, ascending, at which sung phrases begin: loud blocks after at least 300 ms of quiet. */
std::vector<double> phraseStarts (const juce::AudioBuffer<float>& vocal, double sampleRate);

/** Picks the best result within 15 s of the song's length and times it to the vocal: synced lyrics
    are shifted by the best-fitting offset (-40 to +40 s) and snapped to nearby phrase starts; plain
    ones get one phrase start per line. Synced beats plain, then the higher confidence wins. */
std::optional<ChosenLyrics> chooseAndAlign (const std::vector<LyricsResult>& results, double songSeconds,
                                            const juce::AudioBuffer<float>& vocal, double sampleRate);

/** One timed line per given line, in order: the phrase starts, then 3 s after the line before. */
std::vector<LyricLine> timePastedLines (const juce::StringArray& lines, const juce::AudioBuffer<float>& vocal,
                                        double sampleRate);

/** Moves each line's start to the first loud block from its own time, looking no further than the
    look-ahead or the next line's start. */
void snapStartsToVoice (std::vector<LyricLine>& lines, const juce::AudioBuffer<float>& vocal, double sampleRate,
                        double lookAheadSeconds);

/** The lines of a transcript worth keeping: no filler phrases a recogniser invents over music, no
    lines without singing in their first 3 s, and no third or later copy of a line in a row. */
std::vector<LyricLine> cleanTranscript (const std::vector<LyricLine>& lines, const juce::AudioBuffer<float>& vocal,
                                        double sampleRate);

} // namespace qm::lyrics
