/*
 * Runs each sample round a feedback loop: read the delay line at a moving position, cut the lows,
 * darken, saturate, then push the input plus the scaled echo back into the line. prepare() has to
 * come first, since it sizes the lines and sets the smoothing and the low cut for the sample rate.
 * Filter states, the gliding delay and the LFO phases carry over between blocks, while reset()
 * clears only the lines and the filters.
 */
#include "effects/TapeEchoProcessor.h"

#include "effects/ChannelPointers.h"
#include "effects/Dsp.h"

#include <cmath>

namespace qm::effects
{

enum TapeEchoProcessor::Param : int { sync, time, feedback, wow, flutter, saturation, tone, mix };

namespace
{
    constexpr double wowHz = 0.55, flutterHz = 6.3;
}

void TapeEchoProcessor::prepare (double newSampleRate, int, int)
{
    sampleRate = newSampleRate;

    // The 4.4 s limit in process(), plus up to 8 ms of wow and 0.5 ms of flutter at 100 %, stays
    // inside 4.6 s.
    for (auto& line : lines)
        line.setMaximumDelay (wholeSamples (4.6, sampleRate));

    // The share of the remaining distance covered per sample: at 48000 Hz it is 1 - exp (-1 /
    // 5760), about 0.00017.
    smoothing = static_cast<float> (1.0 - std::exp (-1.0 / (0.12 * sampleRate)));
    delaySamples = -1.0f;
    lastTone = -1.0f;
    lowCut.setHighPass (sampleRate, limitFixedFrequency (90.0, sampleRate));
    reset();
}

void TapeEchoProcessor::reset()
{
    for (auto& line : lines)
        line.clear();

    toneState[0] = toneState[1] = 0.0f;
    lowCut.reset();
}

void TapeEchoProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                 const float* params, const ProcessContext& context)
{
    if (! (params[Param::tone] == lastTone))
    {
        lastTone = params[Param::tone];
        toneCoeff = static_cast<float> (lowPassCoeff (std::min (0.49 * sampleRate, static_cast<double> (lastTone)), sampleRate));
    }

    const double seconds = syncSeconds (params[Param::sync], params[Param::time] * 0.001, context.bpm);
    const auto target = static_cast<float> (juce::jlimit (2.0, 4.4 * sampleRate, sampleRate * seconds));

    if (delaySamples < 0.0f)
        delaySamples = target;

    // At 100 % the feedback gain is still 0.95, so it takes at least 5 % off each pass round the
    // loop.
    const float fb = juce::jlimit (0.0f, 0.95f, params[Param::feedback] * 0.01f);
    const float drive = params[Param::saturation] * 0.04f + 1.0f;
    const float wet = params[Param::mix] * 0.01f;
    const auto wowDepth = static_cast<float> (params[Param::wow] * 0.01 * 0.004 * sampleRate);
    const auto flutterDepth = static_cast<float> (params[Param::flutter] * 0.01 * 0.0005 * sampleRate);
    constexpr float twoPi = juce::MathConstants<float>::twoPi;

    const float wowStep = phaseStep (wowHz, sampleRate);
    const float flutterStep = phaseStep (flutterHz, sampleRate);

    const ChannelPointers data (buffer, startSample);

    // The filter states live in locals for the block: the samples written through the channel
    // pointers could otherwise alias them, and every sample would store and reload them.
    const float b0 = lowCut.b0, b1 = lowCut.b1, b2 = lowCut.b2, a1 = lowCut.a1, a2 = lowCut.a2;
    float z1[2] { lowCut.state[0].z1, lowCut.state[1].z1 };
    float z2[2] { lowCut.state[0].z2, lowCut.state[1].z2 };
    float toned[2] { toneState[0], toneState[1] };
    const float coeff = toneCoeff;
    float delay = delaySamples;
    float wowAt = wowPhase, flutterAt = flutterPhase;

    for (int i = 0; i < numSamples; ++i)
    {
        // A new time moves the read head gradually, which bends the pitch of the echoes instead of
        // jumping to another place in the line.
        delay += (target - delay) * smoothing;
        const float wowSin = std::sin (twoPi * advancePhaseBy (wowAt, wowStep));
        const float flutterSin = std::sin (twoPi * advancePhaseBy (flutterAt, flutterStep));
        // Adding 1 to the sine means wow only lengthens the delay: at 48000 Hz and 100 % it adds 0
        // to 384 samples.
        const float wowed = delay + wowDepth * (wowSin + 1.0f);

        for (int ch = 0; ch < data.count; ++ch)
        {
            const float x = data.channel[ch][i];
            // The second channel flutters the opposite way, so the two sides drift against each
            // other.
            const float f = ch == 0 ? flutterSin : -flutterSin;
            const float d = std::max (wowed + f * flutterDepth, 2.0f);

            // The low cut, as Biquad::tick() runs it.
            const float in = lines[ch].read (d - 1.0f);
            float y = b0 * in + z1[ch];
            z1[ch] = b1 * in - a1 * y + z2[ch];
            z2[ch] = b2 * in - a2 * y;

            toned[ch] = y + (toned[ch] - y) * coeff;
            y = toned[ch];

            // Dividing by the drive undoes its boost for quiet echoes, so more saturation squashes
            // the peaks without raising the loop gain.
            const float echo = fastTanh (y * drive) / drive;
            lines[ch].push (echo * fb + x);
            data.channel[ch][i] = (1.0f - wet) * x + wet * echo;
        }
    }

    // With a one-channel block the second side gets back the values it was loaded with.
    for (int ch = 0; ch < 2; ++ch)
    {
        lowCut.state[ch] = { z1[ch], z2[ch] };
        toneState[ch] = toned[ch];
    }

    delaySamples = delay;
    wowPhase = wowAt;
    flutterPhase = flutterAt;
}

} // namespace qm::effects
