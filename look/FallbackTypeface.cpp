#include "look/FallbackTypeface.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <bitset>
#include <optional>
#include <unordered_map>
#include <vector>

namespace qm
{
namespace
{
    // A system font's letter has the glyph number (slot + 1) << letterBits | letter, where slot is the
    // typeface's own list of system fonts: the embedded face's glyph numbers are its letters, all
    // below 1 << letterBits.
    constexpr int letterBits = 21;
    constexpr size_t maxSystemFonts = 60;

    int glyphNumberOf (size_t slot, juce::juce_wchar letter) noexcept
    {
        return (int) (((slot + 1) << letterBits) | (size_t) letter);
    }

    bool isSystemGlyph (int glyphNumber) noexcept
    {
        return glyphNumber >= (1 << letterBits);
    }

    // Control characters, and values beyond Unicode that broken text can hold, are never looked for:
    // the embedded face lays them out as it always has.
    bool isNeverLookedFor (juce::juce_wchar c) noexcept
    {
        return c < 0x20 || (c >= 0x7f && c < 0xa0) || c > 0x10ffff;
    }

    template <typename T, void (*destroy) (T*)>
    struct Destroyer
    {
        void operator() (T* p) const noexcept { destroy (p); }
    };

    using PatternPtr = std::unique_ptr<FcPattern, Destroyer<FcPattern, FcPatternDestroy>>;
    using FontSetPtr = std::unique_ptr<FcFontSet, Destroyer<FcFontSet, FcFontSetDestroy>>;
    using CharSetPtr = std::unique_ptr<FcCharSet, Destroyer<FcCharSet, FcCharSetDestroy>>;

    /** A system font file fontconfig chose for a letter. */
    struct SystemFont
    {
        juce::String file;
        int index = 0;
        bool embolden = false;
    };

    /** The FreeType library and the system font files opened through it, shared by every fallback
        typeface; its lock guards FreeType, fontconfig and the typefaces' caches. */
    class SystemFonts
    {
    public:
        static std::shared_ptr<SystemFonts> shared()
        {
            static const auto fonts = std::make_shared<SystemFonts>();
            return fonts;
        }

        SystemFonts()
        {
            if (FT_Init_FreeType (&library) != 0)
                library = nullptr;
        }

        ~SystemFonts()
        {
            // Every face opened through the library goes with it.
            if (library != nullptr)
                FT_Done_FreeType (library);

            // Nothing else in the program asks fontconfig: its configuration goes with the last
            // fallback typeface (left, one block of it counts as leaked at exit).
            if (askedFontconfig)
                FcFini();
        }

        juce::CriticalSection lock;

        /** A face of the font file image, or null. The image must outlive this object. Under the lock. */
        FT_Face openImage (const void* data, size_t size)
        {
            FT_Face face = nullptr;

            if (library == nullptr || FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data), (FT_Long) size, 0, &face) != 0)
                return nullptr;

            return withUnicodeMap (face);
        }

        /** The face of the file, opened once; null when it can't be read. Under the lock. */
        FT_Face open (const SystemFont& font)
        {
            for (const auto& known : files)
                if (known.file == font.file && known.index == font.index)
                    return known.face;

            FT_Face face = nullptr;

            if (library == nullptr || FT_New_Face (library, font.file.toRawUTF8(), font.index, &face) != 0)
                return nullptr;

            files.push_back ({ font.file, font.index, withUnicodeMap (face) });
            return face;
        }

        /** The first scalable system font with an outline for the letter, in fontconfig's order for a
            font of the family and weight in the user's language; none when no font has it. Under the lock. */
        std::optional<SystemFont> find (juce::juce_wchar letter, const juce::String& family, int weight)
        {
            askedFontconfig = true;
            const PatternPtr pattern (FcPatternCreate());
            const CharSetPtr letters (FcCharSetCreate());

            if (pattern == nullptr || letters == nullptr)
                return std::nullopt;

            FcCharSetAddChar (letters.get(), (FcChar32) letter);
            FcPatternAddCharSet (pattern.get(), FC_CHARSET, letters.get());
            FcPatternAddString (pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*> (family.toRawUTF8()));
            FcPatternAddInteger (pattern.get(), FC_WEIGHT, FcWeightFromOpenType (weight));
            FcPatternAddBool (pattern.get(), FC_SCALABLE, FcTrue);
            FcConfigSubstitute (nullptr, pattern.get(), FcMatchPattern);
            FcDefaultSubstitute (pattern.get());

            FcResult result = FcResultNoMatch;
            const FontSetPtr sorted (FcFontSort (nullptr, pattern.get(), FcTrue, nullptr, &result));

            if (sorted == nullptr)
                return std::nullopt;

            for (int i = 0; i < sorted->nfont; ++i)
            {
                auto* candidate = sorted->fonts[i];
                FcCharSet* has = nullptr;
                FcBool outline = FcFalse;

                if (FcPatternGetCharSet (candidate, FC_CHARSET, 0, &has) != FcResultMatch || ! FcCharSetHasChar (has, (FcChar32) letter)
                    || FcPatternGetBool (candidate, FC_OUTLINE, 0, &outline) != FcResultMatch || ! outline)
                    continue;

                // The font as it is to be drawn: the configuration may ask for a synthetic bold.
                const PatternPtr prepared (FcFontRenderPrepare (nullptr, pattern.get(), candidate));
                FcChar8* file = nullptr;
                int index = 0;
                FcBool embolden = FcFalse;

                if (prepared == nullptr || FcPatternGetString (prepared.get(), FC_FILE, 0, &file) != FcResultMatch)
                    continue;

                FcPatternGetInteger (prepared.get(), FC_INDEX, 0, &index);
                FcPatternGetBool (prepared.get(), FC_EMBOLDEN, 0, &embolden);
                return SystemFont { juce::String::fromUTF8 (reinterpret_cast<const char*> (file)), index, embolden == FcTrue };
            }

            return std::nullopt;
        }

    private:
        struct OpenFile
        {
            juce::String file;
            int index;
            FT_Face face;
        };

        FT_Library library = nullptr;
        std::vector<OpenFile> files;
        bool askedFontconfig = false;

        static FT_Face withUnicodeMap (FT_Face face)
        {
            // As JUCE reads the embedded faces: the Unicode map, else the first one.
            if (FT_Select_Charmap (face, FT_ENCODING_UNICODE) != 0 && face->num_charmaps > 0)
                FT_Set_Charmap (face, face->charmaps[0]);

            return face;
        }

        JUCE_DECLARE_NON_COPYABLE (SystemFonts)
    };

    /** Turns a FreeType outline in font units into a path, scaled and with y pointing down. */
    struct OutlineToPath
    {
        juce::Path& path;
        float scale;
        bool open = false;

        juce::Point<float> at (const FT_Vector* v) const noexcept   { return { (float) v->x * scale, (float) -v->y * scale }; }

        static OutlineToPath& of (void* user) noexcept               { return *static_cast<OutlineToPath*> (user); }

        static int moveTo (const FT_Vector* to, void* user)
        {
            auto& self = of (user);

            if (self.open)
                self.path.closeSubPath();

            self.path.startNewSubPath (self.at (to));
            self.open = true;
            return 0;
        }

        static int lineTo (const FT_Vector* to, void* user)
        {
            of (user).path.lineTo (of (user).at (to));
            return 0;
        }

        static int conicTo (const FT_Vector* control, const FT_Vector* to, void* user)
        {
            of (user).path.quadraticTo (of (user).at (control), of (user).at (to));
            return 0;
        }

        static int cubicTo (const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user)
        {
            auto& self = of (user);
            self.path.cubicTo (self.at (control1), self.at (control2), self.at (to));
            return 0;
        }
    };
} // namespace

//==============================================================================
struct FallbackTypeface::Impl
{
    /** A system font this typeface draws letters with. */
    struct Slot
    {
        FT_Face face;
        float scale;        // font units to the embedded face's normalised height
        FT_Pos embolden;    // font units each outline is widened by, 0 for none
    };

    struct Glyph
    {
        juce::Path outline;
        float advance;
    };

    /** One letter of a text: glyph 0 for a letter the embedded face lays out. */
    struct Letter
    {
        int glyph;
        float advance;
    };

    juce::Typeface::Ptr embedded;
    std::shared_ptr<SystemFonts> system = SystemFonts::shared();
    juce::String family;
    int weight;
    float emInHeight = 1.0f;

    // Read once at construction, then only read: which letters the embedded face has.
    std::bitset<0x10000> embeddedBasic;
    std::vector<juce::juce_wchar> embeddedAstral;

    // Under system->lock.
    std::vector<Slot> slots;
    std::unordered_map<juce::juce_wchar, int> glyphOfLetter;
    std::unordered_map<int, Glyph> glyphs;

    Impl (const void* data, size_t size, const juce::String& systemFamily, int systemWeight)
        : embedded (juce::Typeface::createSystemTypefaceFor (data, size)), family (systemFamily), weight (systemWeight)
    {
        const juce::ScopedLock sl (system->lock);
        auto* face = system->openImage (data, size);

        if (face == nullptr)
            return;

        // JUCE normalises the embedded face to ascender - descender = 1; a system font's em is
        // scaled to the embedded face's em in that unit.
        if (const auto span = face->ascender - face->descender; span > 0)
            emInHeight = (float) face->units_per_EM / (float) span;

        FT_UInt index = 0;

        for (auto c = FT_Get_First_Char (face, &index); index != 0; c = FT_Get_Next_Char (face, c, &index))
        {
            if (c < embeddedBasic.size())
                embeddedBasic.set ((size_t) c);
            else
                embeddedAstral.push_back ((juce::juce_wchar) c);
        }

        std::sort (embeddedAstral.begin(), embeddedAstral.end());
    }

    bool embeddedHas (juce::juce_wchar c) const noexcept
    {
        if (isNeverLookedFor (c))
            return true;

        if ((size_t) c < embeddedBasic.size())
            return embeddedBasic.test ((size_t) c);

        return std::binary_search (embeddedAstral.begin(), embeddedAstral.end(), c);
    }

    bool embeddedHasAll (const juce::String& text) const noexcept
    {
        for (auto t = text.getCharPointer(); ! t.isEmpty();)
            if (! embeddedHas (t.getAndAdvance()))
                return false;

        return true;
    }

    /** Each letter of the text, with its system glyph and advance where the embedded face lacks it. */
    std::vector<Letter> lettersOf (const juce::String& text)
    {
        std::vector<Letter> letters;
        letters.reserve ((size_t) text.length());
        const juce::ScopedLock sl (system->lock);

        for (auto t = text.getCharPointer(); ! t.isEmpty();)
        {
            const auto c = t.getAndAdvance();
            const auto glyph = embeddedHas (c) ? 0 : systemGlyphFor (c);
            letters.push_back ({ glyph, glyph != 0 ? glyphs.at (glyph).advance : 0.0f });
        }

        return letters;
    }

    /** Under the lock: the glyph of a letter the embedded face lacks, found once; 0 when no font has it. */
    int systemGlyphFor (juce::juce_wchar c)
    {
        if (const auto known = glyphOfLetter.find (c); known != glyphOfLetter.end())
            return known->second;

        const auto glyph = findSystemGlyph (c);
        glyphOfLetter.emplace (c, glyph);
        return glyph;
    }

    int findSystemGlyph (juce::juce_wchar c)
    {
        for (size_t slot = 0; slot < slots.size(); ++slot)
            if (FT_Get_Char_Index (slots[slot].face, c) != 0)
                if (const auto glyph = loadGlyph (slot, c); glyph != 0)
                    return glyph;

        if (slots.size() >= maxSystemFonts)
            return 0;

        const auto font = system->find (c, family, weight);
        auto* face = font ? system->open (*font) : nullptr;

        if (face == nullptr || face->units_per_EM == 0 || FT_Get_Char_Index (face, c) == 0)
            return 0;

        // FreeType's own synthetic bold widens by a 24th of the em.
        slots.push_back ({ face, emInHeight / (float) face->units_per_EM, font->embolden ? (FT_Pos) (face->units_per_EM / 24) : 0 });
        return loadGlyph (slots.size() - 1, c);
    }

    /** Reads the letter's outline and advance from the slot's font into the cache; 0 when it has none. */
    int loadGlyph (size_t slot, juce::juce_wchar c)
    {
        const auto& font = slots[slot];
        auto* face = font.face;

        if (FT_Load_Glyph (face, FT_Get_Char_Index (face, c), FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING | FT_LOAD_IGNORE_TRANSFORM) != 0
            || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            return 0;

        auto advance = face->glyph->metrics.horiAdvance;

        if (font.embolden > 0)
        {
            FT_Outline_EmboldenXY (&face->glyph->outline, font.embolden, font.embolden);
            advance += font.embolden;
        }

        juce::Path outline;
        OutlineToPath sink { outline, font.scale };
        FT_Outline_Funcs funcs {};
        funcs.move_to = OutlineToPath::moveTo;
        funcs.line_to = OutlineToPath::lineTo;
        funcs.conic_to = OutlineToPath::conicTo;
        funcs.cubic_to = OutlineToPath::cubicTo;

        if (FT_Outline_Decompose (&face->glyph->outline, &funcs, &sink) != 0)
            return 0;

        if (sink.open)
            outline.closeSubPath();

        const auto glyph = glyphNumberOf (slot, c);
        glyphs[glyph] = { std::move (outline), (float) advance * font.scale };
        return glyph;
    }

    std::optional<juce::Path> systemOutline (int glyphNumber)
    {
        const juce::ScopedLock sl (system->lock);

        if (const auto found = glyphs.find (glyphNumber); found != glyphs.end())
            return found->second.outline;

        return std::nullopt;
    }
};

//==============================================================================
FallbackTypeface::FallbackTypeface (const void* fontFileData, size_t fontFileDataSize, const juce::String& systemFamily, int weight)
    : juce::Typeface ({}, {}), impl (std::make_unique<Impl> (fontFileData, fontFileDataSize, systemFamily, weight))
{
    name = impl->embedded->getName();
    style = impl->embedded->getStyle();
}

FallbackTypeface::~FallbackTypeface() = default;

float FallbackTypeface::getAscent() const                 { return impl->embedded->getAscent(); }
float FallbackTypeface::getDescent() const                { return impl->embedded->getDescent(); }
float FallbackTypeface::getHeightToPointsFactor() const   { return impl->embedded->getHeightToPointsFactor(); }

float FallbackTypeface::getStringWidth (const juce::String& text)
{
    if (impl->embeddedHasAll (text))
        return impl->embedded->getStringWidth (text);

    // Measured as laid out, so that a width always matches what is drawn.
    juce::Array<int> glyphs;
    juce::Array<float> xOffsets;
    getGlyphPositions (text, glyphs, xOffsets);
    return xOffsets.getLast();
}

void FallbackTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets)
{
    if (impl->embeddedHasAll (text))
        return impl->embedded->getGlyphPositions (text, glyphs, xOffsets);

    const auto letters = impl->lettersOf (text);
    auto t = text.getCharPointer();
    float x = 0.0f;
    xOffsets.add (x);

    for (size_t i = 0; i < letters.size();)
    {
        if (letters[i].glyph != 0)
        {
            glyphs.add (letters[i].glyph);
            xOffsets.add (x += letters[i].advance);
            t.getAndAdvance();
            ++i;
            continue;
        }

        // A run of the embedded face's letters is laid out by it whole, with its kerning.
        const auto runStart = t;

        while (i < letters.size() && letters[i].glyph == 0)
        {
            t.getAndAdvance();
            ++i;
        }

        juce::Array<int> runGlyphs;
        juce::Array<float> runOffsets;
        impl->embedded->getGlyphPositions (juce::String (runStart, t), runGlyphs, runOffsets);

        for (int g = 0; g < runGlyphs.size(); ++g)
        {
            glyphs.add (runGlyphs[g]);
            xOffsets.add (x + runOffsets[g + 1]);
        }

        x += runOffsets.getLast();
    }
}

bool FallbackTypeface::getOutlineForGlyph (int glyphNumber, juce::Path& path)
{
    if (! isSystemGlyph (glyphNumber))
        return impl->embedded->getOutlineForGlyph (glyphNumber, path);

    if (auto outline = impl->systemOutline (glyphNumber))
    {
        path = std::move (*outline);
        return true;
    }

    return false;
}

juce::EdgeTable* FallbackTypeface::getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight)
{
    if (! isSystemGlyph (glyphNumber))
        return impl->embedded->getEdgeTableForGlyph (glyphNumber, transform, fontHeight);

    // As the embedded face draws its own letters: the outline as it is, without hinting.
    const auto outline = impl->systemOutline (glyphNumber);

    if (! outline || outline->isEmpty())
        return nullptr;

    return new juce::EdgeTable (outline->getBoundsTransformed (transform).getSmallestIntegerContainer().expanded (1, 0), *outline, transform);
}
} // namespace qm
