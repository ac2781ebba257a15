/*
 * Synthesises a drum kit as one mono buffer per lane, from sines, square waves and filtered noise.
 * buildSynthKit picks a set of voice parameters and calls the voice functions, which hand a
 * per-sample function to renderVoice for sampling, level and fade. Those functions carry
 * oscillator phase, noise state and filter memory from one sample to the next, so they must be
 * called once per sample in time order. Noise seeds are fixed, which makes a rendering repeatable
 * for the same kit and sample rate.
 */
#include "drums/DrumSynth.h"
#include "drums/VoiceFilter.h"

#include <cmath>

namespace qm::drums
{
    namespace
    {
        constexpr double twoPi = 2.0 * 3.14159265358979323846;

        // Falls to about 0.37 after one time constant and to about 0.0009 after seven, which is
        // why the decaying voices last 7 times their decay.
        double decayEnvelope (double t, double timeConstant)    { return std::exp (-t / timeConstant); }

        int fadeLength (double sampleRate)                      { return (int) (0.004 * sampleRate); }

        // Gain runs from 1 down to 1 / fadeSamples. The caller must keep fadeSamples within the
        // buffer, or the first index turns negative; zero leaves the buffer unchanged.
        void fadeOut (juce::AudioBuffer<float>& buffer, int fadeSamples)
        {
            const auto n = buffer.getNumSamples();
            auto* data = buffer.getWritePointer (0);

            for (int k = 0; k < fadeSamples; ++k)
                data[n - fadeSamples + k] *= 1.0f - (float) k / (float) fadeSamples;
        }

        // The kits below fill this by position, so a field that is moved or added here must be
        // changed in all three.
        struct KitVoices
        {
            KickShape kick;
            SnareShape snare;
            double rimPitch, clapDecay;
            MetalShape closedHat; std::uint32_t closedHatSeed;
            MetalShape openHat;   std::uint32_t openHatSeed;
            double toms[3][3];    // low, mid, high: hz, decay, noise
            MetalShape crash;     std::uint32_t crashSeed;
            double rideDecay, ridePitch;
        };

        const KitVoices classicVoices {
            { 160, 48, 0.04, 0.42, 0.25, 1.0 }, { 185, 0.06, 0.15, 1500, 0.55 }, 1.0, 0.12,
            { 0.045, 7000, 0.15, 1.0, 0.5, 0 }, 101, { 0.3, 7000, 0.15, 1.0, 0.45, 0 }, 103,
            { { 90, 0.3, 0.05 }, { 130, 0.27, 0.05 }, { 180, 0.24, 0.05 } },
            { 1.2, 4500, 0.4, 1.0, 0.45, 0.06 }, 107, 1.2, 1.0 };

        const KitVoices electronicVoices {
            { 220, 52, 0.025, 0.22, 0.5, 2.2 }, { 210, 0.05, 0.11, 2500, 0.7 }, 1.15, 0.09,
            { 0.03, 8000, 0.7, 1.2, 0.55, 0 }, 71, { 0.18, 7500, 0.7, 1.2, 0.5, 0 }, 73,
            { { 80, 0.22, 0.1 }, { 120, 0.2, 0.1 }, { 170, 0.18, 0.1 } },
            { 0.9, 4500, 0.6, 1.1, 0.45, 0.08 }, 79, 0.8, 1.1 };

        const KitVoices studioVoices {
            { 110, 55, 0.03, 0.18, 0.9, 1.4 }, { 190, 0.07, 0.17, 1800, 0.62 }, 0.9, 0.14,
            { 0.04, 6500, 0.85, 1.0, 0.5, 0 }, 83, { 0.32, 6000, 0.85, 1.0, 0.45, 0 }, 89,
            { { 85, 0.3, 0.25 }, { 125, 0.26, 0.25 }, { 175, 0.22, 0.25 } },
            { 1.4, 3800, 0.8, 0.95, 0.45, 0.1 }, 97, 1.3, 0.95 };

        // Indexed by lane, so the order has to follow the lane numbers.
        constexpr std::array<float, numLanes> kitPans { 0.0f, 0.0f, 0.05f, 0.0f, 0.3f, 0.3f, -0.35f, -0.05f, 0.25f, 0.4f, -0.35f };
    }

    // The first entry doubles as the fallback name in kitDisplayName and should stay the kit that
    // buildSynthKit falls back to.
    std::vector<std::pair<juce::String, juce::String>> builtInKits()
    {
        return { { "classic", "Classic machine" }, { "electronic", "Electronic" }, { "studio", "Studio" } };
    }

    juce::String kitDisplayName (const juce::String& kitId)
    {
        if (kitId.startsWith ("folder:"))
        {
            // Trailing separators go first, or the name would come out empty. "folder:/Kits/Dry/"
            // becomes "/Kits/Dry" and then "Dry". Without a separator slash is -1, and the whole
            // text is returned.
            const auto path = kitId.substring (7).trimCharactersAtEnd ("/\\");
            const auto slash = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
            return path.substring (slash + 1);
        }

        const auto kits = builtInKits();

        for (const auto& [id, name] : kits)
            if (id == kitId)
                return name;

        return kits.front().second;
    }

    // A linear congruential generator that relies on unsigned wrap-around at 32 bits. Dropping the
    // weaker low 8 bits leaves 24, which a float holds exactly; dividing by 2^23 and subtracting 1
    // gives a range from -1 up to just below 1.
    float nextNoise (std::uint32_t& state) noexcept
    {
        state = state * 1664525u + 1013904223u;
        return (float) ((double) (state >> 8) * (1.0 / 8388608.0)) - 1.0f;
    }

    // Scales the result so that its largest sample equals peak, which means a voice function sets
    // balance and shape but not loudness. At least 16 samples are rendered, however short the
    // voice.
    juce::AudioBuffer<float> renderVoice (double sampleRate, double seconds, float peak, const SampleFunction& sampleAt)
    {
        const auto n = juce::jmax (16, (int) std::lround (sampleRate * seconds));
        juce::AudioBuffer<float> buffer (1, n);
        auto* data = buffer.getWritePointer (0);

        for (int i = 0; i < n; ++i)
            data[i] = sampleAt ((double) i / sampleRate, i);

        const auto m = buffer.getMagnitude (0, 0, n);

        // An all-zero rendering is left alone, as there is nothing to divide by.
        if (m > 0.0f)
            buffer.applyGain (peak / m);

        // The fade takes up to 4 ms, about 176 samples at 44.1 kHz, but no more than a quarter of
        // a short voice.
        fadeOut (buffer, juce::jmin (fadeLength (sampleRate), n / 4));
        return buffer;
    }

    juce::AudioBuffer<float> kick (double sampleRate, const KickShape& shape)
    {
        std::uint32_t noise = 11;
        double phase = 0.0;
        auto clickFilter = makeVoiceFilter (VoiceFilter::Type::bandPass, sampleRate, 3500.0, 0.8);

        return renderVoice (sampleRate, 7.0 * shape.ampDecay, 0.95f, [&] (double t, int)
        {
            const auto f = shape.endHz + (shape.startHz - shape.endHz) * decayEnvelope (t, shape.pitchDecay);
            // The phase is summed step by step because the pitch falls from startHz towards endHz;
            // computing it from t and the current pitch would bend the sweep.
            phase += twoPi * f / sampleRate;
            const auto body = decayEnvelope (t, shape.ampDecay) * std::sin (phase);
            const auto click = decayEnvelope (t, 0.0015) * shape.click * clickFilter.process (nextNoise (noise));
            auto x = body + click;

            // Dividing by tanh (drive) keeps an input of 1 at 1, so drive adds saturation rather
            // than level.
            if (shape.drive > 1.0)
                x = std::tanh (shape.drive * x) / std::tanh (shape.drive);

            return (float) x;
        });
    }

    juce::AudioBuffer<float> snare (double sampleRate, const SnareShape& shape)
    {
        std::uint32_t noise = 23;
        auto highPass = makeVoiceFilter (VoiceFilter::Type::highPass, sampleRate, shape.noiseHighPassHz, 0.707);
        auto lowPass = makeVoiceFilter (VoiceFilter::Type::lowPass, sampleRate, 11000.0, 0.707);

        // The longer of the two decays sets the length, so neither the tone nor the noise is cut
        // off early.
        return renderVoice (sampleRate, 7.0 * juce::jmax (shape.noiseDecay, shape.toneDecay), 0.85f, [&] (double t, int)
        {
            const auto filtered = lowPass.process (highPass.process (nextNoise (noise)));
            const auto tone = (std::sin (twoPi * shape.toneHz * t) + 0.5 * std::sin (twoPi * 1.72 * shape.toneHz * t))
                              * decayEnvelope (t, shape.toneDecay);
            return (float) (1.6 * shape.noiseMix * filtered * decayEnvelope (t, shape.noiseDecay)
                            + (1.0 - shape.noiseMix) * tone);
        });
    }

    juce::AudioBuffer<float> rim (double sampleRate, double pitch)
    {
        std::uint32_t noise = 31;
        auto bandPass = makeVoiceFilter (VoiceFilter::Type::bandPass, sampleRate, 2500.0 * pitch, 2.0);

        // The fixed 0.12 s is ten times the longest decay used here, 0.012 s.
        return renderVoice (sampleRate, 0.12, 0.7f, [&] (double t, int)
        {
            const auto filtered = bandPass.process (nextNoise (noise));
            return (float) (0.6 * std::sin (twoPi * 470.0 * pitch * t) * decayEnvelope (t, 0.012)
                            + std::sin (twoPi * 1700.0 * pitch * t) * decayEnvelope (t, 0.007)
                            + 0.5 * filtered * decayEnvelope (t, 0.01));
        });
    }

    juce::AudioBuffer<float> clap (double sampleRate, double decay)
    {
        std::uint32_t noise = 41;
        auto bandPass = makeVoiceFilter (VoiceFilter::Type::bandPass, sampleRate, 1150.0, 1.4);
        auto highPass = makeVoiceFilter (VoiceFilter::Type::highPass, sampleRate, 600.0, 0.707);

        return renderVoice (sampleRate, 7.0 * decay + 0.03, 0.8f, [&] (double t, int)
        {
            const auto filtered = highPass.process (bandPass.process (nextNoise (noise)));
            double env = 0.0;

            // Three bursts start at 0, 11 and 22 ms. Taking the maximum instead of the sum keeps
            // their peaks at 1; the first has fallen to about 0.06 when the second starts.
            for (int k = 0; k < 3; ++k)
                if (t >= 0.011 * k)
                    env = juce::jmax (env, std::exp (-(t - 0.011 * k) / 0.004));

            // The tail starts at 30 ms, hence the extra 0.03 s in the voice length.
            if (t >= 0.03)
                env = juce::jmax (env, 0.8 * std::exp (-(t - 0.03) / decay));

            return (float) (3.0 * filtered * env);
        });
    }

    juce::AudioBuffer<float> metal (double sampleRate, const MetalShape& shape, std::uint32_t seed)
    {
        static constexpr double frequencies[] { 205.3, 304.4, 369.6, 522.7, 540.0, 800.0 };
        double phases[6] {};
        std::uint32_t noise = seed;
        auto bandPass = makeVoiceFilter (VoiceFilter::Type::bandPass, sampleRate, 1.4 * shape.filterHz, 0.6);
        auto highPass1 = makeVoiceFilter (VoiceFilter::Type::highPass, sampleRate, shape.filterHz, 0.707);
        // A copy made before any sample is processed, so both filters start alike but keep
        // separate memory. In series they cut the lows more steeply than one.
        auto highPass2 = highPass1;

        return renderVoice (sampleRate, 7.0 * shape.decay, (float) shape.level, [&] (double t, int)
        {
            double squares = 0.0;

            for (int o = 0; o < 6; ++o)
            {
                auto& phase = phases[o];
                phase += frequencies[o] * shape.pitchScale / sampleRate;
                // Phases count cycles, and wrapping them to 0..1 lets the comparison with 0.5 form
                // a square wave.
                phase -= std::floor (phase);
                squares += phase < 0.5 ? 1.0 : -1.0;
            }

            const auto mix = shape.noise * nextNoise (noise) + (1.0 - shape.noise) * (squares / 6.0);
            // The weights add up to 1, so both forms start at full level; the second decay shapes
            // the attack or tail separately.
            const auto env = shape.secondDecay > 0.0
                                 ? 0.6 * decayEnvelope (t, shape.decay) + 0.4 * decayEnvelope (t, shape.secondDecay)
                                 : decayEnvelope (t, shape.decay);

            return (float) (highPass2.process (highPass1.process (bandPass.process ((float) mix))) * env);
        });
    }

    juce::AudioBuffer<float> tom (double sampleRate, double hz, double decay, double noiseAmount)
    {
        // The seed follows the pitch, so toms of different pitch get different noise: 90 Hz gives
        // 143.
        std::uint32_t noise = (std::uint32_t) hz + 53u;
        double phase = 0.0;
        auto lowPass = makeVoiceFilter (VoiceFilter::Type::lowPass, sampleRate, 6.0 * hz, 0.707);

        return renderVoice (sampleRate, 7.0 * decay, 0.85f, [&] (double t, int)
        {
            // The pitch starts at 1.5 times hz and settles with a 40 ms decay, so a 90 Hz tom
            // begins near 135 Hz.
            phase += twoPi * hz * (1.0 + 0.5 * decayEnvelope (t, 0.04)) / sampleRate;
            const auto filtered = lowPass.process (nextNoise (noise));
            return (float) (std::sin (phase) * decayEnvelope (t, decay)
                            + decayEnvelope (t, 0.03) * noiseAmount * filtered);
        });
    }

    juce::AudioBuffer<float> ride (double sampleRate, double decay, double pitch)
    {
        auto buffer = metal (sampleRate, { decay, 5000.0, 0.35, 1.6 * pitch, 1.0, 0.0 }, 67);
        const auto n = buffer.getNumSamples();
        auto* data = buffer.getWritePointer (0);

        for (int i = 0; i < n; ++i)
        {
            const auto t = (double) i / sampleRate;
            const auto bell = (float) (0.5 * (std::sin (twoPi * 3200.0 * pitch * t) + 0.6 * std::sin (twoPi * 4870.0 * pitch * t))
                                       * std::exp (-t / (0.5 * decay)));
            // The bell is mixed in after metal has set its level and faded its end, so both steps
            // are repeated below for the sum.
            data[i] = (float) (0.45 * data[i] + 0.3 * bell);
        }

        // The lower bound prevents a division by zero for a silent buffer.
        buffer.applyGain (0.5f / juce::jmax (buffer.getMagnitude (0, 0, n), 0.000001f));
        fadeOut (buffer, juce::jmin (fadeLength (sampleRate), n));
        return buffer;
    }

    std::shared_ptr<KitSamples> buildSynthKit (const juce::String& kitId, double sampleRate)
    {
        auto kit = std::make_shared<KitSamples>();
        kit->name = kitId;
        kit->sampleRate = sampleRate;
        kit->pan = kitPans;

        const KitVoices* voices = &classicVoices;

        if (kitId == "electronic")
            voices = &electronicVoices;
        else if (kitId == "studio")
            voices = &studioVoices;
        else
            kit->name = "classic";

        auto& s = kit->samples;
        s[lanes::kick]      = kick (sampleRate, voices->kick);
        s[lanes::snare]     = snare (sampleRate, voices->snare);
        s[lanes::rim]       = rim (sampleRate, voices->rimPitch);
        s[lanes::clap]      = clap (sampleRate, voices->clapDecay);
        s[lanes::closedHat] = metal (sampleRate, voices->closedHat, voices->closedHatSeed);
        s[lanes::openHat]   = metal (sampleRate, voices->openHat, voices->openHatSeed);
        s[lanes::lowTom]    = tom (sampleRate, voices->toms[0][0], voices->toms[0][1], voices->toms[0][2]);
        s[lanes::midTom]    = tom (sampleRate, voices->toms[1][0], voices->toms[1][1], voices->toms[1][2]);
        s[lanes::highTom]   = tom (sampleRate, voices->toms[2][0], voices->toms[2][1], voices->toms[2][2]);
        s[lanes::crash]     = metal (sampleRate, voices->crash, voices->crashSeed);
        s[lanes::ride]      = ride (sampleRate, voices->rideDecay, voices->ridePitch);
        return kit;
    }
}
