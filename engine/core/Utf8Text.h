#pragma once

#include <juce_core/juce_core.h>

/** Text made of outside bytes. JUCE keeps the bytes of a String made from UTF-8 as they are, and its
    later copies re-encode character by character: an overlong or otherwise malformed sequence then
    needs fewer bytes than were copied, and a copy writes past its buffer. */
namespace qm::eng::utf8Text
{

/** The bytes as text, every sequence that is not well-formed UTF-8 (RFC 3629: no overlong forms,
    surrogates or code points past U+10FFFF) and every NUL replaced by U+FFFD. */
juce::String decode (const void* data, size_t numBytes);

/** The bytes as text: as UTF-8 where they are well-formed UTF-8 throughout (as decode), else each
    byte a letter of Windows-1252, which older writers of tags use (a NUL as U+FFFD). */
juce::String decodeOrWindows1252 (const void* data, size_t numBytes);

/** Text that JUCE made of outside bytes as they came (the clipboard's), decoded again as above. */
juce::String decode (const juce::String& madeOfOutsideBytes);

/** A text file's bytes, decoded as above, without the UTF-8 byte-order mark it may start with.
    Empty when the file can't be read, is no regular file (a named pipe) or is larger than
    maximumBytes. */
juce::String readFile (const juce::File&, juce::int64 maximumBytes = 8 * 1024 * 1024);

} // namespace qm::eng::utf8Text
