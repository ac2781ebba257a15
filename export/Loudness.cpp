#include "export/Loudness.h"

#include "export/ParallelJobs.h"
#include "export/TruePeak.h"

#include "effects/EffectCatalogue.h"
#include "effects/ProcessContext.h"
#include "effects/Processor.h"

#include <ebur128.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#if JUCE_LINUX
 #include <sys/mman.h>
 #include <unistd.h>
#endif

namespace qm
{

namespace
{
    constexpr auto minusInfinity = -std::numeric_limits<double>::infinity();

    struct Ebur128Closer
    {
        void operator() (ebur128_state* st) const noexcept  { ebur128_destroy (&st); }
    };

    float gainOfDb (double db) noexcept
    {
        return db <= -100.0 ? 0.0f : (float) std::pow (10.0, db / 20.0);
    }

    void applyGainDb (juce::AudioBuffer<float>& buffer, double db) noexcept
    {
        buffer.applyGain (gainOfDb (db));
    }
}

namespace
{
    // x * 0 is 0 for every finite x and NaN otherwise; eight independent sums let the compiler use
    // vector registers, so a clean channel (the usual case) costs one fast pass.
    bool allFinite (const float* data, int n) noexcept
    {
        std::array<float, 8> sums {};
        int i = 0;

        for (; i + 8 <= n; i += 8)
            for (size_t k = 0; k < 8; ++k)
                sums[k] += data[i + (int) k] * 0.0f;

        for (; i < n; ++i)
            sums[0] += data[i] * 0.0f;

        float total = 0.0f;
        for (const auto sum : sums)
            total += sum;

        return total == 0.0f;
    }
}

int zeroNonFinite (juce::AudioBuffer<float>& buffer) noexcept
{
    int replaced = 0;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        if (allFinite (buffer.getReadPointer (ch), buffer.getNumSamples()))
            continue;

        auto* data = buffer.getWritePointer (ch);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            if (! std::isfinite (data[i]))
            {
                data[i] = 0.0f;
                ++replaced;
            }
        }
    }

    return replaced;
}

float samplePeak (const juce::AudioBuffer<float>& buffer) noexcept
{
    float peak = 0.0f;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        peak = juce::jmax (peak, buffer.getMagnitude (ch, 0, buffer.getNumSamples()));

    return peak;
}

namespace
{
    // What a measurement computes: libebur128's true-peak mode costs far more than the rest, and the
    // normalisation passes need only some of the three. The true peak is the larger of libebur128's
    // reading and the finer one.
    enum Parts
    {
        integratedPart = 1,
        libraryPeakPart = 2,
        shortTermPart = 4,
        finePeakPart = 8,
        truePeakPart = libraryPeakPart | finePeakPart,
        allParts = 15
    };

    using Ebur128State = std::unique_ptr<ebur128_state, Ebur128Closer>;

    float finiteOrZero (float sample) noexcept
    {
        return std::isfinite (sample) ? sample : 0.0f;
    }

    // libebur128's conversions between a mean square and LUFS.
    double loudnessOfEnergy (double energy) noexcept
    {
        return energy > 0.0 ? 10.0 * (std::log (energy) / std::log (10.0)) - 0.691 : minusInfinity;
    }

    double energyOfLoudness (double lufs) noexcept
    {
        return std::isfinite (lufs) ? std::pow (10.0, (lufs + 0.691) / 10.0) : 0.0;
    }

    /*  A long measurement reads the buffer in segments of whole 3 s, each with a libebur128 state of
        its own on its own thread, and gives what one state reading the whole buffer gives:
        - A state after the first is first fed the three hops (100 ms each) before its segment, which
          settles its K-weighting filters (their slowest pole, at 38 Hz, decays by 1e-30 in that time)
          and fills its true-peak filter; the peaks of those calls don't count.
        - Each state reports the mean square of every hop it owns (the library's 100 ms window), from
          which the 400 ms gating blocks (four hops) and the 3 s short-term values (thirty) are summed
          and gated as libebur128 gates them. The library can't gate segments itself: a state has no
          way to drop the blocks of its lead-in without resetting its filters.
        - The true peak is the largest over the states' own calls: together they make every output
          sample of one state's true-peak filter once.
        A buffer of one segment, or at a rate off whole tens of Hz (where the library's 100 ms window
        is no hop), is read by one state and gated by the library. Nothing depends on the number of
        cores or on timing. */
    constexpr int hopsPerShortTerm = 30;
    constexpr int hopsPerBlock = 4;
    constexpr int settleHops = 3;
    constexpr int defaultSegmentHops = 150;

    struct Layout
    {
        int frames = 0;
        int hop = 0;
        bool hopsTile = false;       // the library's 100 ms window is exactly one hop
        std::vector<int> starts;     // each segment runs from its start to the next one's

        int end (size_t segment) const noexcept
        {
            return segment + 1 < starts.size() ? starts[segment + 1] : frames;
        }

        bool segmented() const noexcept     { return starts.size() > 1; }
    };

    Layout layoutOf (int frames, double sampleRate, int segmentHops)
    {
        const auto rate = (unsigned long) sampleRate;

        Layout layout;
        layout.frames = frames;
        layout.hop = (int) ((rate + 5) / 10);
        layout.hopsTile = rate % 10 == 0;
        layout.starts.push_back (0);

        if (layout.hopsTile && segmentHops > 0)
        {
            const auto wholeSeconds = (segmentHops + hopsPerShortTerm - 1) / hopsPerShortTerm;
            const auto segmentFrames = (juce::int64) wholeSeconds * hopsPerShortTerm * layout.hop;

            // The last segment takes the rest, so it too is at least one segment long.
            for (auto start = segmentFrames; start + segmentFrames <= frames; start += segmentFrames)
                layout.starts.push_back ((int) start);
        }

        return layout;
    }

    struct SegmentReading
    {
        Ebur128State state;
        bool ok = false;
        std::array<double, 2> truePeak {};    // linear, libebur128's
        std::array<float, 2> loudest {};
        double shortTerm = minusInfinity;     // the highest the library was asked for
    };

    void readSegment (const juce::AudioBuffer<float>& buffer, double sampleRate, int parts, const Layout& layout,
                      size_t segment, SegmentReading& reading, std::vector<double>& hopEnergies)
    {
        const auto channels = juce::jlimit (1, 2, buffer.getNumChannels());
        const auto last = segment + 1 == layout.starts.size();
        const auto wantsHops = ! hopEnergies.empty();

        // One state gates by itself; segments need the 100 ms window, and the last one 3 s of ring
        // for a short-term value off the grid of hops.
        auto mode = (parts & libraryPeakPart) != 0 ? (int) EBUR128_MODE_TRUE_PEAK : 0;

        if (! layout.segmented())
            mode |= ((parts & integratedPart) != 0 ? (int) EBUR128_MODE_I : 0)
                  | ((parts & shortTermPart) != 0 ? (int) EBUR128_MODE_S : 0);
        else
            mode |= (wantsHops ? (int) EBUR128_MODE_M : 0)
                  | ((parts & shortTermPart) != 0 && last ? (int) EBUR128_MODE_S : 0);

        reading.state.reset (ebur128_init ((unsigned int) channels, (unsigned long) sampleRate, mode));
        auto* const state = reading.state.get();

        if (state == nullptr)
            return;

        const auto hop = layout.hop;
        const auto start = layout.starts[segment];
        const auto end = layout.end (segment);
        const auto chunk = layout.hopsTile ? hop : juce::jmax (1, (int) (sampleRate * 0.1));
        const auto threeSeconds = 3.0 * sampleRate;
        std::vector<float> interleaved ((size_t) (chunk * channels));

        const auto feed = [&] (int pos, int n)
        {
            for (int ch = 0; ch < channels; ++ch)
            {
                const auto* src = buffer.getReadPointer (ch, pos);
                auto loudest = reading.loudest[(size_t) ch];

                for (int i = 0; i < n; ++i)
                {
                    const auto sample = finiteOrZero (src[i]);
                    interleaved[(size_t) (i * channels + ch)] = sample;
                    loudest = juce::jmax (loudest, std::abs (sample));
                }

                reading.loudest[(size_t) ch] = loudest;
            }

            ebur128_add_frames_float (state, interleaved.data(), (size_t) n);
        };

        if (segment > 0)
            for (auto pos = start - settleHops * hop; pos < start; pos += hop)
                feed (pos, hop);

        for (auto pos = start; pos < end; pos += chunk)
        {
            const auto n = juce::jmin (chunk, end - pos);
            const auto fed = pos + n;
            feed (pos, n);

            if ((parts & libraryPeakPart) != 0)
            {
                for (int ch = 0; ch < channels; ++ch)
                {
                    double peak = 0.0;
                    if (ebur128_prev_true_peak (state, (unsigned int) ch, &peak) == EBUR128_SUCCESS)
                        reading.truePeak[(size_t) ch] = juce::jmax (reading.truePeak[(size_t) ch], peak);
                }
            }

            if (wantsHops && n == hop)
            {
                double lufs = minusInfinity;
                if (ebur128_loudness_window (state, 100, &lufs) == EBUR128_SUCCESS)
                    hopEnergies[(size_t) (fed / hop - 1)] = energyOfLoudness (lufs);
            }
            else if ((parts & shortTermPart) != 0 && (double) fed >= threeSeconds)
            {
                // Off the grid of hops: the library's own value.
                double lufs = minusInfinity;
                if (ebur128_loudness_shortterm (state, &lufs) == EBUR128_SUCCESS && std::isfinite (lufs))
                    reading.shortTerm = juce::jmax (reading.shortTerm, lufs);
            }
        }

        reading.ok = true;
    }

    // libebur128's gating over 400 ms blocks of four hops each, every hop on: blocks under -70 LUFS
    // are left out, then those more than 10 LU under the mean of the rest.
    double gatedLoudness (const std::vector<double>& hopEnergies)
    {
        const auto absoluteGate = std::pow (10.0, (-70.0 + 0.691) / 10.0);
        std::vector<double> blocks;

        for (size_t end = hopsPerBlock; end <= hopEnergies.size(); ++end)
        {
            double sum = 0.0;
            for (auto h = end - hopsPerBlock; h < end; ++h)
                sum += hopEnergies[h];

            if (sum / hopsPerBlock >= absoluteGate)
                blocks.push_back (sum / hopsPerBlock);
        }

        if (blocks.empty())
            return minusInfinity;

        double mean = 0.0;
        for (const auto block : blocks)
            mean += block;

        const auto relativeGate = mean / (double) blocks.size() * std::pow (10.0, -10.0 / 10.0);
        double gated = 0.0;
        size_t count = 0;

        for (const auto block : blocks)
        {
            if (block >= relativeGate)
            {
                gated += block;
                ++count;
            }
        }

        return count > 0 ? loudnessOfEnergy (gated / (double) count) : minusInfinity;
    }

    LoudnessStats measure (const juce::AudioBuffer<float>& buffer, double sampleRate, int parts,
                           int segmentHops = defaultSegmentHops)
    {
        LoudnessStats stats;
        const auto channels = juce::jlimit (1, 2, buffer.getNumChannels());
        const auto frames = buffer.getNumSamples();

        // libebur128 measures nothing under 16 Hz, and at 16 and 17 Hz its 400 ms blocks reach past
        // the audio it keeps (a window of 6 samples, blocks of 8).
        if (frames <= 0 || buffer.getNumChannels() == 0 || ! (sampleRate >= 18.0) || parts == 0)
            return stats;

        const auto layout = layoutOf (frames, sampleRate, segmentHops);
        const auto segments = (int) layout.starts.size();
        const auto wantsHops = layout.hopsTile && ((parts & shortTermPart) != 0 || (layout.segmented() && (parts & integratedPart) != 0));
        std::vector<SegmentReading> readings ((size_t) segments);
        std::vector<double> hopEnergies (wantsHops ? (size_t) (frames / layout.hop) : 0);

        parallelJobs::run (segments, [&] (int segment)
        {
            readSegment (buffer, sampleRate, parts, layout, (size_t) segment, readings[(size_t) segment], hopEnergies);
        });

        for (const auto& reading : readings)
            if (! reading.ok)
                return stats;

        if ((parts & integratedPart) != 0)
        {
            double integrated = minusInfinity;

            if (layout.segmented())
                integrated = gatedLoudness (hopEnergies);
            else if (ebur128_loudness_global (readings.front().state.get(), &integrated) != EBUR128_SUCCESS || std::isnan (integrated))
                integrated = minusInfinity;

            stats.integratedLufs = integrated;
        }

        if ((parts & shortTermPart) != 0)
        {
            auto highest = minusInfinity;

            for (const auto& reading : readings)
                highest = juce::jmax (highest, reading.shortTerm);

            // The 3 s ending at each whole hop, once 3 s were fed.
            for (size_t end = hopsPerShortTerm; end <= hopEnergies.size(); ++end)
            {
                if ((double) (end * (size_t) layout.hop) < 3.0 * sampleRate)
                    continue;

                double sum = 0.0;
                for (auto h = end - hopsPerShortTerm; h < end; ++h)
                    sum += hopEnergies[h];

                const auto lufs = loudnessOfEnergy (sum / hopsPerShortTerm);
                if (std::isfinite (lufs))
                    highest = juce::jmax (highest, lufs);
            }

            stats.maxShortTermLufs = highest;
        }

        if ((parts & truePeakPart) != 0)
        {
            // libebur128 reads more than a decibel short on material near the Nyquist frequency; the
            // finer reading beside the loud samples holds the ceiling there.
            std::array<float, 2> loudest {};
            double peak = 0.0;

            for (const auto& reading : readings)
                for (size_t ch = 0; ch < 2; ++ch)
                {
                    loudest[ch] = juce::jmax (loudest[ch], reading.loudest[ch]);
                    peak = juce::jmax (peak, reading.truePeak[ch]);
                }

            std::vector<float> finePeaks ((size_t) ((parts & finePeakPart) != 0 ? segments * channels : 0));

            parallelJobs::run ((int) finePeaks.size(), [&] (int job)
            {
                const auto segment = (size_t) (job / channels);
                const auto ch = job % channels;
                finePeaks[(size_t) job] = truePeak::fineReading (buffer.getReadPointer (ch), frames, layout.starts[segment],
                                                                 layout.end (segment), loudest[(size_t) ch]);
            });

            for (const auto finePeak : finePeaks)
                peak = juce::jmax (peak, (double) finePeak);

            stats.truePeakDb = peak > 0.0 ? 20.0 * std::log10 (peak) : minusInfinity;
        }

        return stats;
    }

    // Less than 3 s of audio has no short-term value of its own: it takes the integrated one.
    LoudnessStats withShortTermFallback (LoudnessStats stats)
    {
        if (! std::isfinite (stats.maxShortTermLufs) && std::isfinite (stats.integratedLufs))
            stats.maxShortTermLufs = stats.integratedLufs;

        return stats;
    }
}

LoudnessStats measureLoudness (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    return withShortTermFallback (measure (buffer, sampleRate, allParts));
}

namespace
{
    // The limiter over gain times the source, its output written to dest already moved earlier by
    // the limiter's delay, so each sample of dest is written once and nothing moves afterwards. dest
    // may be the source itself: each block is read before anything is written over it.
    void runLimiter (const juce::AudioBuffer<float>& source, float gain, juce::AudioBuffer<float>& dest,
                     double sampleRate, double ceilingDb)
    {
        const auto n = source.getNumSamples();
        const auto channels = juce::jmin (2, source.getNumChannels());
        const auto* def = effects::findEffect ("limiter");
        auto processor = def != nullptr && def->processorFactory ? def->processorFactory() : nullptr;

        if (processor == nullptr)
        {
            for (int ch = 0; ch < source.getNumChannels(); ++ch)
                juce::FloatVectorOperations::copyWithMultiply (dest.getWritePointer (ch), source.getReadPointer (ch), gain, n);

            return;
        }

        constexpr int blockSize = 512;
        processor->prepare (sampleRate, blockSize, 2);

        std::vector<float> params;
        for (const auto& paramSpec : def->params)
            params.push_back (paramSpec.id == "ceiling" ? (float) ceilingDb
                            : paramSpec.id == "gain"    ? 0.0f
                                                   : paramSpec.defaultValue);

        const auto latency = (int) std::lround (processor->getLatencySeconds() * sampleRate);

        ProcessContext context;
        context.sampleRate = sampleRate;
        context.bpm = 120.0;

        // The source, then silence that brings out its last latency samples.
        juce::AudioBuffer<float> block (channels, blockSize);

        for (int pos = 0; pos < n + latency; pos += blockSize)
        {
            const auto length = juce::jmin (blockSize, n + latency - pos);
            const auto fromSource = juce::jlimit (0, length, n - pos);

            for (int ch = 0; ch < channels; ++ch)
            {
                auto* samples = block.getWritePointer (ch);
                const auto* input = source.getReadPointer (ch) + pos;

                if (gain == 1.0f)
                    juce::FloatVectorOperations::copy (samples, input, fromSource);
                else
                    juce::FloatVectorOperations::copyWithMultiply (samples, input, gain, fromSource);

                juce::FloatVectorOperations::clear (samples + fromSource, length - fromSource);
            }

            processor->process (block, 0, length, params.data(), context);

            // Output sample pos + i is input sample pos + i - latency.
            const auto skipped = juce::jlimit (0, length, latency - pos);

            for (int ch = 0; ch < channels; ++ch)
                juce::FloatVectorOperations::copy (dest.getWritePointer (ch) + pos + skipped - latency,
                                                   block.getReadPointer (ch) + skipped, length - skipped);
        }

        // Channels past the second take the limited second channel, as the measurement reads only two.
        for (int ch = 2; ch < dest.getNumChannels(); ++ch)
            dest.copyFrom (ch, 0, dest, 1, 0, n);
    }
}

LoudnessStats measureLoudnessInSegmentsForTesting (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                                   double segmentSeconds)
{
    return withShortTermFallback (measure (buffer, sampleRate, allParts, (int) std::ceil (segmentSeconds * 10.0)));
}

namespace
{
    // A mix-sized buffer about to be written for the first time: on Linux, huge pages spare most of
    // the page faults of that first write (tens of thousands for a four-minute mix). Only advice.
    void preferHugePages (juce::AudioBuffer<float>& buffer)
    {
       #if JUCE_LINUX
        const auto channels = buffer.getNumChannels();

        if (channels == 0 || (size_t) buffer.getNumSamples() * (size_t) channels < ((size_t) 1 << 20))
            return;

        const auto page = (std::uintptr_t) sysconf (_SC_PAGESIZE);
        const auto begin = reinterpret_cast<std::uintptr_t> (buffer.getReadPointer (0));
        const auto end = reinterpret_cast<std::uintptr_t> (buffer.getReadPointer (channels - 1) + buffer.getNumSamples());
        const auto first = (begin + page - 1) / page * page;
        const auto last = end / page * page;

        if (last > first)
            madvise (reinterpret_cast<void*> (first), last - first, MADV_HUGEPAGE);
       #else
        juce::ignoreUnused (buffer);
       #endif
    }

    /** What a measurement becomes after a pure gain: every part moves by the gain, exactly. */
    LoudnessStats shiftedBy (LoudnessStats stats, double gainDb) noexcept
    {
        stats.integratedLufs += gainDb;
        stats.maxShortTermLufs += gainDb;
        stats.truePeakDb += gainDb;
        return stats;
    }

    // How close to the target a pass must land, how far under the ceiling a trimmed true peak
    // stands, and how many limited passes a mix may take.
    constexpr double toleranceLu = 0.1;
    constexpr double trimMarginDb = 0.05;
    constexpr int maxLimitedPasses = 8;

    /** The gain that brings a true peak just under the ceiling, or 0 dB when it is under already. */
    double trimDbFor (double truePeakDb, double ceilingDbtp) noexcept
    {
        return juce::jmin (0.0, ceilingDbtp - trimMarginDb - truePeakDb);
    }

    /*  The limiter scales: the input times a gain g limited under a limit c is c times the input
        times g - c limited under 0 dB (all in decibels). So lowering the limit at one drive g - c
        only scales the output, as a gain after the limiter does, and the search has one dimension,
        the drive: each pass limits at a fixed limit and a gain then puts its true peak just under the
        ceiling, however far over the limit it stands. Lowering the limit by that overshoot instead
        moved the drive and with it the overshoot, so the next pass missed again.
        Past the drive at which the input's loudest sample meets the limit, the loudness after the
        trim rises slowly as the limiter takes hold (the overshoot grows with it), then steeply, then
        levels off where the limiter holds the mix; a secant from one side of such a curve can creep
        for many passes. Until a pass lands over the goal, the next drive follows the rise of the two
        passes of most drive, a step capped beyond the loudness still missing. From then on the goal
        stays between two passes, one under and one over, and the next drive comes from the line
        between them, with the value of an end that stayed twice halved (the Illinois variant of
        regula falsi) so the search closes in from both sides even where the curve bends. */
    class DriveSearch
    {
    public:
        /** edgeLoudness is the loudness at the edge drive after its trim where that is known, its
            untrimmed loudness otherwise (which is never under the trimmed one). */
        DriveSearch (double goal, double edgeDrive, double edgeLoudness, double edgeLimitedLoudness) noexcept
            : goal (goal), edge { edgeDrive, edgeLoudness, edgeLimitedLoudness }, under (edge), underMiss (edgeLoudness - goal)
        {
        }

        /** A limited pass: its drive, its loudness after the trim and its loudness before it. */
        void add (double drive, double loudness, double limitedLoudness)
        {
            const Point p { drive, loudness, limitedLoudness };
            points.push_back (p);
            const auto miss = loudness - goal;

            if (! over)
            {
                if (miss > 0.0)
                {
                    over = p;
                    overMiss = miss;
                }
                else if (drive > under.drive)
                {
                    under = p;
                    underMiss = miss;
                }

                return;
            }

            if (miss > 0.0)
            {
                if (lastSide > 0)
                    underMiss /= 2.0;

                over = p;
                overMiss = miss;
                lastSide = 1;
            }
            else
            {
                if (lastSide < 0)
                    overMiss /= 2.0;

                under = p;
                underMiss = miss;
                lastSide = -1;
            }
        }

        /** The drive of the next pass. */
        double nextDrive() const
        {
            if (over)
            {
                const auto lo = juce::jmin (under.drive, over->drive);
                const auto width = std::abs (over->drive - under.drive);
                const auto drive = under.drive + (over->drive - under.drive) * underMiss / (underMiss - overMiss);
                return juce::jlimit (lo + innerFraction * width, lo + (1.0 - innerFraction) * width, drive);
            }

            // Past the edge by the loudness missing there, the first time.
            if (points.empty())
                return edge.drive + (goal - edge.loudness);

            // The floor and the cap on a step keep a goal the limiter can't reach (the rise levels
            // off) from driving the mix without bound.
            auto passes = points;
            passes.push_back (edge);
            const auto [next, top] = twoOfMostDrive (passes);
            const auto missing = goal - top.loudness;
            const auto slope = top.drive > next.drive ? (top.loudness - next.loudness) / (top.drive - next.drive) : 1.0;
            return top.drive + juce::jmin (missing / juce::jlimit (minSlope, 1.0, slope), missing + maxExtraStepDb);
        }

        /** Whether the two passes of most drive, a decibel or more apart, ended under the goal at
            about the same limited loudness: the limiter holds the mix level there, and more drive
            only squeezes it harder. */
        bool isLevelUnder() const
        {
            if (over || points.size() < 2)
                return false;

            const auto [next, top] = twoOfMostDrive (points);
            return top.drive - next.drive >= 1.0
                && top.limitedLoudness - next.limitedLoudness < levelSlope * (top.drive - next.drive);
        }

    private:
        struct Point
        {
            double drive, loudness, limitedLoudness;
        };

        /** The two of most drive, the most last; passes holds two at least. */
        static std::pair<Point, Point> twoOfMostDrive (std::vector<Point> passes)
        {
            std::partial_sort (passes.begin(), passes.begin() + 2, passes.end(),
                               [] (const Point& a, const Point& b) { return a.drive > b.drive; });
            return { passes[1], passes[0] };
        }

        static constexpr double minSlope = 0.05;
        static constexpr double maxExtraStepDb = 3.0;
        static constexpr double levelSlope = 0.02;
        static constexpr double innerFraction = 0.02;

        double goal;
        Point edge;
        std::vector<Point> points;
        Point under;
        double underMiss;
        std::optional<Point> over;
        double overMiss = 0.0;
        int lastSide = 0;
    };
}

juce::AudioBuffer<float> normaliseLoudness (juce::AudioBuffer<float> input, double sampleRate,
                                            double targetLufs, double ceilingDbtp, LoudnessStats* resultLoudness)
{
    zeroNonFinite (input);

    // One measurement of the input; a pass that only changes the gain is worked out from it. Its
    // true peak, the dearest part, only once such a pass needs it.
    auto measured = measure (input, sampleRate, integratedPart | shortTermPart);

    if (! std::isfinite (measured.integratedLufs))
    {
        if (resultLoudness != nullptr)
            *resultLoudness = withShortTermFallback (measured);

        return input;
    }

    const auto inputPeak = samplePeak (input);
    const auto inputPeakDb = 20.0 * std::log10 (juce::jmax (1.0e-9, (double) inputPeak));
    const auto limitDb = ceilingDbtp - 0.3;
    const auto gainDb = targetLufs - measured.integratedLufs;
    const auto edgeDrive = -inputPeakDb;
    auto edgeLoudness = measured.integratedLufs + edgeDrive + limitDb;

    if (! (inputPeak * gainOfDb (gainDb) > gainOfDb (limitDb)))
    {
        // A gain alone, applied to the input itself, when it keeps the true peak under the ceiling
        // or needs so little trim that the loudness stays on the target.
        measured.truePeakDb = measure (input, sampleRate, truePeakPart).truePeakDb;
        const auto overDb = measured.truePeakDb + gainDb - ceilingDbtp;
        const auto trimDb = overDb > 0.0 ? -overDb - trimMarginDb : 0.0;

        if (trimDb >= -toleranceLu)
        {
            applyGainDb (input, gainDb + trimDb);

            if (resultLoudness != nullptr)
                *resultLoudness = withShortTermFallback (shiftedBy (measured, gainDb + trimDb));

            return input;
        }

        edgeLoudness += trimDbFor (measured.truePeakDb + edgeDrive + limitDb, ceilingDbtp);
    }

    DriveSearch search (targetLufs, edgeDrive, edgeLoudness, measured.integratedLufs + edgeDrive + limitDb);
    auto drive = gainDb - limitDb > edgeDrive ? gainDb - limitDb : search.nextDrive();

    // The gain goes on as the limiter reads each block of the input; the work is written once.
    juce::AudioBuffer<float> work;
    work.setSize (input.getNumChannels(), input.getNumSamples(), false, false, true);
    preferHugePages (work);

    const auto limitAt = [&] (double passDrive)
    {
        runLimiter (input, gainOfDb (limitDb + passDrive), work, sampleRate, limitDb);
    };

    // A limited pass measures its true peak by the finer reading alone, a fraction of libebur128's
    // cost; libebur128's joins it for the pass that is kept.
    struct Pass
    {
        double drive;
        LoudnessStats stats;
        double loudness;
    };

    std::optional<Pass> kept;
    double lastDrive = 0.0;

    for (int pass = 1; pass <= maxLimitedPasses; ++pass)
    {
        limitAt (drive);
        lastDrive = drive;
        const auto stats = measure (work, sampleRate, integratedPart | shortTermPart | finePeakPart);

        if (! std::isfinite (stats.integratedLufs))
            break;

        const auto loudness = stats.integratedLufs + trimDbFor (stats.truePeakDb, ceilingDbtp);

        if (! kept || std::abs (targetLufs - loudness) < std::abs (targetLufs - kept->loudness))
            kept = Pass { drive, stats, loudness };

        if (std::abs (targetLufs - loudness) <= toleranceLu)
            break;

        search.add (drive, loudness, stats.integratedLufs);

        if (search.isLevelUnder())
            break;   // as loud as the limiter can make it under this ceiling

        drive = search.nextDrive();
    }

    if (! kept)
    {
        if (resultLoudness != nullptr)
            *resultLoudness = withShortTermFallback (measured);

        return input;
    }

    // The work holds the last pass; the limiter makes the same output again for an earlier one.
    if (kept->drive != lastDrive)
        limitAt (kept->drive);

    auto result = kept->stats;
    result.truePeakDb = juce::jmax (result.truePeakDb, measure (work, sampleRate, libraryPeakPart).truePeakDb);
    const auto trimDb = trimDbFor (result.truePeakDb, ceilingDbtp);

    if (trimDb < 0.0)
    {
        applyGainDb (work, trimDb);
        result = shiftedBy (result, trimDb);
    }

    if (resultLoudness != nullptr)
        *resultLoudness = withShortTermFallback (result);

    return work;
}

void applyLimiter (juce::AudioBuffer<float>& buffer, double sampleRate, double ceilingDb)
{
    if (buffer.getNumChannels() > 0)
        runLimiter (buffer, 1.0f, buffer, sampleRate, ceilingDb);
}

juce::String protectFromClipping (juce::AudioBuffer<float>& buffer, double sampleRate,
                                  std::optional<LoudnessStats>* finalLoudness)
{
    if (finalLoudness != nullptr)
        finalLoudness->reset();

    zeroNonFinite (buffer);
    const auto peak = samplePeak (buffer);

    if (! (peak > 1.0f))
        return {};

    const auto overDb = juce::jmax (-100.0, 20.0 * std::log10 ((double) peak));
    applyLimiter (buffer, sampleRate, -0.3);

    const auto measured = measureLoudness (buffer, sampleRate);
    const auto truePeak = measured.truePeakDb;

    if (std::isfinite (truePeak) && truePeak > 0.0)
        applyGainDb (buffer, -0.05 - truePeak);
    else if (finalLoudness != nullptr)
        *finalLoudness = measured;

    return "The mix went " + juce::String (overDb, 1)
         + " dB over full scale, so its loudest moments were limited to stop it clipping."
           " Turn the master down for a clean master.";
}

} // namespace qm
