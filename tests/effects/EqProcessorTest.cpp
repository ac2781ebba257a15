/*
 * Tests the equaliser's processor directly, without the plugin or the engine around it. Noise
 * shows where the output must equal a reference bit for bit, and gains measured at single
 * frequencies show the shape of each band and cut. The last test switches parameters between
 * blocks to check that the filters keep their memory.
 */
#include <gtest/gtest.h>

#include "tests/effects/ProcessorTestKit.h"

using namespace qm;
using namespace qm::test;

TEST (Eq, DefaultsLeaveTheSignalBitExact)
{
    for (const double rate : fx::sampleRates)
    {
        auto buffer = fx::noise (2, 5000, 0.9f);
        const auto input = buffer;
        auto eq = fx::make ("eq");
        // Gains within 0.01 dB and cuts at the ends of their ranges count as flat.
        fx::render (*eq, buffer, fx::params ("eq", { { "b2gain", 0.009f }, { "lowcut", 20.5f }, { "highcut", 19900 } }), rate);
        // The delay of 0 also checks that the equaliser adds no latency. A band that really ran at
        // 0.009 dB would scale its centre by about 1.001, which a bit-exact comparison catches.
        EXPECT_TRUE (fx::equalsDelayed (buffer, input, 0, 0)) << rate;
        EXPECT_TRUE (fx::equalsDelayed (buffer, input, 1, 0)) << rate;
    }
}

TEST (Eq, BandsAndCutsShapeTheResponseAtTheProbeFrequencies)
{
    // The cuts have the response of a fourth-order Butterworth filter: half power at the corner,
    // which is -3.01 dB, and an octave into the stop band 10 log10(1 + 2^8), about 24.1 dB down.
    // Each expected gain serves all the sample rates, so its tolerance must cover the differences
    // between them.
    const struct { const char* what; std::initializer_list<std::pair<const char*, float>> settings; double frequency, gainDb, tolerance; } cases[] = {
        { "peak at its centre", { { "b2freq", 1000 }, { "b2gain", 9 } }, 1000, 9.0, 0.05 },
        { "cut at its centre", { { "b3freq", 2500 }, { "b3gain", -12 }, { "b3q", 4 } }, 2500, -12.0, 0.05 },
        { "narrow peak an octave away", { { "b2freq", 1000 }, { "b2gain", 9 }, { "b2q", 8 } }, 2000, 0.0, 0.3 },
        { "low shelf below", { { "b1freq", 100 }, { "b1gain", 12 } }, 20, 12.0, 0.5 },
        { "low shelf above", { { "b1freq", 100 }, { "b1gain", 12 } }, 3000, 0.0, 0.2 },
        { "high shelf above", { { "b4freq", 4000 }, { "b4gain", -8 } }, 18000, -8.0, 0.5 },
        { "high shelf below", { { "b4freq", 4000 }, { "b4gain", -8 } }, 300, 0.0, 0.1 },
        { "low cut corner", { { "lowcut", 200 } }, 200, -3.01, 0.1 },
        { "low cut an octave below: 24 dB per octave", { { "lowcut", 200 } }, 100, -24.1, 0.3 },
        { "low cut passband", { { "lowcut", 200 } }, 4000, 0.0, 0.05 },
        { "high cut corner", { { "highcut", 3000 } }, 3000, -3.01, 0.1 },
        { "high cut an octave above", { { "highcut", 3000 } }, 6000, -25.0, 1.0 },
        { "high cut passband", { { "highcut", 3000 } }, 200, 0.0, 0.05 },
    };

    for (const auto& c : cases)
        for (const double rate : fx::sampleRates)
            EXPECT_NEAR (fx::gainDbAt ("eq", fx::params ("eq", c.settings), c.frequency, rate), c.gainDb, c.tolerance)
                << c.what << " at " << rate;
}

TEST (Eq, ParameterChangesKeepTheFilterState)
{
    // Every change recomputes all filters. Nudging a band that stays flat leaves the coefficients of
    // the running filters as they were, so any cleared state would show as a difference.
    const auto steady = fx::params ("eq", { { "lowcut", 90 }, { "b2gain", 5 }, { "highcut", 8000 } });
    // 0.005 dB is inside the 0.01 dB that counts as flat, so the fourth band stays out of the
    // signal while its parameter still differs from the steady set.
    const auto nudged = fx::params ("eq", { { "lowcut", 90 }, { "b2gain", 5 }, { "highcut", 8000 }, { "b4gain", 0.005f } });

    auto reference = fx::noise (2, 4096, 0.5f);
    auto changing = reference;
    auto a = fx::make ("eq"), b = fx::make ("eq");
    a->prepare (48000.0, 256, 2);
    b->prepare (48000.0, 256, 2);

    for (int start = 0; start < 4096; start += 256)
    {
        a->process (reference, start, 256, steady.data(), { 48000.0, 120.0 });
        // Even blocks use the steady set and odd ones the nudged set, so the parameters change at
        // all 15 boundaries between the 16 blocks.
        b->process (changing, start, 256, (start / 256) % 2 == 0 ? steady.data() : nudged.data(), { 48000.0, 120.0 });
    }

    EXPECT_TRUE (fx::equalsDelayed (changing, reference, 0, 0));
    EXPECT_TRUE (fx::equalsDelayed (changing, reference, 1, 0));
}
