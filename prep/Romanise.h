#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** Devanagari and Bengali text in plain Latin letters, syllable by syllable. Pure and thread-safe. */
namespace qm::romanise
{

/** One pending syllable of a run of Indic letters. */
struct Syllable
{
    juce::StringArray consonants;   /**< Latin spellings, several for a conjunct, none for an independent vowel */
    juce::String vowel;             /**< an explicit vowel sign or independent vowel */
    juce::String ending;            /**< nasalisation and visarga, written after the vowel */
    bool inheritsVowel = false;     /**< ends in a consonant that carries the script's inherent vowel */
};

enum Script
{
    other = 0,
    bengali = 1,
    devanagari = 2
};

/** Whether any code point lies from U+0900 to U+09FF. */
bool hasIndicLetters (const juce::String& text);

/** The text with its Devanagari and Bengali letters spelled in Latin; other text comes back unchanged. */
juce::String toLatin (const juce::String& text);

/** The script of a code point: devanagari, bengali or other. */
int scriptOf (juce::juce_wchar codePoint);

/** The letters of a consonant, a dependent vowel sign or an independent vowel at an offset in its
    block; nothing for offsets outside the table. */
std::optional<juce::String> consonant (int offset, int script);
std::optional<juce::String> vowelSign (int offset, int script);
std::optional<juce::String> vowel (int offset, int script);

/** The spelling of one run of syllables, deciding where the inherent vowel is spoken. */
juce::String spellSyllables (const std::vector<Syllable>& syllables, int script);

} // namespace qm::romanise
