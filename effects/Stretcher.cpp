#include "effects/Stretcher.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>

namespace qm::effects
{

namespace
{
    using RB = RubberBand::RubberBandStretcher;

    constexpr int retrieveSize = 1024;
    constexpr int latencyMargin = 32;

    // The library's resampler turns 1 / scale into a fraction (the first it meets within 1e-9) and
    // keeps a table with one entry per unit of the numerator, which it reserves again whenever a
    // numerator is larger than any before. So the scale handed over is always q / p with p and q at
    // most ratioTerms: two such fractions are more than 1e-9 apart, so the library finds exactly
    // this one, and no numerator exceeds the one the warm-up meets. With 30720 terms the grid is
    // 0.23 cent wide at the ends of +-25 semitones (0.12 cent off at most) and holds the octaves.
    // Every new scale also costs the library a pass over one entry per unit of the numerator, which
    // the auto-tune pays at every analysis as its shift glides: it takes 4096 terms, a grid 0.42
    // cent wide within its +-3.5 semitones (0.21 cent off at most).
    double pitchScale (double semitones, double ratioTerms) noexcept
    {
        const double ratio = std::pow (2.0, -semitones / 12.0);   // input samples per output sample

        if (ratio <= 1.0)
            return ratioTerms / std::round (ratio * ratioTerms);

        return std::round (ratioTerms / ratio) / ratioTerms;
    }

    // Quiet white noise for the dry runs, the same on every run.
    void fillNoise (std::vector<float>& samples, uint32_t& seed) noexcept
    {
        for (auto& s : samples)
        {
            seed = seed * 1664525u + 1013904223u;
            s = (static_cast<float> (seed >> 8) / 16777216.0f - 0.5f) * 0.1f;
        }
    }
}

Stretcher::Stretcher() = default;
Stretcher::~Stretcher() = default;

void Stretcher::prepare (double sampleRate, int newMaxChunk, Use use)
{
    maxChunk = std::max (1, newMaxChunk);
    maxShift = use == Use::pitchShifter ? 25.0 : 3.5;
    ratioTerms = use == Use::pitchShifter ? 30720.0 : 4096.0;
    alignOnShift = use == Use::pitchShifter;

    // R3 holds steady pitches to within a hundredth of a cent (the faster R2 engine lands steady
    // sines up to a third of a semitone off, and moves a vowel's formants by 7 %). Its short window
    // has less latency and costs a fraction of the standard one's multi-resolution analysis; the
    // auto-tune keeps the formants in place and asks for the resampling that glides without
    // discontinuities, as its shift moves at every analysis.
    RB::Options options = RB::OptionProcessRealTime | RB::OptionEngineFiner | RB::OptionWindowShort
                        | RB::OptionChannelsTogether | RB::OptionThreadingNever;

    if (use == Use::autoTune)
        options |= RB::OptionFormantPreserved | RB::OptionPitchHighConsistency;

    stretcher = std::make_unique<RB> (static_cast<size_t> (std::lround (sampleRate)), 2, options);
    stretcher->setMaxProcessSize (static_cast<size_t> (maxChunk));
    shift = 0.0;
    scale = 1.0;
    stretcher->setPitchScale (scale);
    lookAhead = static_cast<int> (stretcher->getPreferredStartPad());

    for (auto& channel : scratch)
        channel.assign (static_cast<size_t> (std::max (retrieveSize, maxChunk)), 0.0f);

    silence.assign (static_cast<size_t> (maxChunk), 0.0f);
    latency = measureShortfall (sampleRate, static_cast<int> (options)) + latencyMargin;
    capacity = latency + 2 * maxChunk + 8192;

    for (auto& channel : ring)
        channel.assign (static_cast<size_t> (capacity), 0.0f);

    warmUp (sampleRate);
    setShift (0.0);
    reset();
    shortfalls = 0;
}

int Stretcher::measureShortfall (double sampleRate, int options)
{
    // The shortfall depends on the shift and the chunk size only, not on the content, and it is
    // largest at the ends of the range. Measured once per rate, chunk size and use.
    struct Measured { long rate; int chunk; double maxShift; int shortfall; };
    static std::mutex lock;
    static std::vector<Measured> measured;
    const auto rate = std::lround (sampleRate);

    {
        const std::scoped_lock guard (lock);

        for (const auto& m : measured)
            if (m.rate == rate && m.chunk == maxChunk && m.maxShift == maxShift)
                return m.shortfall;
    }

    // A separate instance, so that every stretcher has the same history whether or not it measured.
    auto own = std::move (stretcher);
    stretcher = std::make_unique<RB> (static_cast<size_t> (rate), 2, options);
    stretcher->setMaxProcessSize (static_cast<size_t> (maxChunk));
    const int length = static_cast<int> (sampleRate * 0.5);
    int largest = 0;

    for (const int chunk : { 1, maxChunk })
    {
        for (const double semitones : { -maxShift, maxShift })
        {
            stretcher->reset();
            stretcher->setPitchScale (pitchScale (semitones, ratioTerms));
            primeWithSilence();

            int drop = static_cast<int> (stretcher->getStartDelay());
            long fed = 0, aligned = 0;
            uint32_t seed = 1;

            for (int done = 0; done < length; done += chunk)
            {
                fillNoise (scratch[0], seed);
                std::copy (scratch[0].begin(), scratch[0].end(), scratch[1].begin());
                const float* input[] = { scratch[0].data(), scratch[1].data() };
                stretcher->process (input, static_cast<size_t> (chunk), false);
                fed += chunk;

                for (int available = stretcher->available(); available > 0; available = stretcher->available())
                {
                    float* output[] = { scratch[0].data(), scratch[1].data() };
                    const int got = static_cast<int> (stretcher->retrieve (output, static_cast<size_t> (std::min (available, retrieveSize))));
                    const int dropped = std::min (drop, got);
                    drop -= dropped;
                    aligned += got - dropped;
                }

                largest = std::max (largest, static_cast<int> (fed - aligned));
            }
        }
    }

    stretcher = std::move (own);
    const std::scoped_lock guard (lock);
    measured.push_back ({ rate, maxChunk, maxShift, largest });
    return largest;
}

void Stretcher::warmUp (double sampleRate)
{
    // The library sizes some buffers on first use (for the first half second or so): noise in
    // chunks of every size, glided over the whole range, makes it do so here rather than on the
    // audio thread.
    const int length = static_cast<int> (sampleRate * 1.2);
    std::vector<float> in (static_cast<size_t> (maxChunk)), out[2];
    out[0].resize (in.size());
    out[1].resize (in.size());
    uint32_t seed = 7;
    int chunk = 1;
    reset();

    const auto run = [&] (int samples, auto&& shiftAt)
    {
        for (int done = 0, n = 0; done < samples; done += chunk, ++n)
        {
            setShift (shiftAt (n));
            fillNoise (in, seed);
            const float* input[] = { in.data(), in.data() };
            float* output[] = { out[0].data(), out[1].data() };
            chunk = n % 3 == 0 ? maxChunk : (chunk * 3) % maxChunk + 1;
            process (input, output, chunk);
        }
    };

    run (length, [this] (int n) { return maxShift * std::sin (n * 0.05); });

    // The resampler has two states (one fades into the other when the scale changes), and each
    // takes the other's buffer size when it is larger. Its buffers are largest at the top of the
    // range; the largest numerator, ratioTerms, comes with a denominator prime to it. Both states
    // meet both.
    const double largestNumerator[] = { 12.0 * std::log2 ((ratioTerms - 1.0) / ratioTerms),
                                        12.0 * std::log2 ((ratioTerms - 7.0) / ratioTerms) };

    for (const double held : { maxShift, -maxShift, maxShift, largestNumerator[0], largestNumerator[1], 0.5 })
        run (4 * maxChunk + 4096, [held] (int) { return held; });
}

void Stretcher::primeWithSilence() noexcept
{
    const float* input[] = { silence.data(), silence.data() };

    for (int left = static_cast<int> (stretcher->getPreferredStartPad()); left > 0; left -= maxChunk)
        stretcher->process (input, static_cast<size_t> (std::min (left, maxChunk)), false);
}

void Stretcher::reset() noexcept
{
    if (stretcher == nullptr)
        return;

    stretcher->reset();

    for (auto& channel : ring)
        std::fill (channel.begin(), channel.end(), 0.0f);

    // The output starts with the latency's worth of silence, then the library's aligned output.
    readIndex = 0;
    filled = std::min (latency, capacity);
    startDelay = static_cast<int> (stretcher->getStartDelay());
    toDrop = startDelay;
    primeWithSilence();
    collect();
    fedSinceReset = false;
}

void Stretcher::setShift (double semitones) noexcept
{
    if (! std::isfinite (semitones))
        semitones = 0.0;

    semitones = std::clamp (semitones, -maxShift, maxShift);

    if (semitones == shift || stretcher == nullptr)
        return;

    shift = semitones;
    const double newScale = pitchScale (shift, ratioTerms);

    if (newScale == scale)
        return;

    scale = newScale;
    stretcher->setPitchScale (scale);

    // Before any audio the library can start over at the new scale: its start delay then lines
    // the output up exactly.
    if (! fedSinceReset)
    {
        reset();
        return;
    }

    // The library's delay depends on the scale: move the read point with it, so that the shifted
    // output keeps lining up with the input.
    const int newDelay = static_cast<int> (stretcher->getStartDelay());

    if (alignOnShift)
    {
        const int change = newDelay - startDelay;

        if (change > 0)
            toDrop += change;
        else
            repeatLast (-change);
    }

    startDelay = newDelay;
}

void Stretcher::process (const float* const* input, float* const* output, int numSamples) noexcept
{
    if (stretcher == nullptr || numSamples <= 0)
        return;

    stretcher->process (input, static_cast<size_t> (numSamples), false);
    fedSinceReset = true;
    collect();

    for (int i = 0; i < numSamples; ++i)
    {
        if (filled == 0)
        {
            output[0][i] = output[1][i] = 0.0f;
            ++shortfalls;
            continue;
        }

        output[0][i] = ring[0][static_cast<size_t> (readIndex)];
        output[1][i] = ring[1][static_cast<size_t> (readIndex)];

        if (++readIndex == capacity)
            readIndex = 0;

        --filled;
    }
}

void Stretcher::collect() noexcept
{
    for (int available = stretcher->available(); available > 0; available = stretcher->available())
    {
        float* output[] = { scratch[0].data(), scratch[1].data() };
        const int got = static_cast<int> (stretcher->retrieve (output, static_cast<size_t> (std::min (available, retrieveSize))));
        const int dropped = std::min (toDrop, got);
        toDrop -= dropped;

        for (int i = dropped; i < got; ++i)
            push (scratch[0][static_cast<size_t> (i)], scratch[1][static_cast<size_t> (i)]);

        if (got <= 0)
            break;
    }
}

void Stretcher::push (float left, float right) noexcept
{
    if (filled == capacity)
        return;   // cannot happen with equal counts in and out; never overwrite what is still to be read

    int writeIndex = readIndex + filled;

    if (writeIndex >= capacity)
        writeIndex -= capacity;

    ring[0][static_cast<size_t> (writeIndex)] = left;
    ring[1][static_cast<size_t> (writeIndex)] = right;
    ++filled;
}

void Stretcher::repeatLast (int count) noexcept
{
    float left = 0.0f, right = 0.0f;

    if (filled > 0)
    {
        int last = readIndex + filled - 1;

        if (last >= capacity)
            last -= capacity;

        left = ring[0][static_cast<size_t> (last)];
        right = ring[1][static_cast<size_t> (last)];
    }

    for (int i = 0; i < count; ++i)
        push (left, right);
}

} // namespace qm::effects
