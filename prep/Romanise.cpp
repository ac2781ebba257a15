/*
 * Turns Devanagari and Bengali text into Latin letters in one pass. toLatin() gathers code points
 * into pending syllables and has spellSyllables() write them out when a foreign character, a
 * danda, a digit or the end of the text closes the run. Spelling waits for the whole run because
 * whether an inherent vowel is spoken depends on the syllables around it. Letters are looked up by
 * their offset within the block, with the same tables for both scripts and the Bengali exceptions
 * tested first.
 */
#include "prep/Romanise.h"

namespace qm::romanise
{

namespace
{
    constexpr juce::juce_wchar devanagariStart = 0x900, bengaliStart = 0x980, khandaTa = 0x9ce;

    // Offsets count from the start of either block, so one value serves both scripts: 0x93c and
    // 0x9bc are both 0x3c, the nukta.
    enum Offset
    {
        candrabindu = 0x01, anusvara = 0x02, visarga = 0x03,
        ba = 0x2c, ya = 0x2f, va = 0x35,
        nukta = 0x3c, virama = 0x4d, danda = 0x64, doubleDanda = 0x65, digitZero = 0x66, digitNine = 0x6f
    };

    const char* inherentVowel (int script)    { return script == bengali ? "o" : "a"; }

    // Spells the pending run onto the output and starts a new one.
    void flush (std::vector<Syllable>& pending, int script, juce::String& out)
    {
        if (! pending.empty())
            out << spellSyllables (pending, script);

        pending.clear();
    }
}

bool hasIndicLetters (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (scriptOf (*p) != other)
            return true;

    return false;
}

int scriptOf (juce::juce_wchar c)
{
    if (c >= devanagariStart && c < bengaliStart)
        return devanagari;

    if (c >= bengaliStart && c < 0xa00)
        return bengali;

    return other;
}

std::optional<juce::String> consonant (int offset, int script)
{
    static const char* const letters[] = {
        "k", "kh", "g", "gh", "ng", "ch", "chh", "j", "jh", "n",     // 0x15 - 0x1e
        "t", "th", "d", "dh", "n", "t", "th", "d", "dh", "n",        // 0x1f - 0x28
        "n", "p", "ph", "b", "bh", "m", "y", "r", "r", "l",          // 0x29 - 0x32
        "l", "l", "v", "sh", "sh", "s", "h"                          // 0x33 - 0x39
    };
    static const char* const nuktaLetters[] = { "q", "kh", "gh", "z", "r", "rh", "f", "y" }; // 0x58 - 0x5f

    // These two hold for a letter that starts a syllable; after a virama, toLatin() replaces them
    // with "y" and "w".
    if (script == bengali && offset == ya)  return juce::String ("j");
    if (script == bengali && offset == va)  return juce::String ("b");

    if (offset >= 0x15 && offset <= 0x39)   return juce::String (letters[offset - 0x15]);
    if (offset >= 0x58 && offset <= 0x5f)   return juce::String (nuktaLetters[offset - 0x58]);

    return std::nullopt;
}

std::optional<juce::String> vowelSign (int offset, int script)
{
    static const char* const letters[] = {
        "a", "i", "i", "u", "u", "ri", "ri", "e", "e", "e", "ai", "o", "o", "o", "au"   // 0x3e - 0x4c
    };

    if (script == bengali && offset == 0x48)    return juce::String ("oi");
    if (script == bengali && offset == 0x4c)    return juce::String ("ou");

    // The table starts at 0x3e, so offset 0x40 reads entry 2, "i".
    if (offset >= 0x3e && offset <= 0x4c)       return juce::String (letters[offset - 0x3e]);
    if (offset == 0x57)                         return juce::String ("ou");

    return std::nullopt;
}

std::optional<juce::String> vowel (int offset, int script)
{
    static const char* const letters[] = {
        "a", "a", "i", "i", "u", "u", "ri", "li", "e", "e", "e", "ai", "o", "o", "o", "au"  // 0x05 - 0x14
    };

    if (script == bengali && offset == 0x05)    return juce::String ("o");
    if (script == bengali && offset == 0x10)    return juce::String ("oi");
    if (script == bengali && offset == 0x14)    return juce::String ("ou");

    if (offset >= 0x05 && offset <= 0x14)       return juce::String (letters[offset - 0x05]);

    return std::nullopt;
}

// Works from the last syllable back to the first, because a syllable may lose its vowel only if
// the next one keeps its own, and then writes from left to right. In Devanagari, k, m, l with no
// signs give "kamal": the final l falls silent, m keeps its vowel because k before it has no
// explicit one, and k keeps its vowel as the first.
juce::String spellSyllables (const std::vector<Syllable>& syllables, int script)
{
    const auto n = (int) syllables.size();
    std::vector<bool> speaksInherent ((size_t) n, true);

    for (int i = n - 1; i >= 0; --i)
    {
        const auto& s = syllables[(size_t) i];

        if (! s.inheritsVowel)
            continue;

        const auto single = s.consonants.size() == 1;

        if (i == n - 1)
        {
            // A final single consonant drops its vowel, unless it is the whole run: a lone k stays
            // "ka". A final conjunct keeps it.
            speaksInherent[(size_t) i] = ! (single && n >= 2);
        }
        else if (syllables[(size_t) i + 1].consonants.isEmpty())
        {
            speaksInherent[(size_t) i] = false;
        }
        else
        {
            // At i == 0 the clamp merely keeps the index valid; the i > 0 test below stops that
            // value from counting.
            const auto& before = syllables[(size_t) juce::jmax (0, i - 1)];
            const auto& after = syllables[(size_t) i + 1];
            const auto afterKeeps = ! after.inheritsVowel || speaksInherent[(size_t) i + 1];

            // Inside a run, a single consonant falls silent between an explicit vowel without an
            // ending and a syllable that is itself voiced: s + a, dh, n + a gives "sadhna".
            speaksInherent[(size_t) i] = ! (single && i > 0 && ! before.inheritsVowel
                                            && before.ending.isEmpty() && afterKeeps);
        }
    }

    juce::String out;

    for (int i = 0; i < n; ++i)
    {
        const auto& s = syllables[(size_t) i];
        out << s.consonants.joinIntoString ({});

        // After a virama the syllable neither inherits a vowel nor has one of its own, so nothing
        // is written between its consonants and its ending.
        if (! s.inheritsVowel)
            out << s.vowel;
        else if (speaksInherent[(size_t) i])
            out << inherentVowel (script);

        out << s.ending;
    }

    return out;
}

juce::String toLatin (const juce::String& text)
{
    // Returning here also spares purely foreign text the capital letter added at the end.
    if (! hasIndicLetters (text))
        return text;

    std::vector<Syllable> pending;
    bool afterVirama = false;
    int script = other;
    juce::String out;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        const auto codeScript = scriptOf (c);

        if (codeScript == other)
        {
            flush (pending, script, out);
            afterVirama = false;
            out << juce::String::charToString (c);
            continue;
        }

        script = codeScript;
        // Khanda ta's own offset, 0x4e, is in none of the tables, so it borrows 0x24, which is
        // spelled "t".
        const auto offset = c == khandaTa ? 0x24 : (int) (c - (script == bengali ? bengaliStart : devanagariStart));

        if (auto letters = consonant (offset, script))
        {
            // A virama joins this consonant to the syllable before it instead of opening a new
            // one.
            if (afterVirama && ! pending.empty())
            {
                auto& last = pending.back();

                if (offset == ya)
                    letters = "y";
                else if (offset == va || (script == bengali && offset == ba))
                    letters = "w";

                const auto joined = last.consonants.joinIntoString ({}) + *letters;

                // These clusters overwrite the last entry rather than add one, so spellSyllables()
                // counts them as a single consonant: in Devanagari, p followed by k, virama, sh
                // ends as "paksh", without a final vowel.
                if (joined == "kssh" || joined == "ksh")
                    last.consonants.getReference (last.consonants.size() - 1) = script == bengali ? "kkh" : "ksh";
                else if (joined == "jn")
                    last.consonants.getReference (last.consonants.size() - 1) = "gy";
                else
                    last.consonants.add (*letters);

                // The virama took the vowel away; the consonant just joined brings the inherent
                // one back until a sign or another virama follows.
                last.inheritsVowel = true;
                last.vowel = {};
                afterVirama = false;
            }
            else
            {
                pending.push_back ({ juce::StringArray (*letters), {}, {}, true });
            }

            continue;
        }

        afterVirama = false;

        if (auto sign = vowelSign (offset, script))
        {
            // A vowel sign belongs to the syllable before it; with none pending it is dropped.
            if (! pending.empty())
            {
                pending.back().vowel = *sign;
                pending.back().inheritsVowel = false;
            }
        }
        else if (auto letters = vowel (offset, script))
        {
            pending.push_back ({ {}, *letters, {}, false });
        }
        else if (offset == candrabindu || offset == anusvara || offset == visarga)
        {
            if (! pending.empty())
                pending.back().ending << (offset == visarga ? "h" : (offset == anusvara && script == bengali ? "ng" : "n"));
        }
        else if (offset == nukta)
        {
            // The nukta comes after its letter, which is already spelled, so that spelling is
            // changed in place: Bengali 0x2f was stored as "j" and becomes "y", while Devanagari
            // "j" becomes "z".
            if (! pending.empty() && ! pending.back().consonants.isEmpty())
            {
                auto& last = pending.back().consonants.getReference (pending.back().consonants.size() - 1);

                if (last == "j")        last = script == bengali ? "y" : "z";
                else if (last == "d")   last = "r";
                else if (last == "dh")  last = "rh";
                else if (last == "ph")  last = "f";
                else if (last == "k")   last = "q";
            }
        }
        else if (offset == virama)
        {
            if (! pending.empty())
            {
                pending.back().inheritsVowel = false;
                pending.back().vowel = {};
                afterVirama = true;
            }
        }
        else if (offset == danda || offset == doubleDanda || (offset >= digitZero && offset <= digitNine))
        {
            // The run is written first so that the mark or digit lands behind it. A digit's value
            // is its distance from digitZero: offset 0x69 gives 3. Code points of the two blocks
            // that match no branch add nothing.
            flush (pending, script, out);
            out << (offset == danda ? juce::String (",")
                                    : offset == doubleDanda ? juce::String (".")
                                                            : juce::String (offset - digitZero));
        }
    }

    flush (pending, script, out);

    // Just the first character of the whole result is raised, even if it came from foreign text;
    // later sentences stay as they are.
    if (out.isNotEmpty())
        out = juce::String::charToString (juce::CharacterFunctions::toUpperCase (out[0])) + out.substring (1);

    return out;
}

} // namespace qm::romanise
