/*
 * Works out the coefficients of one filter section for a drum voice from its type, frequency and
 * Q.
 */
#include "drums/VoiceFilter.h"

#include <cmath>

namespace qm::drums
{
    VoiceFilter makeVoiceFilter (VoiceFilter::Type type, double sampleRate, double frequency, double q)
    {
        auto f = frequency;

        // The upper limit keeps w at or below 0.9 pi: at 48000 Hz, a request for 30000 Hz becomes
        // 21600 Hz.
        if (f < 10.0)
            f = 10.0;
        else if (f > 0.45 * sampleRate)
            f = 0.45 * sampleRate;

        const auto w = 2.0 * 3.14159265358979323846 * f / sampleRate;
        const auto cosW = std::cos (w);
        // q is a divisor here, so it must not be zero.
        const auto alpha = std::sin (w) / (2.0 * q);
        const auto a0 = 1.0 + alpha;

        double b0 = 0.0, b1 = 0.0, b2 = 0.0;

        switch (type)
        {
            case VoiceFilter::Type::lowPass:  b0 = b2 = (1.0 - cosW) / 2.0; b1 = 1.0 - cosW;     break;
            case VoiceFilter::Type::highPass: b0 = b2 = (1.0 + cosW) / 2.0; b1 = -(1.0 + cosW);  break;
            case VoiceFilter::Type::bandPass: b0 = alpha; b1 = 0.0; b2 = -alpha;                 break;
        }

        VoiceFilter filter;
        // Dividing by a0 scales the leading feedback coefficient to 1, which is why process() has
        // no term for it.
        filter.b0 = (float) (b0 / a0);
        filter.b1 = (float) (b1 / a0);
        filter.b2 = (float) (b2 / a0);
        filter.a1 = (float) (-2.0 * cosW / a0);
        filter.a2 = (float) ((1.0 - alpha) / a0);
        return filter;
    }
}
