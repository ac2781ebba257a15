#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace qm
{

/** One timed line of a song's lyrics. A song's lines are kept sorted by time. */
struct LyricLine
{
    double time = 0.0;   /**< seconds from the start of the song; negative after an LRC offset */
    juce::String text;   /**< trimmed; empty marks a pause */
};

} // namespace qm

/** LRC text and the questions the scrolling lyrics ask of a line list. Pure and thread-safe. */
namespace qm::lyrics
{

/** LRC text to lines sorted by time, in one pass over the text. Tags and words without a time
    stamp give nothing, nor does a line with a stamp beyond 24 hours; an offset tag anywhere in the
    text moves every line. */
std::vector<LyricLine> parseLrc (const juce::String& text);

/** Lines to LRC text, one [mm:ss.xx] line each, in the given order. Times are written within 0 to
    24 hours (negative ones as 0), so that every stamp reads back. */
juce::String toLrc (const std::vector<LyricLine>& lines);

/** The index of the last line starting at or before t (the scan stops at the first later line), or -1. */
int lineIndexAt (const std::vector<LyricLine>& lines, double t);

/** How far t is through line index, 0 to 1; a last line lasts 4 s and no line less than 0.1 s. */
float lineProgress (const std::vector<LyricLine>& lines, int index, double t);

} // namespace qm::lyrics
