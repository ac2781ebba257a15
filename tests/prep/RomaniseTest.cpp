/*
 * Checks the conversion of Devanagari and Bengali text to Latin letters in two ways. Fixed pairs
 * pin exact spellings, and a sweep over both Unicode blocks checks only that no input letter
 * survives, so a wrong spelling shows up in the pairs alone.
 */
#include <gtest/gtest.h>

#include "prep/Romanise.h"

namespace romanise = qm::romanise;

TEST (Romanise, SpellsWords)
{
    // Once something is converted, a letter that opens the text becomes a capital, even a Latin
    // one: "say: " gives "Say: ka". Text without Indic letters keeps its case, and so does
    // "(man)", which opens with a bracket.
    const std::pair<const char*, const char*> cases[] {
        { "नमस्ते", "Namaste" },
        { "कमल", "Kamal" },
        { "क", "Ka" },
        { "আমি", "Ami" },
        { "বাংলা", "Bangla" },
        { "মন", "Mon" },
        { "क्ष", "Ksha" },
        { "ক্ষ", "Kkho" },
        { "ज्ञ", "Gya" },
        { "य", "Ya" },
        { "য", "Jo" },
        { "क्य", "Kya" },
        { "स्व", "Swa" },
        { "স্ব", "Swo" },
        { "ज़", "Za" },              // precomposed
        { "ज\xe0\xa4\xbc", "Za" },   // ja and a separate nukta
        { "য়", "Yo" },
        { "ড়", "Ro" },
        { "ड़", "Ra" },
        { "१२", "12" },
        { "नमस्ते। कमल॥", "Namaste, kamal." },
        { "hello नमस्ते world", "Hello namaste world" },
        { "\xe0\xa4\xbe" "क", "Ka" },           // a vowel sign with nothing before it is dropped
        { "say: \xe0\xa4\xbf" "क", "Say: ka" },
        { "just Latin", "just Latin" },
        { "", "" },
        { "(मन)", "(man)" },
    };

    for (const auto& [indic, latin] : cases)
        EXPECT_EQ (romanise::toLatin (juce::String::fromUTF8 (indic)), juce::String::fromUTF8 (latin)) << latin;
}

TEST (Romanise, FindsIndicLetters)
{
    EXPECT_FALSE (romanise::hasIndicLetters ("plain é ♪"));
    EXPECT_TRUE (romanise::hasIndicLetters (juce::String::fromUTF8 ("a ॐ")));
    // 0x9ff is the last code point of the Bengali block and 0xa00 the first one past it.
    EXPECT_TRUE (romanise::hasIndicLetters (juce::String::charToString (0x9ff)));
    EXPECT_FALSE (romanise::hasIndicLetters (juce::String::charToString (0xa00)));
}

TEST (Romanise, EveryLetterOfBothBlocksAloneAndCombined)
{
    // Every offset, after a consonant, after a virama and before a nukta, must convert without
    // tripping over missing syllables or consonants.
    for (const auto start : { 0x900, 0x980 })
    {
        for (int offset = 0; offset < 0x80; ++offset)
        {
            const auto c = juce::String::charToString ((juce::juce_wchar) (start + offset));
            // Both blocks share one layout, so the same offsets give ka, virama and nukta in each:
            // 0x915 and 0x995 are both ka.
            const auto k = juce::String::charToString ((juce::juce_wchar) (start + 0x15));
            const auto virama = juce::String::charToString ((juce::juce_wchar) (start + 0x4d));
            const auto nukta = juce::String::charToString ((juce::juce_wchar) (start + 0x3c));

            for (const auto& text : { c, k + c, k + virama + c, c + nukta + virama + c, c + c + " " + c })
                EXPECT_FALSE (romanise::toLatin (text).containsChar (start + offset)) << offset;

            // An empty result would pass the check above, so consonants must also produce some
            // text.
            if (romanise::consonant (offset, romanise::scriptOf (start)))
                EXPECT_TRUE (romanise::toLatin (c).isNotEmpty()) << offset;
        }
    }
}
