/*
 * Keeps a numerator and a denominator in the state tree with undo, and converts the pair to and
 * from text. Setting from text is all or nothing, while the getters check each stored value
 * separately.
 */
#include "engine/model/TimeSigSetting.h"
#include "engine/core/IDs.h"
#include "engine/model/Edit.h"

namespace qm::eng
{

TimeSigSetting::TimeSigSetting (Edit& edit, const juce::ValueTree& v) : state (v)
{
    numerator.referTo (state, IDs::numerator, &edit.getUndoManager(), 4);
    denominator.referTo (state, IDs::denominator, &edit.getUndoManager(), 4);
}

void TimeSigSetting::setStringTimeSig (const juce::String& text)
{
    auto parts = juce::StringArray::fromTokens (text, "/", {});

    if (parts.size() != 2)
        return;

    auto num = parts[0].trim(), den = parts[1].trim();

    // Digits only, because getIntValue would read "7x" as 7.
    if (num.isEmpty() || den.isEmpty() || ! num.containsOnly ("0123456789") || ! den.containsOnly ("0123456789"))
        return;

    auto n = num.getIntValue(), d = den.getIntValue();

    // Both numbers are checked before either is assigned, so "7/6" leaves the old numerator in
    // place too.
    if (n < 1 || n > 256 || d < 1 || d > 256 || ! juce::isPowerOfTwo (d))
        return;

    numerator = n;
    denominator = d;
}

int TimeSigSetting::getNumerator() const
{
    auto n = numerator.get();
    return n >= 1 && n <= 256 ? n : 4;
}

int TimeSigSetting::getDenominator() const
{
    auto d = denominator.get();
    // Only this field falls back: a stored 7 and 6 reads as 7/4.
    return d >= 1 && d <= 256 && juce::isPowerOfTwo (d) ? d : 4;
}

juce::String TimeSigSetting::getStringTimeSig() const
{
    return juce::String (getNumerator()) + "/" + juce::String (getDenominator());
}

} // namespace qm::eng
