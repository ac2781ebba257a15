#include <gtest/gtest.h>

#include "engine/core/XmlReader.h"
#include "engine/core/XmlWriter.h"
#include "tests/support/TestSupport.h"

namespace qm::eng::test
{

// Each odd text as an attribute and as text followed by an element whose attributes pass JUCE's
// wrap length (the shape JUCE's own single-line form crashes on): our writer's line reads back as
// it was, and so does an attribute as JUCE's writer (which earlier builds used) writes it.
TEST (XmlText, WhatEitherWriterWritesReadsBackAsItWas)
{
    const auto longValue = juce::String::repeatedString ("x", 80);

    for (const auto& text : qm::test::oddCharacterTexts())
    {
        const auto shown = juce::String::toHexString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
        juce::XmlElement element ("A");
        element.setAttribute ("v", text);
        element.addChildElement (juce::XmlElement::createTextElement (text));
        auto* after = element.createNewChildElement ("C");
        after->setAttribute ("a", longValue);
        after->setAttribute ("b", "");

        const auto line = XmlWriter::toSingleLine (element);
        EXPECT_FALSE (line.containsAnyOf ("\r\n")) << shown;
        const auto parsed = XmlReader::parse (line);
        ASSERT_TRUE (parsed.wasOk()) << shown << ": " << parsed.error;
        EXPECT_TRUE (parsed.element->isEquivalentTo (&element, false)) << shown << ": " << line;
        EXPECT_EQ (XmlWriter::toSingleLine (*parsed.element), line) << shown;

        juce::XmlElement attributeOnly ("A");
        attributeOnly.setAttribute ("v", text);
        const auto byJuce = XmlReader::parse (attributeOnly.toString());
        ASSERT_TRUE (byJuce.wasOk()) << shown << ": " << byJuce.error;
        EXPECT_EQ (byJuce.element->getStringAttribute ("v"), text) << shown;
    }
}

// What no text can hold reads as U+FFFD; the reader's mark, raw or referred to, is itself; the
// second reading keeps the reader's bounds.
TEST (XmlText, ReferencesNoTextCanHoldReadAsReplacementsAndTheBoundsHold)
{
    const auto replacement = juce::String::charToString (0xfffd), mark = juce::String::charToString (0xfdd0);
    const auto parsed = XmlReader::parse (juce::String::fromUTF8 ("<A v=\"&#0;|&#xD800;|\xef\xb7\x90" "B;|&#xFDD0;|&#x0b;\">&#11;x\xef\xb7\x90</A>"));
    ASSERT_TRUE (parsed.wasOk()) << parsed.error;
    EXPECT_EQ (parsed.element->getStringAttribute ("v"), replacement + "|" + replacement + "|" + mark + "B;|" + mark + "|\v");
    EXPECT_EQ (parsed.element->getAllSubText(), "\vx" + mark);

    const auto deep = "<A v=\"&#11;\">" + juce::String::repeatedString ("<B>", 300) + juce::String::repeatedString ("</B>", 300) + "</A>";
    const auto refused = XmlReader::parse (deep);
    EXPECT_FALSE (refused.wasOk());
    EXPECT_TRUE (refused.error.contains ("nested more than")) << refused.error;
}

} // namespace qm::eng::test
