#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace qm::test
{
/** A menu's items as lines: "---" for a separator, "# " before a section header, "* " before a
    ticked item and two spaces before any other. */
inline juce::StringArray menuTexts (const juce::PopupMenu& menu)
{
    juce::StringArray texts;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        texts.add (item.isSeparator ? juce::String ("---")
                                    : (item.isSectionHeader ? "# " : item.isTicked ? "* " : "  ") + item.text);
    }

    return texts;
}

/** Runs the action of the menu's item with that text, as choosing it does; a failure without one. */
inline void choose (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text && it.getItem().action)
            return it.getItem().action();

    ADD_FAILURE() << "no item " << text;
}
} // namespace qm::test
