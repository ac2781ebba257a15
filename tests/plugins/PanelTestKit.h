#pragma once

#include "look/Theme.h"
#include "tests/support/LookProbe.h"
#include "tests/support/PeerMouse.h"
#include "tests/support/TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm::test
{

/** Whether the area of the component shows exactly that one line of text, drawn as the panels draw
    their lines (left-aligned and centred vertically unless told, with an ellipsis), over nothing else. */
inline testing::AssertionResult showsLine (juce::Component& c, juce::Rectangle<int> area, const juce::String& text,
                                           const juce::Font& font, juce::Colour colour, juce::Colour background = {},
                                           juce::Justification justification = juce::Justification::centredLeft)
{
    const auto shown = snapshot (c);
    const auto expected = paintImage (c.getWidth(), c.getHeight(), [&] (juce::Graphics& g)
    {
        if (! background.isTransparent())
            g.fillAll (background);

        g.setFont (font);
        g.setColour (colour);
        g.drawText (text, area, justification, true);
    });

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (shown.getPixelAt (x, y) != expected.getPixelAt (x, y))
                return testing::AssertionFailure() << "\"" << text << "\" not shown: pixel (" << x << ", " << y << ") differs";

    return testing::AssertionSuccess();
}

/** The first child (at any depth) of that type, or null. */
template <typename Type>
Type* findChild (juce::Component& parent, const std::function<bool (Type&)>& matches = {})
{
    for (auto* child : parent.getChildren())
    {
        if (auto* t = dynamic_cast<Type*> (child); t != nullptr && (matches == nullptr || matches (*t)))
            return t;

        if (auto* deeper = findChild<Type> (*child, matches))
            return deeper;
    }

    return nullptr;
}

/** Writes a picture of the component for people to look at. */
inline void saveScreenshot (juce::Component& c, const juce::String& name)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (snapshot (c), out));
}

/** The program's look as the default while a test lives. */
struct ScopedTheme
{
    ScopedTheme()   { juce::LookAndFeel::setDefaultLookAndFeel (&theme); }
    ~ScopedTheme()  { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
    Theme theme;
};

} // namespace qm::test
