/*
 * Turns free text into a single file name, avoiding the characters and device names that Windows
 * refuses, and fits names to a length limit. sanitise runs the helpers in a fixed order:
 * characters first, then length, then the dots and blanks at both ends, and the reserved names
 * last. Limits count UTF-8 bytes, but cuts fall between whole characters. longestNameIn gives a
 * folder's limit in the form that fitName takes. No state is kept between calls.
 */
#include "engine/core/FileNameSanitiser.h"

#include <unistd.h>

namespace qm::fileNames
{
namespace
{
// The flag decides what happens to blanks between dots: ". .a" becomes "a" with it, but ".a"
// without it, as the loop stops at the blank.
juce::String dropLeadingDots (juce::String text, bool trimAfterEachDot)
{
    while (text.startsWithChar ('.'))
    {
        text = text.substring (1);

        if (trimAfterEachDot)
            text = text.trimStart();
    }

    return text.trimStart();
}

juce::String dropTrailingDotsAndBlanks (juce::String text)
{
    while (text.isNotEmpty()
           && (text.getLastCharacter() == '.' || juce::CharacterFunctions::isWhitespace (text.getLastCharacter())))
        text = text.dropLastCharacters (1);

    return text;
}

bool isReservedStem (const juce::String& stem)
{
    static const juce::StringArray plain { "CON", "PRN", "AUX", "NUL" };

    if (plain.contains (stem, true))
        return true;

    // Port names are three letters and one digit, so "com1" is reserved in any case of letters,
    // while "COM10" and "COM0" are not.
    if (stem.length() != 4)
        return false;

    const auto prefix = stem.substring (0, 3);
    const auto digit = stem.getLastCharacter();

    // Windows reserves the superscript digits one to three as well.
    const bool isPortNumber = (digit >= '1' && digit <= '9') || digit == 0xb9 || digit == 0xb2 || digit == 0xb3;

    return isPortNumber && (prefix.equalsIgnoreCase ("COM") || prefix.equalsIgnoreCase ("LPT"));
}

// Only the part before the first dot counts, less its trailing blanks: "con.tar.gz" and "con .txt"
// both give 3. A name that is not reserved gives -1.
int reservedStemLength (const juce::String& name)
{
    const auto dot = name.indexOfChar ('.');
    const auto stem = (dot < 0 ? name : name.substring (0, dot)).trimEnd();
    return isReservedStem (stem) ? stem.length() : -1;
}
} // namespace

bool isForbiddenCharacter (juce::juce_wchar c) noexcept
{
    switch (c)
    {
        case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
            return true;
        default:
            return false;
    }
}

bool isControlCharacter (juce::juce_wchar c) noexcept
{
    return c < 0x20 || c == 0x7f;
}

juce::String replaceForbiddenCharacters (const juce::String& text, const juce::String& replacement)
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8());

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (isForbiddenCharacter (*p))
            result << replacement;
        else
            result << juce::String::charToString (*p);
    }

    return result;
}

// Tabs and line breaks go without a replacement, so the words on either side of one are joined.
juce::String removeControlCharacters (const juce::String& text)
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8());

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (! isControlCharacter (*p))
            result << juce::String::charToString (*p);

    return result;
}

bool isReservedDeviceName (const juce::String& name)
{
    return reservedStemLength (name) >= 0;
}

juce::String avoidReservedDeviceName (const juce::String& name, const juce::String& replacement)
{
    const auto stemLength = reservedStemLength (name);

    if (stemLength < 0)
        return name;

    // The replacement goes right after the stem, because an addition at the end would leave the
    // stem reserved: with "_", "con.txt" becomes "con_.txt".
    return name.substring (0, stemLength) + replacement + name.substring (stemLength);
}

juce::String cutToBytes (const juce::String& text, int maxBytes)
{
    if ((int) text.getNumBytesAsUTF8() <= maxBytes)
        return text;

    // The longest run of whole characters from the start whose bytes fit.
    int bytes = 0, characters = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p, ++characters)
    {
        bytes += (int) juce::CharPointer_UTF8::getBytesRequiredFor (*p);

        // Leaving here skips the increment, so the character that didn't fit is not counted: "aéb"
        // cut to 2 bytes gives "a", as é needs two.
        if (bytes > maxBytes)
            break;
    }

    return text.substring (0, characters);
}

int longestNameIn (const juce::File& folder)
{
    auto existing = folder;

    // The folder may not have been made yet, so the nearest one above it that exists is asked. The
    // root ends the climb.
    while (! existing.isDirectory() && existing != existing.getParentDirectory())
        existing = existing.getParentDirectory();

    const auto longest = ::pathconf (existing.getFullPathName().toRawUTF8(), _PC_NAME_MAX);
    // pathconf gives -1 on failure or when there is no fixed limit; 255 then stands in.
    return longest > 0 ? (int) juce::jmin (longest, (long) 4096) : 255;
}

// The ending is kept whole and the stem gives way: a limit of 10 with ".flac" leaves 5 bytes for
// the stem.
juce::String fitName (const juce::String& stem, const juce::String& ending, int longestName)
{
    return cutToBytes (stem, juce::jmax (0, longestName - (int) ending.getNumBytesAsUTF8())) + ending;
}

juce::String sanitise (const juce::String& text, const SanitiseRules& rules)
{
    auto name = removeControlCharacters (replaceForbiddenCharacters (text, rules.replacement)).trim();

    if (rules.maxUtf8Bytes > 0)
        name = cutToBytes (name, rules.maxUtf8Bytes);

    // This follows the cut because a cut can bare a new dot or blank at the end: "ab. cd" cut to 4
    // bytes is "ab. ", which becomes "ab".
    name = dropTrailingDotsAndBlanks (dropLeadingDots (name, rules.trimAfterEachLeadingDot));

    if (name.isEmpty())
        return rules.fallback;

    // Checked last, since dropping dots can uncover a reserved name, as ".con" does.
    return avoidReservedDeviceName (name, rules.replacement);
}
} // namespace qm::fileNames
