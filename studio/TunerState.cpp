/*
 * Turns a stream of pitch readings into steady display values: feed() updates them or, after
 * enough misses, clears them, and the text methods format what it left.
 */
#include "studio/TunerState.h"

namespace qm
{
void TunerState::feed (const PitchReading& reading)
{
    if (reading.valid)
    {
        // Smooths within one note: 10 cents followed by 20 gives 0.6 * 10 + 0.4 * 20 = 14. A new
        // note, or the first after a silence, jumps straight to its reading.
        cents = pitch && reading.noteName == note ? 0.6f * cents + 0.4f * reading.cents : reading.cents;
        frequency = reading.frequencyHz;
        note = reading.noteName;
        octave = reading.octave;
        rawCents = reading.cents;
        pitch = true;
        misses = 0;
        return;
    }

    if (++misses > 15)
    {
        frequency = rawCents = 0.0f;
        note = {};
        octave = 0;
        pitch = false;
    }
}

juce::String TunerState::noteText() const
{
    return pitch ? note : juce::String ("-");
}

juce::String TunerState::frequencyText() const
{
    return pitch ? juce::String (frequency, 1) + " Hz" : juce::String ("Play a single note");
}

juce::String TunerState::centsText() const
{
    if (! pitch)
        return {};

    // Rounded before the sign is chosen, so -0.4 shows "+0" and not "-0".
    const auto whole = juce::roundToInt (cents);
    return (whole >= 0 ? "+" : "") + juce::String (whole) + " cents";
}
} // namespace qm
