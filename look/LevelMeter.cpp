/*
 * Shows measured peaks as coloured bars with a decaying level and a held peak. setMeasurer
 * registers the client and starts the ticking; each displayTick then collects the peaks, lets
 * advance update levelDb and peaks, and repaints only if that reports a visible change. paint just
 * reads this state and converts dB to length through meterProportion.
 */
#include "look/LevelMeter.h"

#include "look/Palette.h"

namespace qm
{
namespace
{
    // Both are results of meterProportion and must change with it: (-12 + 18) * 0.6 / 21 + 0.4 =
    // 0.5714.
    constexpr float midStart = 0.5714286f;  // -12 dB
    constexpr float hotStart = 0.82857144f; // -3 dB
} // namespace

float meterProportion (float dB)
{
    if (dB <= -60.0f)
        return 0.0f;

    // Two straight pieces that meet at 0.4: the 42 dB below -18 share 0.4 of the bar and the 21 dB
    // above share 0.6, so a dB there takes three times the length.
    if (dB < -18.0f)
        return (dB + 60.0f) * 0.4f / 42.0f;

    return juce::jmin ((dB + 18.0f) * 0.6f / 21.0f + 0.4f, 1.0f);
}

LevelMeter::LevelMeter (int orientationIndex, int channels)
    : orientation (orientationIndex == 1 ? Orientation::vertical : Orientation::horizontal),
      numChannels (juce::jlimit (1, 2, channels))
{
}

LevelMeter::~LevelMeter()
{
    // Ticks stop before the client is removed, and both happen while measurerOwner still holds the
    // measurer's owner.
    ticking.reset();
    detach();
}

// Leaves the measurer pointer set, so the caller must replace it or be the destructor; a second
// call would remove the client again.
void LevelMeter::detach()
{
    if (measurer != nullptr)
        measurer->removeClient (client);
}

void LevelMeter::setMeasurer (eng::LevelMeasurer* newMeasurer, juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> owner)
{
    // The client leaves the old measurer before measurerOwner is replaced, since that may release
    // the last reference to its owner.
    detach();
    measurer = newMeasurer;
    measurerOwner = std::move (owner);

    levelDb.fill (-100.0f);
    peaks.fill (Peak {});

    if (measurer != nullptr)
    {
        measurer->addClient (client);

        if (ticking == nullptr)
            ticking = std::make_unique<DisplayClock::Ticking> (static_cast<DisplayClock::Listener&> (*this), *this);
    }
    else
    {
        ticking.reset();
    }

    repaint();
}

void LevelMeter::displayTick (double nowSeconds)
{
    std::array<float, 2> measured { -100.0f, -100.0f };
    for (int i = 0; i < numChannels; ++i)
        measured[(size_t) i] = client.getAndClearPeakDb (i);

    if (advance (measured, nowSeconds))
        repaint();
}

// A level at -10 dB with -30 measured goes to -11.5. A peak of -6 held for 2 s shows at -6 - 0.5 *
// 20 = -16 and is replaced once the level is at least that. The peak's fall follows the clock, the
// level's the number of calls. The initial holdTime, far in the past, lets the first level take
// over at once.
bool LevelMeter::advance (std::array<float, 2> measuredDb, double now)
{
    bool changed = false;

    for (size_t i = 0; i < (size_t) numChannels; ++i)
    {
        // The level falls by at most 1.5 dB a tick; a peak holds 1.5 s, then falls 20 dB a second.
        const auto level = juce::jmax (-100.0f, juce::jmax (measuredDb[i], levelDb[i] - 1.5f));
        auto& peak = peaks[i];

        auto shown = peak.heldDb;
        if (now - peak.holdTime > 1.5)
            shown = peak.heldDb - (float) (now - peak.holdTime - 1.5) * 20.0f;

        if (level >= shown)
        {
            peak.heldDb = level;
            peak.holdTime = now;
            shown = level;
        }

        const auto peakMoved = std::abs (shown - peak.shownDb) > 0.05f;
        peak.shownDb = shown;

        // A skipped level is not stored, so small drifts add up against the old value until they
        // exceed 0.05 dB.
        if (std::abs (level - levelDb[i]) > 0.05f || peakMoved)
        {
            levelDb[i] = level;
            changed = true;
        }
    }

    return changed;
}

void LevelMeter::paint (juce::Graphics& g)
{
    const auto vertical = orientation == Orientation::vertical;
    const auto width = (float) getWidth(), height = (float) getHeight();
    const auto extent = vertical ? width : height;
    const auto length = vertical ? height : width;
    // Channels are 2 px apart: an extent of 10 gives two bars of (10 - 2) / 2 = 4.
    const auto thickness = (extent - 2.0f * (float) (numChannels - 1)) / (float) numChannels;

    for (int i = 0; i < numChannels; ++i)
    {
        const auto offset = (float) i * (thickness + 2.0f);
        const auto bar = vertical ? juce::Rectangle<float> (offset, 0.0f, thickness, height)
                                  : juce::Rectangle<float> (0.0f, offset, width, thickness);

        // A stretch of the bar from a to b along its length, measured from where it starts to light.
        const auto stretch = [&] (float a, float b) {
            return vertical ? juce::Rectangle<float> (bar.getX(), bar.getBottom() - b, thickness, b - a)
                            : juce::Rectangle<float> (bar.getX() + a, bar.getY(), b - a, thickness);
        };

        g.setColour (vertical ? palette::well : palette::raisedHover);
        g.fillRoundedRectangle (bar, 1.5f);

        const auto v = meterProportion (levelDb[(size_t) i]) * length;
        const std::array<std::pair<float, juce::Colour>, 3> zones { { { 0.0f, palette::meterLow },
                                                                      { midStart, palette::meterMid },
                                                                      { hotStart, palette::meterHot } } };
        const std::array<float, 3> zoneEnds { midStart, hotStart, 1.0f };

        // At -6 dB and a length of 100, v is 74.3: low fills 0 to 57.1, mid 57.1 to 74.3, and the
        // loop stops before hot at 82.9.
        for (size_t z = 0; z < zones.size(); ++z)
        {
            const auto start = zones[z].first * length;
            if (v <= start)
                break;

            g.setColour (zones[z].second);
            g.fillRect (stretch (start, juce::jmin (zoneEnds[z] * length, v)));
        }

        if (! vertical)
            continue;

        // Dark rows every 4 px split the lit bar into segments; the peak line is drawn after them
        // so that they do not cut it.
        g.setColour (palette::well);
        for (auto row = bar.getBottom() - 4.0f; row > bar.getY(); row -= 4.0f)
            g.fillRect (bar.getX(), row, thickness, 1.0f);

        const auto peakDb = peaks[(size_t) i].shownDb;
        if (const auto q = meterProportion (peakDb); q > 0.0f)
        {
            g.setColour (peakDb > -0.1f ? palette::record : palette::text.withAlpha (0.85f));
            g.fillRect (bar.getX(), bar.getBottom() - q * length - 1.0f, thickness, 1.5f);
        }
    }
}
} // namespace qm
