#include "look/Fonts.h"

#include "BinaryData.h"
#include "look/FallbackTypeface.h"

namespace qm
{
namespace
{
    // Letters the embedded face lacks come from a system font of the same kind and weight.
    juce::Typeface::Ptr makeTypeface (const char* data, int size, const char* systemFamily, int weight)
    {
        return new FallbackTypeface (data, (size_t) size, systemFamily, weight);
    }

    // Loads one glyph while the static that holds the typefaces is still being built, so that
    // JUCE's debug leak counters for glyphs are made first and outlive the typefaces at exit.
    template <size_t n>
    std::array<juce::Typeface::Ptr, n> withGlyphLoaded (std::array<juce::Typeface::Ptr, n> faces)
    {
        for (auto& face : faces)
            if (face != nullptr)
                face->getStringWidth ("a");
        return faces;
    }

    juce::Font fontOf (const juce::Typeface::Ptr& typeface, float height)
    {
        return juce::Font (typeface).withHeight (height);
    }
} // namespace

namespace fonts
{
    juce::Typeface::Ptr interTypeface (int weight)
    {
        // All four weights are parsed together, once; the static is thread-safe on first use.
        static const auto faces = withGlyphLoaded<4> ({
            makeTypeface (BinaryData::InterRegular_ttf, BinaryData::InterRegular_ttfSize, "sans-serif", 400),
            makeTypeface (BinaryData::InterMedium_ttf, BinaryData::InterMedium_ttfSize, "sans-serif", 500),
            makeTypeface (BinaryData::InterSemiBold_ttf, BinaryData::InterSemiBold_ttfSize, "sans-serif", 600),
            makeTypeface (BinaryData::InterBold_ttf, BinaryData::InterBold_ttfSize, "sans-serif", 700),
        });
        return faces[(size_t) (weight >= 1 && weight <= 3 ? weight : 0)];
    }

    juce::Typeface::Ptr monoTypeface (int weight)
    {
        static const auto faces = withGlyphLoaded<2> ({
            makeTypeface (BinaryData::JetBrainsMonoMedium_ttf, BinaryData::JetBrainsMonoMedium_ttfSize, "monospace", 500),
            makeTypeface (BinaryData::JetBrainsMonoSemiBold_ttf, BinaryData::JetBrainsMonoSemiBold_ttfSize, "monospace", 600),
        });
        return faces[weight == 2 || weight == 3 ? 1u : 0u];
    }
} // namespace fonts

juce::Font uiFont (float height, int weight)
{
    return fontOf (fonts::interTypeface (weight), height);
}

juce::Font monoFont (float height, int weight)
{
    return fontOf (fonts::monoTypeface (weight), height);
}

juce::Font capsFont (float height)
{
    return uiFont (height, 2).withExtraKerningFactor (0.08f);
}

juce::Image logoImage()
{
    static const juce::Image logo = juce::ImageCache::getFromMemory (BinaryData::logo256_png, BinaryData::logo256_pngSize);
    return logo;
}
} // namespace qm
