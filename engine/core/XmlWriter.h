#pragma once

#include <juce_core/juce_core.h>

namespace qm::eng
{

/** Writes XML as text that XmlReader reads back as it was: every character of every name, value
    and text, control characters included (as character references, which XmlReader reads back).

    Use it instead of JUCE's single-line form: JUCE 7.0.5 writes an element that follows text as if
    it were laid out in lines, and calls strlen on the missing line break once that element's
    attributes pass the wrap length, so a value read from a file could crash the program.
    Any thread; no state. */
class XmlWriter
{
public:
    /** Writes text for an attribute value or an element's text: the markup characters, every
        control character and everything past ASCII as character references, the rest as it is. */
    static void writeEscaped (juce::OutputStream&, const juce::String&);

    /** The element and everything inside it on one line, without a header. */
    static juce::String toSingleLine (const juce::XmlElement&);

    /** Writes the element and everything inside it on one line, without a header. */
    static void writeSingleLine (juce::OutputStream&, const juce::XmlElement&);
};

} // namespace qm::eng
