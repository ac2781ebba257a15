#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <vector>

namespace qm
{
/** The library column of a studio window: four tabs, "Effects", "Plugins", "Drums" and "Files".
    "Effects" is the panel's own: a search box over the chain presets and the built-in effects by
    category, dragged onto the rack or a track, or double-clicked to add. The other tabs show
    components the window puts in and still owns; a tab without one shows a placeholder. Message
    thread only. */
class SidePanel : public juce::Component
{
public:
    SidePanel();
    ~SidePanel() override;

    /** An item double-clicked: its payload, an effect id or "chain:" + a chain name. */
    std::function<void (const juce::String& payload)> onAdd;
    /** Called right before an item drag starts, so the effects rack can come into view. */
    std::function<void()> onShowEffects;

    /** Shows a component in tab 1 to 3 without owning it; null empties the tab. The previous one,
        when it still exists, is taken out. */
    void setTabContent (int tab, juce::Component* content);

    /** The effect list: headings and items, 30 px a row. */
    class EffectList : public juce::Component
    {
    public:
        struct Row
        {
            bool header = false;
            juce::String label, detail, id;
            juce::Colour colour;
        };

        explicit EffectList (SidePanel&);

        /** The items whose text holds the filter (any case); all for an empty one. */
        void rebuild (const juce::String& filter);

        const std::vector<Row>& getRows() const noexcept    { return rows; }
        int getPressedRow() const noexcept                   { return pressedRow; }

        static constexpr int rowHeight = 30;

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;

    private:
        SidePanel& owner;
        std::vector<Row> rows;
        int pressedRow = -1;

        const Row* itemAt (int y) const;

        JUCE_DECLARE_NON_COPYABLE (EffectList)
    };

    int getCurrentTab() const noexcept              { return currentTab; }
    juce::TextEditor& getSearchBox() noexcept       { return search; }
    juce::Viewport& getViewport() noexcept          { return viewport; }
    EffectList& getList() noexcept                  { return *list; }

    /** A chain row's dot: by the kind of chain its name tells. */
    static juce::Colour chainColour (const juce::String& chainName);
    /** An effect row's dot: by category, the first colour for a category not in the list. */
    static juce::Colour categoryColour (const juce::String& category);

    static constexpr int tabStripHeight = 34;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    const juce::StringArray tabNames { "Effects", "Plugins", "Drums", "Files" };
    int currentTab = 0;
    juce::TextEditor search;
    std::unique_ptr<EffectList> list;
    juce::Viewport viewport;
    std::map<int, juce::WeakReference<juce::Component>> tabContents;

    juce::Component* contentOf (int tab) const;
    void paintPlaceholder (juce::Graphics&) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SidePanel)
};
} // namespace qm
