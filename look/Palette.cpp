/*
 * Defines the shared colours as 0xAARRGGBB values, all fully opaque; a view that wants a
 * translucent one derives it with withAlpha.
 */
#include "look/Palette.h"

namespace qm::palette
{
// Defined in one translation unit, in order, so the aliases copy initialised entries.
const juce::Colour base { 0xFF0D0C12 };
const juce::Colour panel { 0xFF13121A };
const juce::Colour raised { 0xFF1A1823 };
const juce::Colour raisedHover { 0xFF211F2C };
const juce::Colour well { 0xFF0A090E };
const juce::Colour lineSoft { 0xFF262335 };
const juce::Colour line { 0xFF322E45 };
const juce::Colour grid { 0xFF1A1824 };
const juce::Colour text { 0xFFECEBF2 };
const juce::Colour dim { 0xFF8D8AA0 };
const juce::Colour faint { 0xFF5B586C };
const juce::Colour accent { 0xFF7C4DFF };
const juce::Colour ink { 0xFF2B0679 };
const juce::Colour pink { 0xFFFF4FA3 };
const juce::Colour record { 0xFFFF3B5C };
const juce::Colour solo { 0xFFF5C542 };
const juce::Colour mute { 0xFF4AA3FF };
const juce::Colour ok { 0xFF3DDC84 };
// The low and mid values equal accent and pink but are written out, so changing those two leaves
// the meter as it is.
const juce::Colour meterLow { 0xFF7C4DFF };
const juce::Colour meterMid { 0xFFFF4FA3 };
const juce::Colour meterHot { 0xFFFF9F43 };
const juce::Colour fader { 0xFFD9D7E3 };
const juce::Colour teal { 0xFF3DDCC0 };
const juce::Colour amber { 0xFFFFB648 };

// These copy the entries above, so a change there carries over; they must stay below what they
// copy.
const juce::Colour background { base };
const juce::Colour panelRaised { raised };
const juce::Colour outline { lineSoft };
const juce::Colour textDim { dim };
} // namespace qm::palette
