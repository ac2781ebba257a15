/*
 * Feeds XML bytes to expat and builds a juce::XmlElement tree from its callbacks, keeping the open
 * elements on a stack of its own instead of recursing. The other entry points end in the parse
 * that takes a pointer and a size. It reads the bytes as they are first; only when expat stops at
 * a reference to a character XML can't hold does it rewrite such references as marks and read once
 * more, turning the marks back into characters in text and attribute values. A failure gives no
 * tree, only a reason.
 */
#include "engine/core/XmlReader.h"
#include "engine/core/RegularFileInputStream.h"

#include <expat.h>

#include <cstring>
#include <string>
#include <vector>

namespace qm::eng
{

namespace
{
    // A reference to a character XML can't hold is read as this mark, the number in hex and ';'. The mark
    // is a noncharacter, left for a program's own use and never part of a name; one the document holds
    // already is marked the same way, so every mark met while building the tree stands for one character.
    constexpr juce::uint32 referenceMark = 0xfdd0;
    // The UTF-8 bytes of referenceMark: the two must change together.
    constexpr char markBytes[] = "\xef\xb7\x90";
    constexpr size_t markLength = 3;

    // U+0001 and U+FFFE are out, but the mark's own U+FDD0 counts as in, which is why
    // markReferences tests for it separately.
    bool isXmlCharacter (juce::uint32 c) noexcept
    {
        return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd)
            || (c >= 0x10000 && c <= 0x10ffff);
    }

    void appendUtf8 (std::string& out, juce::uint32 c)
    {
        // Four bytes are the most one character takes in UTF-8. No NUL is written, so the length
        // comes from how far the pointer moved.
        char bytes[4];
        juce::CharPointer_UTF8 end (bytes);
        end.write ((juce::juce_wchar) c);
        out.append (bytes, (size_t) (end.getAddress() - bytes));
    }

    // U+001B becomes the mark followed by "1b;". The semicolon ends the number, so hex digits that
    // follow in the document are not taken into it.
    void appendMarked (std::string& out, juce::uint32 c)
    {
        out.append (markBytes, markLength);
        out += juce::String::toHexString ((int) c).toStdString();
        out += ';';
    }

    // A character reference ("&#...;" or "&#x...;") at the start of the text: its length, with its
    // number in value (past U+10FFFF: 0x110000); 0 when the text starts with none.
    size_t readReference (const char* text, size_t available, juce::uint32& value)
    {
        if (available < 4 || text[0] != '&' || text[1] != '#')
            return 0;

        // Only a small x starts a hex number, as in XML: "&#X41;" has no digit where one is due
        // and gives 0.
        const bool hex = text[2] == 'x';
        const size_t first = hex ? 3 : 2;
        juce::uint32 number = 0;
        size_t i = first;

        for (; i < available; ++i)
        {
            const auto c = text[i];
            const int digit = c >= '0' && c <= '9'           ? c - '0'
                            : hex && c >= 'a' && c <= 'f'    ? c - 'a' + 10
                            : hex && c >= 'A' && c <= 'F'    ? c - 'A' + 10
                                                             : -1;
            if (digit < 0)
                break;

            // Capping at every step keeps a long run of digits from overflowing: the most it can
            // reach before the cap is 0x110000 * 16 + 15, which fits in 32 bits.
            number = juce::jmin ((juce::uint32) 0x110000, number * (hex ? 16u : 10u) + (juce::uint32) digit);
        }

        if (i == first || i >= available || text[i] != ';')
            return 0;

        value = number;
        return i + 1;
    }

    // The document with each reference to a character XML can't hold, and each mark, marked.
    std::string markReferences (const char* bytes, size_t numBytes)
    {
        std::string marked;
        marked.reserve (numBytes + numBytes / 16);

        for (size_t i = 0; i < numBytes;)
        {
            juce::uint32 value = 0;

            // References XML allows, such as "&#65;", stay for expat to resolve, and those past
            // U+10FFFF stay for it to reject. One to U+FDD0 is allowed but marked too, or expat
            // would turn it into a bare mark that unmark could misread.
            if (const auto length = bytes[i] == '&' ? readReference (bytes + i, numBytes - i, value) : 0;
                length > 0 && value <= 0x10ffff && (! isXmlCharacter (value) || value == referenceMark))
            {
                appendMarked (marked, value);
                i += length;
            }
            else if (numBytes - i >= markLength && std::memcmp (bytes + i, markBytes, markLength) == 0)
            {
                appendMarked (marked, referenceMark);
                i += markLength;
            }
            else
            {
                marked += bytes[i++];
            }
        }

        return marked;
    }

    // The characters the marks stand for; NUL and surrogates, which no text may hold, read as U+FFFD.
    void unmark (std::string& text)
    {
        auto found = text.find (markBytes, 0, markLength);

        if (found == std::string::npos)
            return;

        std::string plain;
        plain.reserve (text.size());
        size_t done = 0;

        // Everything before done has already been copied or converted.
        for (; found != std::string::npos; found = text.find (markBytes, done, markLength))
        {
            plain.append (text, done, found - done);
            juce::uint32 value = 0;
            auto i = found + markLength;

            // Six hex digits are enough for 10ffff, and stopping there keeps the value from
            // overflowing.
            for (int digit; i < text.size() && i < found + markLength + 6
                            && (digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[i])) >= 0; ++i)
                value = value * 16 + (juce::uint32) digit;

            // A mark without a number and a semicolon is kept as it is, and the search goes on
            // right after it.
            if (i == found + markLength || i >= text.size() || text[i] != ';')
            {
                plain.append (markBytes, markLength);
                done = found + markLength;
                continue;
            }

            appendUtf8 (plain, value == 0 || (value >= 0xd800 && value <= 0xdfff) || value > 0x10ffff ? 0xfffd : value);
            done = i + 1;
        }

        plain.append (text, done, std::string::npos);
        text.swap (plain);
    }

    // Without unmarking, a U+FDD0 in the text is the document's own character and has to stay.
    juce::String textOf (const char* bytes, size_t numBytes, bool unmarking)
    {
        if (! unmarking)
            return juce::String::fromUTF8 (bytes, (int) numBytes);

        std::string text (bytes, numBytes);
        unmark (text);
        return juce::String::fromUTF8 (text.data(), (int) text.size());
    }

    // One open element: its children wait here until it closes, so each is linked in constant time
    // (XmlElement::addChildElement walks the whole list of children).
    struct OpenElement
    {
        std::unique_ptr<juce::XmlElement> element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
        // The text since the last child tag. Expat may deliver one run in several pieces, so they
        // are gathered here until flushText makes a single text element of them.
        std::string text;
    };

    // Turns expat's callbacks into the tree. The parser holds this object's address, so the
    // builder must stay where it is for as long as the parser is parsing.
    class TreeBuilder
    {
    public:
        TreeBuilder (XML_Parser p, int depth, bool unmarkReferences)
            : parser (p), maximumDepth (depth), unmarking (unmarkReferences)
        {
            XML_SetUserData (parser, this);
            XML_SetElementHandler (parser, startElement, endElement);
            XML_SetCharacterDataHandler (parser, characters);
            XML_SetEntityDeclHandler (parser, entityDeclaration);
            XML_SetXmlDeclHandler (parser, declaration);
        }

        std::unique_ptr<juce::XmlElement> root;
        juce::String refusal;
        /** False once the document has declared an encoding other than UTF-8. */
        bool utf8 = true;

    private:
        XML_Parser parser;
        const int maximumDepth;
        const bool unmarking;
        // Innermost element last; its size is the current depth.
        std::vector<OpenElement> open;

        // Ends the parse for good: XML_Parse then returns an error, and parseOnce reports the
        // reason kept here. Expat may still make a few callbacks after the stop, so the first
        // reason wins.
        void refuse (const juce::String& why)
        {
            if (refusal.isEmpty())
                refusal = why;

            XML_StopParser (parser, XML_FALSE);
        }

        // Text made only of white space between elements is layout, as JUCE's own parser treats it.
        void flushText (OpenElement& e) const
        {
            // Only text that is all white space is dropped: " x " keeps its spaces.
            if (e.text.find_first_not_of (" \t\r\n") != std::string::npos)
                e.children.push_back (std::unique_ptr<juce::XmlElement> (
                    juce::XmlElement::createTextElement (textOf (e.text.data(), e.text.size(), unmarking))));

            e.text.clear();
        }

        static void XMLCALL startElement (void* user, const XML_Char* name, const XML_Char** attributes)
        {
            auto& self = *static_cast<TreeBuilder*> (user);

            // With a maximum of 2, the root and its children are accepted and a grandchild is
            // refused.
            if ((int) self.open.size() >= self.maximumDepth)
                return self.refuse ("elements are nested more than " + juce::String (self.maximumDepth) + " levels deep");

            // Text before a child is flushed first, so it comes ahead of that child in the order
            // of children.
            if (! self.open.empty())
                self.flushText (self.open.back());

            auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));
            int count = 0;

            // Expat passes names and values in turn, with a null pointer after the last pair.
            for (auto** a = attributes; *a != nullptr; a += 2)
            {
                if (++count > XmlReader::maximumAttributes)
                    return self.refuse ("an element has more than " + juce::String (XmlReader::maximumAttributes) + " attributes");

                element->setAttribute (juce::Identifier (juce::String::fromUTF8 (a[0])), textOf (a[1], std::strlen (a[1]), self.unmarking));
            }

            self.open.push_back ({ std::move (element), {}, {} });
        }

        static void XMLCALL endElement (void* user, const XML_Char*)
        {
            auto& self = *static_cast<TreeBuilder*> (user);

            // A root refused in startElement was never pushed, yet expat may still report its end
            // when it was written as an empty tag.
            if (self.open.empty())
                return;

            // Taken off the stack before it is linked, so that open.back() below is the parent.
            auto closing = std::move (self.open.back());
            self.open.pop_back();
            self.flushText (closing);

            // Prepending takes constant time; going backwards (c, b, a) leaves the children in
            // document order (a, b, c). The element takes over ownership of each.
            for (auto c = closing.children.rbegin(); c != closing.children.rend(); ++c)
                closing.element->prependChildElement (c->release());

            if (self.open.empty())
                self.root = std::move (closing.element);
            else
                self.open.back().children.push_back (std::move (closing.element));
        }

        static void XMLCALL characters (void* user, const XML_Char* text, int length)
        {
            auto& self = *static_cast<TreeBuilder*> (user);

            if (! self.open.empty())
                self.open.back().text.append (text, (size_t) length);
        }

        // Any entity declaration ends the parse, so text can't grow by expanding entities.
        // Built-in ones such as "&amp;" need no declaration and still work.
        static void XMLCALL entityDeclaration (void* user, const XML_Char*, int, const XML_Char*, int,
                                               const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
        {
            static_cast<TreeBuilder*> (user)->refuse ("it declares entities");
        }

        static void XMLCALL declaration (void* user, const XML_Char*, const XML_Char* encoding, int)
        {
            // A declaration that names no encoding passes null and leaves utf8 true.
            if (encoding != nullptr)
                static_cast<TreeBuilder*> (user)->utf8 = juce::String (encoding).equalsIgnoreCase ("UTF-8");
        }
    };

    struct ParserDeleter
    {
        void operator() (XML_Parser p) const    { XML_ParserFree (p); }
    };

    struct Attempt
    {
        XmlReader::Parsed parsed;
        bool refusedForAReference = false;   // a character reference to a character XML can't hold, in UTF-8
    };

    Attempt parseOnce (const char* bytes, size_t numBytes, int maximumDepth, bool unmarking)
    {
        // The marked second reading is UTF-8 whatever the document says: only UTF-8 ones are marked.
        std::unique_ptr<XML_ParserStruct, ParserDeleter> parser (XML_ParserCreate (unmarking ? "UTF-8" : nullptr));

        if (parser == nullptr)
            return { { nullptr, "out of memory" } };

        // The depth is raised to at least 1, or even the root would be refused.
        TreeBuilder builder (parser.get(), juce::jmax (1, maximumDepth), unmarking);
        constexpr size_t chunk = 1 << 20;   // XML_Parse takes an int length

        for (size_t done = 0;;)
        {
            const auto length = std::min (chunk, numBytes - done);
            // With 2.5 MiB the lengths are 1, 1 and 0.5 MiB, and only the third call is the final
            // one. Empty input still makes one final call, in which expat reports the missing
            // element.
            const bool last = done + length == numBytes;

            if (XML_Parse (parser.get(), bytes + done, (int) length, last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK)
            {
                const auto code = XML_GetErrorCode (parser.get());
                const auto line = (juce::int64) XML_GetCurrentLineNumber (parser.get());
                const auto why = builder.refusal.isNotEmpty() ? builder.refusal : juce::String (XML_ErrorString (code));
                // A second reading is worth trying only when expat itself stopped at the
                // reference: after a refusal by the builder, or in another declared encoding,
                // marking would not help.
                return { { nullptr, "line " + juce::String (line) + ": " + why },
                         code == XML_ERROR_BAD_CHAR_REF && builder.refusal.isEmpty() && builder.utf8 };
            }

            done += length;

            if (last)
                break;
        }

        if (builder.root == nullptr)
            return { { nullptr, "no element" } };

        return { { std::move (builder.root), {} } };
    }
}

// For an attribute written "&#27;" the first reading fails, marking turns it into the mark and
// "1b;", and the second reading gives the single character U+001B. The second result is final even
// when it fails, so there are never more than two readings.
XmlReader::Parsed XmlReader::parse (const void* data, size_t numBytes, int maximumDepth)
{
    auto* bytes = static_cast<const char*> (data);
    auto first = parseOnce (bytes, numBytes, maximumDepth, false);

    if (! first.refusedForAReference)
        return std::move (first.parsed);

    // Marking neither adds nor removes line breaks, so a line number from the second reading also
    // holds for the document as given.
    const auto marked = markReferences (bytes, numBytes);
    return std::move (parseOnce (marked.data(), marked.size(), maximumDepth, true).parsed);
}

XmlReader::Parsed XmlReader::parse (const juce::String& text, int maximumDepth)
{
    return parse (text.toRawUTF8(), text.getNumBytesAsUTF8(), maximumDepth);
}

XmlReader::Parsed XmlReader::parse (const juce::MemoryBlock& data, int maximumDepth)
{
    return parse (data.getData(), data.getSize(), maximumDepth);
}

XmlReader::Parsed XmlReader::parseFile (const juce::File& file, int maximumDepth)
{
    // A named pipe (or a folder) in a file's place would block the read for good.
    auto in = RegularFileInputStream::open (file);

    if (in == nullptr)
        return { nullptr, "it is not a file that can be read" };

    // Checked before reading, so an oversized file is never loaded into memory.
    if (in->getTotalLength() > maximumFileBytes)
        return { nullptr, "the file is larger than " + juce::File::descriptionOfSizeInBytes (maximumFileBytes) };

    juce::MemoryBlock bytes;
    // The limit applies here again, in case the file has grown since the check.
    in->readIntoMemoryBlock (bytes, maximumFileBytes);
    return parse (bytes, maximumDepth);
}

} // namespace qm::eng
