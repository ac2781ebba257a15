#include <gtest/gtest.h>

#include "BinaryData.h"
#include "look/Fonts.h"
#include "tests/support/LookProbe.h"

namespace qm
{
namespace
{
/** The embedded face as JUCE reads it alone: what the program drew with before letters fell back. */
juce::Font embeddedOnly (const char* data, int size, float height)
{
    return juce::Font (juce::Typeface::createSystemTypefaceFor (data, (size_t) size)).withHeight (height);
}

juce::Font interOnly (float height)
{
    return embeddedOnly (BinaryData::InterRegular_ttf, BinaryData::InterRegular_ttfSize, height);
}

/** The text in white on a transparent image, its baseline at y 60 and its start at x 4: as labels
    draw (each glyph's edge table, through JUCE's glyph cache) or as the lyrics view draws its current
    line (the line's outline filled). JUCE's caches tell fonts apart by name, style and size, not by
    typeface, so a test that compares a font with the embedded face alone draws outlines. */
juce::Image drawn (const juce::Font& font, const juce::String& text, bool asOutline = false)
{
    return test::paintImage (420, 80, [&] (juce::Graphics& g)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, text, 4.0f, 60.0f);
        g.setColour (juce::Colours::white);

        if (! asOutline)
            return glyphs.draw (g);

        juce::Path outline;
        glyphs.createPath (outline);
        g.fillPath (outline);
    });
}

bool sameImage (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

/** The smallest rectangle holding every pixel with any ink, and how many there are. */
std::pair<juce::Rectangle<int>, int> inkOf (const juce::Image& image)
{
    juce::Rectangle<int> bounds;
    int count = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
            {
                bounds = count++ == 0 ? juce::Rectangle<int> (x, y, 1, 1) : bounds.getUnion ({ x, y, 1, 1 });
            }

    return { bounds, count };
}

/** A letter that no font on a Debian system has (the last one in the second private-use plane). */
const juce::String noFontsLetter = juce::String::charToString ((juce::juce_wchar) 0x10FFFD);

juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}
} // namespace

// Letters the embedded faces have (Latin, Cyrillic, Greek, digits, accents) are laid out and drawn
// by them exactly as before: same glyphs, same positions, same pixels.
TEST (FallbackTypeface, TextTheEmbeddedFaceHasKeepsItsLettersAndMetrics)
{
    struct Case
    {
        juce::Font font, alone;
        juce::String text;
    };

    const Case cases[] {
        { uiFont (22.0f, 0), interOnly (22.0f), "Quillmere 120 BPM, -3.5 dB (Take 2)" },
        { uiFont (22.0f, 0), interOnly (22.0f), utf8 ("\xd0\x9f\xd0\xb5\xd1\x81\xd0\xbd\xd1\x8f \xd0\xbc\xd0\xbe\xd1\x8f") },   // Cyrillic
        { uiFont (22.0f, 0), interOnly (22.0f), utf8 ("\xce\xa4\xce\xb1 \xcf\x84\xcf\x81\xce\xb1\xce\xb3\xce\xbf\xcf\x8d\xce\xb4\xce\xb9\xce\xb1") },   // Greek
        { uiFont (22.0f, 3), embeddedOnly (BinaryData::InterBold_ttf, BinaryData::InterBold_ttfSize, 22.0f), utf8 ("Cr\xc3\xa8me br\xc3\xbbl\xc3\xa9" "e AV To") },
        { monoFont (18.0f, 2), embeddedOnly (BinaryData::JetBrainsMonoSemiBold_ttf, BinaryData::JetBrainsMonoSemiBold_ttfSize, 18.0f), "00:01.250 ~ +12" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        juce::Array<int> glyphs, aloneGlyphs;
        juce::Array<float> offsets, aloneOffsets;
        c.font.getGlyphPositions (c.text, glyphs, offsets);
        c.alone.getGlyphPositions (c.text, aloneGlyphs, aloneOffsets);

        EXPECT_EQ (glyphs, aloneGlyphs);
        EXPECT_EQ (offsets, aloneOffsets);
        EXPECT_EQ (c.font.getStringWidthFloat (c.text), c.alone.getStringWidthFloat (c.text));
        EXPECT_EQ (c.font.getAscent(), c.alone.getAscent());
        EXPECT_EQ (c.font.getDescent(), c.alone.getDescent());
        EXPECT_TRUE (sameImage (drawn (c.font, c.text, true), drawn (c.alone, c.text, true)));
    }
}

// Chinese, Japanese (kanji and kana) and Korean letters, which the embedded faces lack, are drawn
// with a system font: each letter with ink of its own, none of them the embedded face's box.
TEST (FallbackTypeface, CjkLettersAreDrawnWithASystemFontNotAsBoxes)
{
    const auto font = uiFont (40.0f, 0);
    const auto alone = interOnly (40.0f);

    const juce::StringArray letters { utf8 ("\xe6\x97\xa5"), utf8 ("\xe6\x9c\xac"), utf8 ("\xe6\xad\x8c"),   // 日 本 歌
                                      utf8 ("\xe4\xbd\xa0"), utf8 ("\xe8\xaf\x8d"),                          // 你 词 (simplified only)
                                      utf8 ("\xe3\x81\x8b"), utf8 ("\xe3\x82\xab"),                          // か カ
                                      utf8 ("\xed\x95\x9c"), utf8 ("\xea\xb5\xad") };                        // 한 국

    for (const auto asOutline : { false, true })
    {
        const auto box = drawn (alone, noFontsLetter, asOutline);
        juce::Image previous;

        for (const auto& letter : letters)
        {
            SCOPED_TRACE (letter + (asOutline ? " as an outline" : " as glyphs"));
            const auto shown = drawn (font, letter, asOutline);

            // Before, every one of them was the box; the same check tells the box apart from a letter.
            ASSERT_TRUE (sameImage (drawn (alone, letter, asOutline), box));
            EXPECT_FALSE (sameImage (shown, box));
            EXPECT_GT (inkOf (shown).second, 40);

            if (previous.isValid())
                EXPECT_FALSE (sameImage (shown, previous));

            // A full-width letter: nearly as wide as the font is high, drawn within its advance.
            const auto width = font.getStringWidthFloat (letter);
            EXPECT_GT (width, 0.7f * font.getHeight());
            EXPECT_LE (inkOf (shown).first.getRight(), 4 + (int) std::ceil (width) + 1);
            previous = shown;
        }
    }
}

// A name mixing Latin and Japanese measures as its pieces do, draws within what it measures, keeps
// the Latin letters' pixels, and gives every letter its own place: what the transport bar, the name
// box and the lyrics view (which turns the line into one path) rely on.
TEST (FallbackTypeface, MixedLatinAndCjkMeasuresAndDrawsBoth)
{
    const auto font = uiFont (30.0f, 0);
    const auto name = utf8 ("Ab\xe6\x97\xa5\xe6\x9c\xac \xe6\xad\x8c song");   // "Ab日本 歌 song"
    const auto latin = juce::String ("Ab"), japanese = utf8 ("\xe6\x97\xa5\xe6\x9c\xac \xe6\xad\x8c");

    const auto width = font.getStringWidthFloat (name);
    EXPECT_NEAR (width, font.getStringWidthFloat (latin) + font.getStringWidthFloat (japanese) + font.getStringWidthFloat (" song"), 1.0e-3f);

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, name, 4.0f, 60.0f);
    ASSERT_EQ (glyphs.getNumGlyphs(), name.length());

    for (int i = 0; i + 1 < glyphs.getNumGlyphs(); ++i)
        EXPECT_FLOAT_EQ (glyphs.getGlyph (i).getRight(), glyphs.getGlyph (i + 1).getLeft()) << i;

    EXPECT_NEAR (glyphs.getGlyph (glyphs.getNumGlyphs() - 1).getRight(), 4.0f + width, 1.0e-3f);

    const auto shown = drawn (font, name);
    const auto [inkBounds, inkCount] = inkOf (shown);
    EXPECT_GT (inkCount, 0);
    EXPECT_LE (inkBounds.getRight(), 4 + (int) std::ceil (width) + 1);

    // "Ab" is drawn as the embedded face alone draws it.
    const auto latinEnd = 4 + (int) font.getStringWidthFloat (latin);
    const juce::Rectangle<int> latinArea (0, 0, latinEnd, shown.getHeight());
    EXPECT_TRUE (sameImage (drawn (font, name, true).getClippedImage (latinArea), drawn (interOnly (30.0f), name, true).getClippedImage (latinArea)));

    // Every Japanese letter's place has ink, and its outline (the lyrics view fills the line's
    // outline) is the letter's, inside its place, not the box.
    const auto aloneFace = interOnly (30.0f).getTypefacePtr();

    for (int i = 2; i < 7; ++i)
    {
        const auto& glyph = glyphs.getGlyph (i);

        if (glyph.isWhitespace())
            continue;

        const auto cell = glyph.getBounds().getSmallestIntegerContainer().getIntersection (shown.getBounds());
        EXPECT_GT (inkOf (shown.getClippedImage (cell)).second, 20) << i;

        juce::Path letter, box;
        glyph.createPath (letter);
        aloneFace->getOutlineForGlyph ((int) glyph.getCharacter(), box);
        EXPECT_FALSE (letter.isEmpty()) << i;
        EXPECT_FALSE (box.isEmpty()) << i;
        EXPECT_TRUE (glyph.getBounds().expanded (1.0f).contains (letter.getBounds())) << i;
        EXPECT_NE (letter.getBounds(), box.getBounds().transformedBy (juce::AffineTransform::scale (30.0f).translated (glyph.getLeft(), glyph.getBaselineY()))) << i;
    }
}

// A letter no font has draws as the embedded face's box, with its width, also among letters that
// do fall back; the typeface keeps answering afterwards.
TEST (FallbackTypeface, ALetterNoFontHasDrawsTheBox)
{
    const auto font = uiFont (30.0f, 0);
    const auto alone = interOnly (30.0f);

    for (int attempt = 0; attempt < 2; ++attempt)   // the second answer comes from what was kept
    {
        EXPECT_TRUE (sameImage (drawn (font, noFontsLetter, true), drawn (alone, noFontsLetter, true)));
        EXPECT_EQ (font.getStringWidthFloat (noFontsLetter), alone.getStringWidthFloat (noFontsLetter));
    }

    const auto ideograph = utf8 ("\xe6\x97\xa5");
    const auto mixed = ideograph + noFontsLetter + ideograph + "a";
    EXPECT_NEAR (font.getStringWidthFloat (mixed),
                 2 * font.getStringWidthFloat (ideograph) + alone.getStringWidthFloat (noFontsLetter) + font.getStringWidthFloat ("a"), 1.0e-3f);
    EXPECT_GT (inkOf (drawn (font, mixed)).second, 0);
}

// The bold faces' system letters are bolder than the regular ones: a bold lyrics line stays bold.
TEST (FallbackTypeface, BoldSystemLettersAreHeavier)
{
    const auto letters = utf8 ("\xe6\xad\x8c\xed\x95\x9c");   // 歌한
    const auto regular = inkOf (drawn (uiFont (40.0f, 0), letters)).second;
    const auto bold = inkOf (drawn (uiFont (40.0f, 3), letters)).second;
    EXPECT_GT (bold, regular + regular / 10);
}
} // namespace qm
