#pragma once

#include <juce_core/juce_core.h>

namespace qm::eng
{

/** Reads JSON that comes from outside (a web service's answers) into a juce::var.

    The bytes go to nlohmann's parser, which keeps its own stack instead of recursing, takes only
    strict JSON (no single quotes, no comments) and checks that its strings are UTF-8; the tree is
    built from its events, and the depth and the members of one object are bounded here as it goes.
    Whatever is refused comes back with a message and a void value. Any thread. */
class JsonReader
{
public:
    /** Answers nest a few levels; JUCE's own walks of a var (copies, writers) recurse. */
    static constexpr int defaultMaximumDepth = 64;
    /** Objects are records of a few fields; JUCE adds each member in linear time. */
    static constexpr int maximumMembers = 1024;

    struct Parsed
    {
        juce::var value;       ///< void when refused
        juce::String error;    ///< why it was refused

        bool wasOk() const noexcept     { return error.isEmpty(); }
    };

    /** Parses a whole document of UTF-8 (a leading byte-order mark is skipped). */
    static Parsed parse (const void* data, size_t numBytes, int maximumDepth = defaultMaximumDepth);
    static Parsed parse (const juce::String& text, int maximumDepth = defaultMaximumDepth);
};

} // namespace qm::eng
