#include <benchmark/benchmark.h>
#include <juce_graphics/juce_graphics.h>

#include "BinaryData.h"
#include "look/Fonts.h"

namespace
{
const juce::String latinLine ("Your vocal - Take 12   0:03.250   -6.0 dB   Reverb send");

juce::String cjkLine()
{
    return juce::String::fromUTF8 ("\xe6\x97\xa5\xe6\x9c\xac\xe3\x81\xae\xe6\xad\x8c \xe4\xbd\xa0\xe5\xa5\xbd\xe4\xb8\x96\xe7\x95\x8c "
                                   "\xec\x95\x88\xeb\x85\x95\xed\x95\x98\xec\x84\xb8\xec\x9a\x94 song");   // 日本の歌 你好世界 안녕하세요 song
}

juce::Font semiBold (bool embeddedAlone)
{
    if (embeddedAlone)
        return juce::Font (juce::Typeface::createSystemTypefaceFor (BinaryData::InterSemiBold_ttf, BinaryData::InterSemiBold_ttfSize)).withHeight (13.5f);

    return qm::uiFont (13.5f, 2);
}

void layOut (benchmark::State& state, const juce::Font& font, const juce::String& text)
{
    for (auto _ : state)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, text, 0.0f, 20.0f);
        benchmark::DoNotOptimize (glyphs.getNumGlyphs());
    }
}

// Laying out a line of Latin text, as every label's paint does: arg 0 through the program's font,
// whose letters all come from the embedded face after one check each; arg 1 the embedded face alone.
// Target: arg 0 within 10 % of arg 1.
void bmLayOutLatinLine (benchmark::State& state)
{
    layOut (state, semiBold (state.range (0) == 1), latinLine);
}
BENCHMARK (bmLayOutLatinLine)->ArgName ("embeddedAlone")->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

// Laying out a line of Chinese, Japanese and Korean letters once its letters were looked up (the
// first paint asks fontconfig; later ones take what was kept). Target: under twice the Latin line's.
void bmLayOutCjkLine (benchmark::State& state)
{
    const auto font = semiBold (false);
    font.getStringWidthFloat (cjkLine());
    layOut (state, font, cjkLine());
}
BENCHMARK (bmLayOutCjkLine)->Unit (benchmark::kMicrosecond);

// Drawing a lyrics line of those letters at the current line's size, as the lyrics view does 30 times
// a second: laid out, turned into one path and filled. Target: under 1 ms.
void bmDrawCjkLyricsLine (benchmark::State& state)
{
    const auto font = qm::uiFont (52.0f, 3);
    juce::Image image (juce::Image::ARGB, 1000, 90, true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        juce::Graphics g (image);
        juce::GlyphArrangement glyphs;
        glyphs.addFittedText (font, cjkLine(), 0.0f, 0.0f, 1000.0f, 90.0f, juce::Justification::centred, 1);
        juce::Path line;
        glyphs.createPath (line);
        g.setColour (juce::Colours::white);
        g.fillPath (line);
    }
}
BENCHMARK (bmDrawCjkLyricsLine)->Unit (benchmark::kMicrosecond);
} // namespace
