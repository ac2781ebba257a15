#include "look/KeyRepeatFilter.h"

#include <algorithm>

namespace qm
{
KeyRepeatFilter::KeyRepeatFilter (IsDown d)
    : isDown (d != nullptr ? std::move (d) : IsDown ([] (int keyCode) { return juce::KeyPress::isKeyCurrentlyDown (keyCode); }))
{
}

bool KeyRepeatFilter::isFirstPress (const juce::KeyPress& key)
{
    // Shift+R and R are one key: the letter's case does not make it another.
    const auto code = (int) juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());

    if (std::find (held.begin(), held.end(), code) != held.end())
        return false;

    held.push_back (code);
    return true;
}

void KeyRepeatFilter::keysChanged()
{
    std::erase_if (held, [this] (int code) { return ! isDown (code); });
}

void KeyRepeatFilter::forget()
{
    held.clear();
}
} // namespace qm
