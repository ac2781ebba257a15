/*
 * Serialises an element tree depth first into an output stream: tag and attribute names go out as
 * they stand, while attribute values and text pass through the escaper. The string form runs the
 * same walk into a memory stream.
 */
#include "engine/core/XmlWriter.h"

namespace qm::eng
{

void XmlWriter::writeEscaped (juce::OutputStream& out, const juce::String& text)
{
    auto* raw = text.toRawUTF8();
    auto numBytes = text.getNumBytesAsUTF8();
    bool plain = true;

    for (size_t i = 0; i < numBytes && plain; ++i)
    {
        auto c = (unsigned char) raw[i];
        plain = c >= 32 && c < 127 && c != '&' && c != '"' && c != '<' && c != '>';
    }

    // One write covers printable ASCII without markup. Empty text also counts as plain and adds
    // nothing.
    if (plain)
    {
        out.write (raw, numBytes);
        return;
    }

    for (auto t = text.getCharPointer();;)
    {
        auto c = (juce::uint32) t.getAndAdvance();

        if (c == 0)
            break;

        switch (c)
        {
            case '&':   out << "&amp;"; break;
            case '"':   out << "&quot;"; break;
            case '<':   out << "&lt;"; break;
            case '>':   out << "&gt;"; break;
            default:
                // Tabs and line breaks become references too, so a line feed goes out as "&#10;";
                // an XML parser would turn a raw one inside an attribute value into a space.
                if (c >= 32 && c < 127)
                    out.writeByte ((char) c);
                else
                    out << "&#" << (int) c << ';';
                break;
        }
    }
}

void XmlWriter::writeSingleLine (juce::OutputStream& out, const juce::XmlElement& element)
{
    if (element.isTextElement())
        return writeEscaped (out, element.getText());

    out.writeByte ('<');
    out << element.getTagName();

    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        out.writeByte (' ');
        out << element.getAttributeName (i);
        out.write ("=\"", 2);
        writeEscaped (out, element.getAttributeValue (i));
        out.writeByte ('"');
    }

    // Text counts as a child here, so an element holding only text still gets its closing tag.
    if (element.getFirstChildElement() == nullptr)
    {
        out.write ("/>", 2);
        return;
    }

    out.writeByte ('>');

    for (auto* child : element.getChildIterator())
        writeSingleLine (out, *child);

    out.write ("</", 2);
    out << element.getTagName();
    out.writeByte ('>');
}

juce::String XmlWriter::toSingleLine (const juce::XmlElement& element)
{
    juce::MemoryOutputStream text (2048);
    writeSingleLine (text, element);
    return text.toUTF8();
}

} // namespace qm::eng
