#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace qm
{
/** A typeface that draws each letter its embedded face has with that face, and each other letter with
    a system font that has it.

    Text the embedded face covers measures and draws exactly as with that face alone. A letter it
    lacks is looked for first in the system fonts this typeface already uses, then through fontconfig
    (once per letter, the answer kept for the typeface's life); its outline and advance are read once
    and kept. A system font's letters are scaled to the embedded face's em and stand on its baseline,
    so the line's ascent, descent and height stay the embedded face's. A letter no font has draws as
    the embedded face's box.

    Letters are placed one after another, left to right, without shaping: a script that joins or
    reorders its letters (Arabic, Hebrew, Devanagari...) shows each letter in its standalone form, in
    the order the text stores them.

    Any thread: the lookups and caches of every fallback typeface share one lock. */
class FallbackTypeface : public juce::Typeface
{
public:
    /** The embedded face's font file image, which must outlive the typeface (embedded resource data
        does); the generic family ("sans-serif", "monospace") and OpenType weight (400 regular ... 700
        bold) that system fonts are asked for. */
    FallbackTypeface (const void* fontFileData, size_t fontFileDataSize, const juce::String& systemFamily, int weight);
    ~FallbackTypeface() override;

    float getAscent() const override;
    float getDescent() const override;
    float getHeightToPointsFactor() const override;
    float getStringWidth (const juce::String&) override;
    void getGlyphPositions (const juce::String&, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph (int glyphNumber, juce::Path&) override;
    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform&, float fontHeight) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FallbackTypeface)
};
} // namespace qm
