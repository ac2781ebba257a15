/*
 * Declares a LookAndFeel_V4 subclass that replaces JUCE's drawing and sizing hooks for scrollbars,
 * buttons, popup menus, combo boxes, sliders and tooltips. JUCE calls these hooks while a
 * component that uses this look paints or lays itself out, and most receive that component or its
 * item. The class declares no data members, so differences between controls come from what is
 * passed in. Sizing hooks and drawing hooks work in pairs: what the first reserves, the second has
 * to fill.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm
{
/** The program's one look. Components pick variants through their properties:
    "chip" (bool), "chipIcon" ("grid"), "arcColour" (ARGB int) and "bipolar" (bool). */
class Theme : public juce::LookAndFeel_V4
{
public:
    Theme();

    /** The size a popup menu section header asks for. */
    static juce::Point<int> sectionHeaderSize (const juce::String& name);

    // The thumb position and size are pixels along the scrolling axis: y values when the bar is
    // vertical, x values otherwise.
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                        int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;

    // JUCE's own font lookup asks the default look-and-feel, so this takes effect there only once
    // a Theme is installed as the default.
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuBackgroundWithOptions (juce::Graphics&, int width, int height, const juce::PopupMenu::Options&) override;
    void drawPopupMenuItemWithOptions (juce::Graphics&, const juce::Rectangle<int>& area, bool isHighlighted,
                                       const juce::PopupMenu::Item&, const juce::PopupMenu::Options&) override;
    void drawPopupMenuSectionHeaderWithOptions (juce::Graphics&, const juce::Rectangle<int>& area, const juce::String& sectionName,
                                                const juce::PopupMenu::Options&) override;
    juce::Font getPopupMenuFont() override;
    // The two reference parameters are the results; the popup lays out its items from them.
    void getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                               int& idealWidth, int& idealHeight, const juce::PopupMenu::Options&) override;
    void preparePopupMenuWindow (juce::Component&) override;
    int getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW, int buttonH,
                       juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    // The slider positions are pixel coordinates, unlike the 0 to 1 proportion that
    // drawRotarySlider gets.
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    // Angles are radians clockwise from the top, so a proportion of 0.5 points midway between
    // start and end.
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos, juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

private:
    JUCE_DECLARE_NON_COPYABLE (Theme)
};
} // namespace qm
