#pragma once

#include <juce_core/juce_core.h>

namespace qm::fileNames
{
/** How a text becomes a file or folder name. The defaults give song folder names; export file names
    differ only where their own rule says so. */
struct SanitiseRules
{
    /** Stands in for each character some file system refuses. */
    juce::String replacement { "-" };

    /** Trim white space again after each leading full stop that is dropped, so " . .x" cannot end up hidden. */
    bool trimAfterEachLeadingDot = true;

    /** What an empty result becomes. */
    juce::String fallback { "Untitled" };

    /** When above 0: the longest result in bytes of UTF-8, cut at a character boundary. */
    int maxUtf8Bytes = 0;
};

/** A name that every file system we write to accepts: no forbidden or control characters, no leading
    full stops, no trailing full stops or blanks, never empty, never a reserved device name and never
    longer than the rules allow.
    Names that are already safe come back unchanged. */
juce::String sanitise (const juce::String& text, const SanitiseRules& rules = {});

/** The text cut to at most maxBytes bytes of UTF-8 by whole characters from its end; a text that
    fits comes back unchanged. */
juce::String cutToBytes (const juce::String& text, int maxBytes);

/** The longest name, in bytes, the file system holds in that folder: asked of the nearest folder
    that exists, as the one given may not yet. */
int longestNameIn (const juce::File& folder);

/** A name made of a stem and an ending (a suffix, a number, an extension) that fits in a folder
    whose names hold at most longestName bytes: the stem is cut by whole characters, the ending is
    kept whole. A name that fits comes back as stem + ending. */
juce::String fitName (const juce::String& stem, const juce::String& ending, int longestName);

/** True for the nine characters that Windows refuses in names (slash, backslash, colon, asterisk,
    question mark, double quote, less-than, greater-than, vertical bar). */
bool isForbiddenCharacter (juce::juce_wchar c) noexcept;

/** True for C0 control characters and DEL. */
bool isControlCharacter (juce::juce_wchar c) noexcept;

/** Replaces every forbidden character by the replacement text. */
juce::String replaceForbiddenCharacters (const juce::String& text, const juce::String& replacement);

/** Removes every control character, so the words around a line break join up. */
juce::String removeControlCharacters (const juce::String& text);

/** True when the name, or the part of it before its first full stop (trailing blanks ignored), is a
    device name Windows reserves: CON, PRN, AUX, NUL, COM1-9, LPT1-9 in any letter case. */
bool isReservedDeviceName (const juce::String& name);

/** Puts the replacement text after a reserved device name ("CON.txt" -> "CON-.txt"); other names
    come back unchanged. */
juce::String avoidReservedDeviceName (const juce::String& name, const juce::String& replacement);
} // namespace qm::fileNames
