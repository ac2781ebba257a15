/*
 * Checks that drag texts are written and parsed as mirror images of each other. A table pairs a
 * text with the kind and value that read must give and, where there is one, the writer call that
 * must produce that text. One loop takes a row through read, compares the writer's result, then
 * passes what effectPayload returns to readPayload and expects the same Item. Two checks after the
 * loop give payloads straight to readPayload.
 */
#include <gtest/gtest.h>

#include "look/DragText.h"

namespace qm::test
{
namespace
{
    using Kind = dragText::Item::Kind;

    // Lets a failed comparison print a word instead of a number. With no default case, a compiler
    // that warns about unhandled enumerators can point out a newly added kind.
    const char* kindName (Kind k)
    {
        switch (k)
        {
            case Kind::effect:      return "effect";
            case Kind::chain:       return "chain";
            case Kind::plugin:      return "plugin";
            case Kind::drumStyle:   return "drumstyle";
            case Kind::none:        break;
        }

        return "none";
    }
}

// Each form is read back from the text its writer makes; values keep every ":" after the prefix,
// and only the exact, case-sensitive prefixes are recognised.
TEST (DragText, TheFormsAreWrittenAndReadBack)
{
    // The identifier holds a colon of its own, so the plug-in row also shows that the value is not
    // cut there.
    const juce::String identifier = "VST3-Gain Fixture-1a2b3c4d:5e6f7a8b";

    // An empty written marks a text no writer makes; the loop then skips that comparison.
    const struct { juce::String text; Kind kind; juce::String value; juce::String written; } cases[] = {
        { "effect:reverb", Kind::effect, "reverb", dragText::effect ("reverb") },
        { "effect:chain:Bass DI", Kind::chain, "Bass DI", dragText::effect (dragText::chainPayload ("Bass DI")) },
        { "effect:plugin:" + identifier, Kind::plugin, identifier, dragText::effect (dragText::pluginPayload (identifier)) },
        { "drumstyle:rock", Kind::drumStyle, "rock", dragText::drumStyle ("rock") },
        { "drumstyle:a:b", Kind::drumStyle, "a:b", dragText::drumStyle ("a:b") },
        { "effect:", Kind::effect, "", dragText::effect ("") },
        { "effect:chain:", Kind::chain, "", dragText::effect (dragText::chainPayload ("")) },
        { "Effect:reverb", Kind::none, "", {} },
        { "DrumStyle:rock", Kind::none, "", {} },
        { "reverb", Kind::none, "", {} },
        { "", Kind::none, "", {} },
    };

    for (const auto& c : cases)
    {
        const auto item = dragText::read (c.text);
        EXPECT_STREQ (kindName (item.kind), kindName (c.kind)) << c.text;
        EXPECT_EQ (item.value, c.value) << c.text;

        if (c.written.isNotEmpty())
            EXPECT_EQ (c.written, c.text);

        // The payload after "effect:" is what a double click sends; it reads the same.
        if (const auto payload = dragText::effectPayload (c.text))
            EXPECT_EQ (dragText::readPayload (*payload), item) << c.text;
        else
            EXPECT_NE (c.kind, Kind::effect);
    }

    EXPECT_EQ (dragText::readPayload ("plugin:" + identifier), (dragText::Item { Kind::plugin, identifier }));
    EXPECT_EQ (dragText::readPayload ("drumstyle:rock"), (dragText::Item { Kind::effect, "drumstyle:rock" }))
        << "a payload that is neither a chain nor a plug-in is an effect id, one the catalogue lacks";
}
} // namespace qm::test
