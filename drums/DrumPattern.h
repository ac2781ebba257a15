#pragma once

#include "drums/DrumLanes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace qm
{
    /** One timed hit of an expanded pattern. */
    struct DrumEvent
    {
        int lane = 0;
        double beat = 0.0;      /**< from the clip start */
        double length = 0.1;    /**< always 0.1 beat */
        int velocity = 1;       /**< 1..127 */
    };

    /** A step pattern: bars by beats by steps, one velocity per step in each of the eleven lanes.
        Every writer clamps, so a pattern is always well formed. */
    class DrumPattern
    {
    public:
        /** Normalises: beats 1..16, steps per beat 2, 4 or 8 (else 4), bars 1..64, beat unit 4 or 8 (else 4). */
        DrumPattern (int beatsPerBar = 4, int stepsPerBeat = 4, int bars = 1, int beatUnit = 4);

        int beatsPerBar = 4;
        int stepsPerBeat = 4;
        int bars = 1;
        int beatUnit = 4;           /**< the time-signature denominator; 8 marks compound meters */
        float swing = 0.0f;         /**< 0..1 */
        bool swingEighths = false;  /**< true swings eighths, false sixteenths */
        float humanize = 0.0f;      /**< 0..1 */
        std::array<std::vector<std::uint8_t>, drums::numLanes> lanes;

        int stepCount() const noexcept     { return bars * beatsPerBar * stepsPerBeat; }

        /** 0 for a step outside the lane. */
        int velocity (int lane, int step) const noexcept;
        /** Clamps to 0..127; ignores a step outside the lane. */
        void setVelocity (int lane, int step, int velocity) noexcept;
        bool isEmpty() const noexcept;

        bool operator== (const DrumPattern&) const noexcept;
        bool operator!= (const DrumPattern& other) const noexcept    { return ! operator== (other); }

        /** Hits that fall between the new steps are dropped. */
        DrumPattern withStepsPerBeat (int newStepsPerBeat) const;
        /** A longer pattern repeats this one, a shorter one keeps its beginning. */
        DrumPattern withBars (int newBars) const;

        juce::String toText() const;
        static std::optional<DrumPattern> fromText (const juce::String& text);

        /** The hits of this pattern repeated over lengthBeats, with swing and the seeded humanize.
            Ordered by repetition, step and lane (not by final beat). */
        std::vector<DrumEvent> expand (double lengthBeats, std::uint32_t seed) const;
    };

    namespace drums
    {
        /** Deterministic hash of four values to a double in -1..1. */
        double stepRandom (std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) noexcept;

        /** Where a point at `phase` (0..1) of a swung pair lands, as a fraction of the pair. */
        double swingWarp (double phase, double swing) noexcept;
    }
}
