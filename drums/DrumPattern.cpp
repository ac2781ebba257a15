/*
 * Keeps a drum pattern as one row of step velocities per lane, where 0 means no hit, and turns it
 * into text, other grid sizes or timed events. The constructor forces the dimensions into range
 * and sizes the rows to match, and the parser and the resizing methods build their results through
 * it, so they share those limits. Expansion walks the grid repeat by repeat, bends each step time
 * for swing and then shifts single hits by a repeatable pseudo-random amount.
 */
#include "drums/DrumPattern.h"

#include <cmath>

namespace qm
{
    namespace
    {
        float clampUnit (float value) noexcept
        {
            // Infinity becomes 0 like NaN; it is not limited to 1.
            return std::isfinite (value) ? juce::jlimit (0.0f, 1.0f, value) : 0.0f;
        }

        // Two characters read the way juce::String::getHexValue32 reads them: non-hex characters are skipped.
        int readHexPair (juce::juce_wchar first, juce::juce_wchar second) noexcept
        {
            // "7f" gives 7 * 16 + 15 = 127, "g5" gives 5, and two non-hex characters give 0.
            int value = 0;

            for (auto c : { first, second })
            {
                const auto digit = juce::CharacterFunctions::getHexDigitValue (c);

                if (digit >= 0)
                    value = value * 16 + digit;
            }

            return value;
        }

        void copyFeel (const DrumPattern& from, DrumPattern& to) noexcept
        {
            // The constructor takes only the grid dimensions, so methods that build a resized
            // pattern must carry these over themselves.
            to.swing = from.swing;
            to.swingEighths = from.swingEighths;
            to.humanize = from.humanize;
        }
    }

    // Unsupported values are replaced, not rejected: 3 steps per beat become 4, and 100 bars
    // become 64. This keeps the divisors used elsewhere above zero.
    DrumPattern::DrumPattern (int beats, int steps, int numBars, int unit)
        : beatsPerBar (juce::jlimit (1, 16, beats)),
          stepsPerBeat ((steps == 2 || steps == 8) ? steps : 4),
          bars (juce::jlimit (1, 64, numBars)),
          beatUnit (unit == 8 ? 8 : 4)
    {
        for (auto& lane : lanes)
            lane.assign ((size_t) stepCount(), 0);
    }

    int DrumPattern::velocity (int lane, int step) const noexcept
    {
        if (! juce::isPositiveAndBelow (lane, drums::numLanes))
            return 0;

        const auto& steps = lanes[(size_t) lane];
        // Anything outside the grid reads as no hit, so callers need no bounds check.
        return juce::isPositiveAndBelow (step, (int) steps.size()) ? (int) steps[(size_t) step] : 0;
    }

    void DrumPattern::setVelocity (int lane, int step, int newVelocity) noexcept
    {
        if (! juce::isPositiveAndBelow (lane, drums::numLanes))
            return;

        auto& steps = lanes[(size_t) lane];

        if (juce::isPositiveAndBelow (step, (int) steps.size()))
            steps[(size_t) step] = (std::uint8_t) juce::jlimit (0, 127, newVelocity);
    }

    bool DrumPattern::isEmpty() const noexcept
    {
        for (const auto& lane : lanes)
            for (auto v : lane)
                if (v != 0)
                    return false;

        return true;
    }

    bool DrumPattern::operator== (const DrumPattern& other) const noexcept
    {
        // Swing and humanize get a tolerance because toText keeps four decimals; a value from 0 to
        // 1 that has been saved and reloaded still compares equal.
        return beatsPerBar == other.beatsPerBar
            && stepsPerBeat == other.stepsPerBeat
            && bars == other.bars
            && beatUnit == other.beatUnit
            && swingEighths == other.swingEighths
            && std::abs (swing - other.swing) < 0.001f
            && std::abs (humanize - other.humanize) < 0.001f
            && lanes == other.lanes;
    }

    DrumPattern DrumPattern::withStepsPerBeat (int newStepsPerBeat) const
    {
        DrumPattern result (beatsPerBar, newStepsPerBeat, bars, beatUnit);
        copyFeel (*this, result);

        for (int lane = 0; lane < drums::numLanes; ++lane)
        {
            const auto& steps = lanes[(size_t) lane];

            for (int j = 0; j < (int) steps.size(); ++j)
            {
                // Step j belongs at j * new / old and is kept only if that is a whole step. From 4
                // to 2 steps per beat, step 2 becomes step 1 while step 3 (6 / 4) is dropped; from
                // 4 to 8, step 3 becomes step 6. The result's own step count is used because the
                // constructor may have replaced the argument.
                const auto q = j * result.stepsPerBeat;

                if (steps[(size_t) j] != 0 && q % stepsPerBeat == 0)
                    result.setVelocity (lane, q / stepsPerBeat, steps[(size_t) j]);
            }
        }

        return result;
    }

    DrumPattern DrumPattern::withBars (int newBars) const
    {
        DrumPattern result (beatsPerBar, stepsPerBeat, newBars, beatUnit);
        copyFeel (*this, result);

        for (size_t lane = 0; lane < lanes.size(); ++lane)
        {
            const auto& from = lanes[lane];
            auto& to = result.lanes[lane];

            // Repeats the old pattern to fill extra bars, or cuts it off. Growing 16 steps to 48,
            // step 40 copies step 8. The check keeps the modulo from dividing by zero.
            if (! from.empty())
                for (size_t j = 0; j < to.size(); ++j)
                    to[j] = from[j % from.size()];
        }

        return result;
    }

    juce::String DrumPattern::toText() const
    {
        juce::String text;
        text.preallocateBytes ((size_t) (64 + drums::numLanes * (2 * stepCount() + 1)));

        // fromText reads these fields by index, so their order and number are part of the format.
        // A plain 4/4 bar starts "drums2 4 4 1 0.0000 0 0.0000 4".
        text << "drums2 " << beatsPerBar << ' ' << stepsPerBeat << ' ' << bars
             << ' ' << juce::String ((double) clampUnit (swing), 4)
             << ' ' << (swingEighths ? 1 : 0)
             << ' ' << juce::String ((double) clampUnit (humanize), 4)
             << ' ' << beatUnit;

        static const char hexDigits[] = "0123456789abcdef";

        for (const auto& lane : lanes)
        {
            text << '|';
            juce::HeapBlock<char> field ((size_t) lane.size() * 2 + 1);
            auto* out = field.get();

            // Two digits per step, high one first: velocity 100 is written as "64".
            for (auto v : lane)
            {
                *out++ = hexDigits[(v >> 4) & 15];
                *out++ = hexDigits[v & 15];
            }

            *out = 0;
            text << field.get();
        }

        return text;
    }

    std::optional<DrumPattern> DrumPattern::fromText (const juce::String& text)
    {
        const auto fields = juce::StringArray::fromTokens (text, "|", {});

        if (fields.size() != 1 + drums::numLanes)
            return std::nullopt;

        const auto header = juce::StringArray::fromTokens (fields[0], " ", {});
        int beatUnit = 4;

        // A "drums1" header has no beat unit field and therefore means 4.
        if (header.size() == 7 && header[0] == "drums1")
            beatUnit = 4;
        else if (header.size() == 8 && header[0] == "drums2")
            beatUnit = header[7].getIntValue();
        else
            return std::nullopt;

        DrumPattern pattern (header[1].getIntValue(), header[2].getIntValue(), header[3].getIntValue(), beatUnit);
        pattern.swing = clampUnit (header[4].getFloatValue());
        pattern.swingEighths = header[5].getIntValue() != 0;
        pattern.humanize = clampUnit (header[6].getFloatValue());

        // Counted after the constructor has limited the header values, so the lane fields must fit
        // the limited grid or the text is rejected.
        const auto steps = pattern.stepCount();

        for (int lane = 0; lane < drums::numLanes; ++lane)
        {
            const auto& field = fields[lane + 1];

            // The exact length also keeps the paired reads below inside the field.
            if (field.length() != 2 * steps)
                return std::nullopt;

            auto p = field.getCharPointer();
            auto& values = pattern.lanes[(size_t) lane];

            for (int j = 0; j < steps; ++j)
            {
                // Read into separate variables because C++ does not fix the order in which
                // function arguments are evaluated.
                const auto first = p.getAndAdvance();
                const auto second = p.getAndAdvance();
                // Two digits can reach 255, so "ff" is stored as 127.
                values[(size_t) j] = (std::uint8_t) juce::jmin (127, readHexPair (first, second));
            }
        }

        return pattern;
    }

    std::vector<DrumEvent> DrumPattern::expand (double lengthBeats, std::uint32_t seed) const
    {
        std::vector<DrumEvent> events;
        const double patternBeats = (double) bars * beatsPerBar;

        // Written as a negation so that a NaN length also yields no events.
        if (patternBeats <= 0.0 || ! (lengthBeats > 0.0))
            return events;

        const auto steps = stepCount();
        const double stepBeats = 1.0 / stepsPerBeat;
        // Length, in beats, of the pair of steps that swing bends. With beat unit 4 it is 0.5, or
        // 1 when eighths swing; with beat unit 8 it doubles, since a beat is then half as long.
        const double pairBeats = beatUnit * (swingEighths ? 0.25 : 0.125);
        const double swingAmount = juce::jmin ((double) swing, 1.0);
        const double h = humanize;

        for (std::uint32_t r = 0; r * patternBeats < lengthBeats; ++r)
        {
            for (int i = 0; i < steps; ++i)
            {
                double t = i * stepBeats + r * patternBeats;

                // Straight grid times only grow, so nothing after this step can fall inside the
                // length either. The test comes before swing and humanize move the hit.
                if (t >= lengthBeats)
                    return events;

                if (swing > 0.0f)
                {
                    // The small offset stops rounding from placing a step that sits on a pair
                    // boundary in the previous pair. With pairs of 0.5 beats and full swing, t =
                    // 1.25 gives k = 2 and phase 0.5, which moves to 1.333.
                    const auto k = std::floor (t / pairBeats + 0.000000001);
                    const auto phase = (t - k * pairBeats) / pairBeats;
                    t = k * pairBeats + drums::swingWarp (phase, swingAmount) * pairBeats;
                }

                for (int j = 0; j < drums::numLanes; ++j)
                {
                    const int v = velocity (j, i);

                    if (v == 0)
                        continue;

                    double when = t;
                    int vel = v;

                    if (h > 0.0)
                    {
                        // At full humanize a hit moves by up to about 0.02 beats and 15 velocity
                        // steps. The velocity draw changes the seed and lane inputs so that it
                        // does not follow the timing draw.
                        when = t + 0.02 * h * drums::stepRandom (seed, r, (std::uint32_t) i, (std::uint32_t) j);
                        vel = v + (int) std::nearbyint (15.0 * h * drums::stepRandom (seed + 1u, r, (std::uint32_t) i,
                                                                                       (std::uint32_t) j + 31u));
                    }

                    // An early first hit is held at 0, and velocity stays at 1 or more so that
                    // humanize cannot silence a hit. Events are in step and lane order, so
                    // humanized start times may not be sorted.
                    events.push_back ({ j, juce::jmax (when, 0.0), 0.1, juce::jlimit (1, 127, vel) });
                }
            }
        }

        return events;
    }

    namespace drums
    {
        // Hashes its four inputs without stored state, so the same seed always reproduces the same
        // feel. Unsigned arithmetic wraps by definition, and the low 24 bits are scaled to about
        // -1..1.
        double stepRandom (std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) noexcept
        {
            std::uint32_t x = (a * 73856093u) ^ (c * 83492791u) ^ (d * 2654435761u) ^ (b * 19349663u);
            x ^= x >> 13;
            x *= 1540483477u;
            x ^= x >> 15;
            return (double) (x & 16777215u) / 8388607.0 - 1.0;
        }

        double swingWarp (double phase, double swing) noexcept
        {
            // The middle of the pair lands at 0.5 without swing and at 2/3, a triplet, with full
            // swing. Both halves are stretched linearly to meet there, so the order of steps is
            // kept and phases 0 and 1 stay put; at full swing 0.75 becomes 0.833.
            const auto landing = swing / 6.0 + 0.5;
            return phase < 0.5 ? 2.0 * landing * phase
                               : landing + 2.0 * (1.0 - landing) * (phase - 0.5);
        }
    }
}
