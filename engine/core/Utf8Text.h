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

} // namespace qm::eng::utf8Text
