/*
 * Pins the values the look is built on: the ARGB value of the listed palette colours, the typeface
 * each weight number selects, the fonts a Theme supplies, and the logo image. Faces are mostly
 * compared as pointers, which works because asking for a weight again gives the same typeface
 * object.
 */
#include <gtest/gtest.h>

#include "look/Fonts.h"
#include "look/Palette.h"
#include "look/Theme.h"

namespace qm
{
TEST (Palette, EveryNameHasItsValue)
{
    // Several names carry the same colour, such as background and base or textDim and dim, and
    // each has its own row. The leading FF is the alpha byte, so all of these are opaque.
    const std::vector<std::pair<juce::Colour, juce::uint32>> table {
        { palette::base, 0xFF0D0C12 },     { palette::panel, 0xFF13121A },    { palette::raised, 0xFF1A1823 },
        { palette::raisedHover, 0xFF211F2C }, { palette::well, 0xFF0A090E },  { palette::lineSoft, 0xFF262335 },
        { palette::line, 0xFF322E45 },     { palette::grid, 0xFF1A1824 },     { palette::text, 0xFFECEBF2 },
        { palette::dim, 0xFF8D8AA0 },      { palette::faint, 0xFF5B586C },    { palette::accent, 0xFF7C4DFF },
        { palette::ink, 0xFF2B0679 },      { palette::pink, 0xFFFF4FA3 },     { palette::record, 0xFFFF3B5C },
        { palette::solo, 0xFFF5C542 },     { palette::mute, 0xFF4AA3FF },     { palette::ok, 0xFF3DDC84 },
        { palette::meterLow, 0xFF7C4DFF }, { palette::meterMid, 0xFFFF4FA3 }, { palette::meterHot, 0xFFFF9F43 },
        { palette::fader, 0xFFD9D7E3 },    { palette::teal, 0xFF3DDCC0 },     { palette::amber, 0xFFFFB648 },
        { palette::background, 0xFF0D0C12 }, { palette::panelRaised, 0xFF1A1823 }, { palette::outline, 0xFF262335 },
        { palette::textDim, 0xFF8D8AA0 },
    };

    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ (table[i].first.getARGB(), table[i].second) << "entry " << i;
}

TEST (Fonts, WeightsMapToTheirFaces)
{
    // Spaces are removed so that "Semi Bold" and "SemiBold" count as the same style.
    const auto style = [] (const juce::Font& f) { return f.getTypefacePtr()->getStyle().removeCharacters (" "); };

    EXPECT_EQ (style (uiFont (12.0f, 0)), "Regular");
    EXPECT_EQ (style (uiFont (12.0f, 1)), "Medium");
    EXPECT_EQ (style (uiFont (12.0f, 2)), "SemiBold");
    EXPECT_EQ (style (uiFont (12.0f, 3)), "Bold");
    // A weight outside 0 to 3 is not clamped to the nearest one: 4 and 7 give the regular face,
    // not Bold.
    for (auto outside : { -1, 4, 7 })
        EXPECT_EQ (uiFont (12.0f, outside).getTypefacePtr(), fonts::interTypeface (0)) << outside;

    EXPECT_EQ (uiFont (12.0f, 0).getTypefacePtr()->getName(), "Inter");
    EXPECT_EQ (monoFont (11.0f, 0).getTypefacePtr()->getName(), "JetBrains Mono");
    // The mono font has two faces for four weights: 0 and 1 share Medium, 2 and 3 share SemiBold.
    EXPECT_EQ (style (monoFont (11.0f, 0)), "Medium");
    EXPECT_EQ (style (monoFont (11.0f, 1)), "Medium");
    EXPECT_EQ (style (monoFont (11.0f, 2)), "SemiBold");
    EXPECT_EQ (style (monoFont (11.0f, 3)), "SemiBold");
}

TEST (Fonts, FontsCarryTheAskedHeightAndShareOneTypeface)
{
    const auto a = uiFont (17.5f, 2);
    EXPECT_FLOAT_EQ (a.getHeight(), 17.5f);
    EXPECT_EQ (a.getTypefacePtr(), uiFont (9.0f, 2).getTypefacePtr());

    const auto caps = capsFont (9.5f);
    EXPECT_FLOAT_EQ (caps.getHeight(), 9.5f);
    EXPECT_FLOAT_EQ (caps.getExtraKerningFactor(), 0.08f);
    EXPECT_EQ (caps.getTypefacePtr(), fonts::interTypeface (2));
    // Extra kerning is a share of the font height, here 0.08 x 9.5 = 0.76 per letter, so the same
    // face measures wider.
    EXPECT_GT (caps.getStringWidthFloat ("PAN"), uiFont (9.5f, 2).getStringWidthFloat ("PAN"));
}

TEST (Fonts, DefaultFontsDrawInInterAndBoldIsSemiBold)
{
    Theme theme;
    // A Font resolves its typeface through the default look and feel, so getTypefacePtr on the
    // bold font below needs the theme installed. It is taken out again at the end, before the
    // local theme is destroyed.
    juce::LookAndFeel::setDefaultLookAndFeel (&theme);

    juce::Font plain (14.0f);
    juce::Font bold (14.0f, juce::Font::bold);
    EXPECT_EQ (theme.getTypefaceForFont (plain), fonts::interTypeface (0));
    EXPECT_EQ (theme.getTypefaceForFont (bold), fonts::interTypeface (2));
    EXPECT_EQ (bold.getTypefacePtr(), fonts::interTypeface (2));

    juce::Font named ("DejaVu Sans", 14.0f, juce::Font::plain);
    EXPECT_NE (theme.getTypefaceForFont (named), fonts::interTypeface (0));

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

TEST (Fonts, LogoIsA256SquareWithAlpha)
{
    const auto logo = logoImage();
    ASSERT_TRUE (logo.isValid());
    EXPECT_EQ (logo.getWidth(), 256);
    EXPECT_EQ (logo.getHeight(), 256);
    EXPECT_TRUE (logo.hasAlphaChannel());
    // Equal pointers mean both calls share one set of pixels.
    EXPECT_EQ (logoImage().getPixelData(), logo.getPixelData());
}
} // namespace qm
