#include "engine/core/XmlReader.h"
#include "engine/core/RegularFileInputStream.h"

#include <expat.h>

#include <string>
#include <vector>

namespace qm::eng
{

namespace
{
    // One open element: its children wait here until it closes, so each is linked in constant time
    // (XmlElement::addChildElement walks the whole list of children).
    struct OpenElement
    {
        std::unique_ptr<juce::XmlElement> element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
        std::string text;
    };

    class TreeBuilder
    {
    public:
        TreeBuilder (XML_Parser p, int depth) : parser (p), maximumDepth (depth)
        {
            XML_SetUserData (parser, this);
            XML_SetElementHandler (parser, startElement, endElement);
            XML_SetCharacterDataHandler (parser, characters);
            XML_SetEntityDeclHandler (parser, entityDeclaration);
        }

        std::unique_ptr<juce::XmlElement> root;
        juce::String refusal;

    private:
        XML_Parser parser;
        const int maximumDepth;
        std::vector<OpenElement> open;

        void refuse (const juce::String& why)
        {
            if (refusal.isEmpty())
                refusal = why;

            XML_StopParser (parser, XML_FALSE);
        }

        // Text made only of white space between elements is layout, as JUCE's own parser treats it.
        static void flushText (OpenElement& e)
        {
            if (e.text.find_first_not_of (" \t\r\n") != std::string::npos)
                e.children.push_back (std::unique_ptr<juce::XmlElement> (
                    juce::XmlElement::createTextElement (juce::String::fromUTF8 (e.text.data(), (int) e.text.size()))));

            e.text.clear();
        }

        static void XMLCALL startElement (void* user, const XML_Char* name, const XML_Char** attributes)
        {
            auto& self = *static_cast<TreeBuilder*> (user);

            if ((int) self.open.size() >= self.maximumDepth)
                return self.refuse ("elements are nested more than " + juce::String (self.maximumDepth) + " levels deep");

            if (! self.open.empty())
                flushText (self.open.back());

            auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));
            int count = 0;

            for (auto** a = attributes; *a != nullptr; a += 2)
            {
                if (++count > XmlReader::maximumAttributes)
                    return self.refuse ("an element has more than " + juce::String (XmlReader::maximumAttributes) + " attributes");

                element->setAttribute (juce::Identifier (juce::String::fromUTF8 (a[0])), juce::String::fromUTF8 (a[1]));
            }

            self.open.push_back ({ std::move (element), {}, {} });
        }

        static void XMLCALL endElement (void* user, const XML_Char*)
        {
            auto& self = *static_cast<TreeBuilder*> (user);

            if (self.open.empty())
                return;

            auto closing = std::move (self.open.back());
            self.open.pop_back();
            flushText (closing);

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

        static void XMLCALL entityDeclaration (void* user, const XML_Char*, int, const XML_Char*, int,
                                               const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
        {
            static_cast<TreeBuilder*> (user)->refuse ("it declares entities");
        }
    };

    struct ParserDeleter
    {
        void operator() (XML_Parser p) const    { XML_ParserFree (p); }
    };
}

XmlReader::Parsed XmlReader::parse (const void* data, size_t numBytes, int maximumDepth)
{
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser (XML_ParserCreate (nullptr));

    if (parser == nullptr)
        return { nullptr, "out of memory" };

    TreeBuilder builder (parser.get(), juce::jmax (1, maximumDepth));
    auto* bytes = static_cast<const char*> (data);
    constexpr size_t chunk = 1 << 20;   // XML_Parse takes an int length

    for (size_t done = 0;;)
    {
        const auto length = std::min (chunk, numBytes - done);
        const bool last = done + length == numBytes;

        if (XML_Parse (parser.get(), bytes + done, (int) length, last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK)
        {
            const auto line = (juce::int64) XML_GetCurrentLineNumber (parser.get());
            const auto why = builder.refusal.isNotEmpty() ? builder.refusal
                                                          : juce::String (XML_ErrorString (XML_GetErrorCode (parser.get())));
            return { nullptr, "line " + juce::String (line) + ": " + why };
        }

        done += length;

        if (last)
            break;
    }

    if (builder.root == nullptr)
        return { nullptr, "no element" };

    return { std::move (builder.root), {} };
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

    if (in->getTotalLength() > maximumFileBytes)
        return { nullptr, "the file is larger than " + juce::File::descriptionOfSizeInBytes (maximumFileBytes) };

    juce::MemoryBlock bytes;
    in->readIntoMemoryBlock (bytes, maximumFileBytes);
    return parse (bytes, maximumDepth);
}

} // namespace qm::eng
