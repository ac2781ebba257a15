/*
 * Each timer tick reads input samples into one reused buffer, passes the detected pitch to the
 * TunerState and asks for a repaint. paint() takes its readings from that state alone, so it does
 * no audio work.
 */
#include "studio/TunerView.h"

#include "look/Fonts.h"
#include "look/Palette.h"

namespace qm
{
namespace
{
constexpr float barX = 22.0f, barWidth = 216.0f;

// Maps -50 to 50 cents onto the bar: 0 gives 50 * 216 / 100 + 22 = 130, the middle of the 260 wide
// view. Values beyond are held at the ends, so the needle can't leave the bar.
float centsToX (float cents)
{
    return (juce::jlimit (-50.0f, 50.0f, cents) + 50.0f) * barWidth / 100.0f + barX;
}
} // namespace

TunerView::TunerView (juce::AudioDeviceManager& devices, int inputChannel, const juce::String& name)
    : tap (devices), inputName (name), buffer ((size_t) bufferSize, true)
{
    tap.setChannel (inputChannel);
    setSize (260, 190);
    startTimerHz (15);
}

TunerView::~TunerView() = default;

void TunerView::timerCallback()
{
    const auto n = tap.read (buffer.get(), bufferSize);
    // Passes on the count that read() returned, not the buffer's full size.
    state.feed (detectPitch (buffer.get(), n, tap.getSampleRate()));
    repaint();
}

void TunerView::paint (juce::Graphics& g)
{
    g.fillAll (palette::raised);

    g.setColour (palette::faint);
    g.setFont (capsFont (9.5f));
    g.drawText ("TUNER  /  " + inputName.toUpperCase(), 16, 12, 228, 14, juce::Justification::centredLeft, true);

    const auto pitch = state.hasPitch(), inTune = state.isInTune();
    g.setColour (! pitch ? palette::faint : inTune ? palette::ok : palette::text);
    g.setFont (uiFont (52.0f, 3));
    g.drawText (state.noteText(), 16, 26, 228, 70, juce::Justification::centred, false);

    if (pitch)
    {
        g.setColour (palette::dim);
        g.setFont (monoFont (13.0f, 2));
        g.drawText (juce::String (state.getOctave()), 176, 56, 84, 40, juce::Justification::topLeft, false);
    }

    g.setColour (palette::well);
    g.fillRoundedRectangle (barX, 104.0f, barWidth, 18.0f, 4.0f);
    g.setColour (palette::ok.withAlpha (0.25f));
    // Marks the 5 cents either way that isInTune() accepts: 5 * 2.16 = 10.8 pixels around 130, so
    // from 119.2 and 21.6 wide. Change both together.
    g.fillRoundedRectangle (119.2f, 104.0f, 21.6f, 18.0f, 3.0f);

    for (int c = -50; c <= 50; c += 10)
    {
        // Half a pixel back centres the 1 pixel mark on its value; the needle below moves back 2
        // for its width of 4.
        const auto x = centsToX ((float) c) - 0.5f;
        g.setColour (c == 0 ? palette::dim : palette::line);
        g.fillRect (x, c == 0 ? 104.0f : 109.0f, 1.0f, c == 0 ? 18.0f : 8.0f);
    }

    if (pitch)
    {
        g.setColour (inTune ? palette::ok : palette::pink);
        g.fillRoundedRectangle (centsToX (state.getCents()) - 2.0f, 100.0f, 4.0f, 26.0f, 2.0f);
    }

    g.setColour (palette::dim);
    g.setFont (monoFont (11.0f, 1));
    g.drawText (state.frequencyText(), 16, 130, 228, 22, juce::Justification::centredLeft, false);

    if (pitch)
        g.drawText (state.centsText(), 16, 130, 228, 22, juce::Justification::centredRight, false);
}
} // namespace qm
