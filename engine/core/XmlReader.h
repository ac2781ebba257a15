#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace qm::eng
{

/** Reads XML that comes from outside (songs, settings files, the plug-in catalogue, a scan worker's
    answers) into a juce::XmlElement.

    The bytes go to expat, whose parser keeps its own stack instead of recursing and always ends:
    the tree is built from its callbacks, and the depth, the number of attributes of one element and
    the size are bounded here as it goes. Entity declarations are refused (no entity expansion at
    all), as is text that is not well-formed in its declared encoding. Whatever is refused comes back
    with a message and no element. Any thread; no state is shared between calls.

    Writers (JUCE's and ours) write a character XML can't hold, such as U+000B or U+FFFE, as a
    character reference ("&#11;"), which expat refuses. A UTF-8 document that expat refused for such a
    reference is read a second time with each of them marked, so the character reads back as it
    was written; a reference to NUL or to a surrogate reads as U+FFFD. expat still reads the whole
    document the second time, with the same bounds. */
class XmlReader
{
public:
    /** Songs and settings nest a handful of levels; this leaves ample room while keeping every
        recursive walk of the tree (JUCE's own copies, writers and destructors) far from the stack's end. */
    static constexpr int defaultMaximumDepth = 256;
    /** No element of ours has more than a few dozen; JUCE adds each attribute in linear time. */
    static constexpr int maximumAttributes = 1024;
    /** Far beyond any song or settings file. */
    static constexpr juce::int64 maximumFileBytes = (juce::int64) 256 << 20;

    struct Parsed
    {
        std::unique_ptr<juce::XmlElement> element;   ///< null when refused
        juce::String error;                          ///< why it was refused, with the line

        bool wasOk() const noexcept                  { return element != nullptr; }
    };

    /** Parses a whole document held in memory; the encoding is the one it declares (UTF-8 without one). */
    static Parsed parse (const void* data, size_t numBytes, int maximumDepth = defaultMaximumDepth);
    static Parsed parse (const juce::String& text, int maximumDepth = defaultMaximumDepth);
    static Parsed parse (const juce::MemoryBlock& data, int maximumDepth = defaultMaximumDepth);

    /** Reads and parses a file of at most maximumFileBytes. */
    static Parsed parseFile (const juce::File&, int maximumDepth = defaultMaximumDepth);
};

} // namespace qm::eng
