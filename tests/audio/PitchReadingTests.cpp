/*
 * Feeds generated sine tones to detectPitch and checks the note, octave, cents and frequency it
 * reports, then the inputs for which it must give no reading. The refused inputs sit close to
 * accepted ones, so the two tests together fence in the limits for loudness, range and length.
 */
#include <gtest/gtest.h>

#include "audio/PitchReading.h"

#include <cmath>
#include <vector>

namespace
{
    std::vector<float> sine (double frequency, int count, double rate = 48000.0, float amplitude = 0.5f)
    {
        std::vector<float> x ((size_t) count);

        for (int i = 0; i < count; ++i)
            x[(size_t) i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate);

        return x;
    }
}

TEST (DetectPitch, NamesNotesOfGeneratedTones)
{
    struct Case { double frequency; double rate; const char* note; int octave; float cents; };

    // Cents are 1200 * log2 (f / note). For 452 Hz against A4 at 440 Hz that is 46.58, just under
    // the 50 where A# would be nearer. 61 Hz lies below B1 at about 61.74 Hz, so its cents are
    // negative.
    const Case cases[] {
        { 440.0,    48000.0, "A",  4,   0.0f },
        { 261.63,   48000.0, "C",  4,   0.0f },
        { 466.16,   44100.0, "A#", 4,   0.0f },
        { 452.0,    48000.0, "A",  4,  46.58f },   // near the quarter tone: still A
        { 82.41,    48000.0, "E",  2,   0.0f },
        { 1400.0,   48000.0, "F",  6,   3.82f },
        { 61.0,     48000.0, "B",  1, -20.75f },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.frequency);
        const auto x = sine (c.frequency, 4096, c.rate);
        const auto reading = qm::detectPitch (x.data(), (int) x.size(), c.rate);

        ASSERT_TRUE (reading.valid);
        EXPECT_EQ (reading.noteName, c.note);
        EXPECT_EQ (reading.octave, c.octave);
        EXPECT_NEAR (reading.cents, c.cents, 1.5f);
        EXPECT_NEAR (reading.frequencyHz, c.frequency, c.frequency * 0.001);
    }
}

TEST (DetectPitch, GivesNoReadingOutsideWhatItCanHear)
{
    struct Case { const char* what; std::vector<float> x; double rate; };

    // The RMS of a sine is its amplitude divided by the square root of 2, so multiplying by that
    // root sets the RMS directly. The two tones put the loudness limit between 0.0099 and 0.0101.
    auto quiet = sine (440.0, 4096, 48000.0, 0.0099f * std::sqrt (2.0f));   // RMS 0.0099
    auto loudEnough = sine (440.0, 4096, 48000.0, 0.0101f * std::sqrt (2.0f));

    // 90 Hz has a period of about 533 samples, so 1000 samples hold fewer than two periods. The
    // 120 Hz tone checked at the end has a period of 400, fits 2.5 times and is accepted.
    const Case cases[] {
        { "255 samples",             sine (440.0, 255),   48000.0 },
        { "RMS 0.0099",              quiet,               48000.0 },
        { "2000 Hz, above range",    sine (2000.0, 4096), 48000.0 },
        { "3000 Hz, above range",    sine (3000.0, 4096), 48000.0 },
        { "50 Hz, below range",      sine (50.0, 4096),   48000.0 },
        { "58 Hz, below range",      sine (58.0, 4096),   48000.0 },
        { "90 Hz in 1000 samples",   sine (90.0, 1000),   48000.0 },
        { "no rate",                 sine (440.0, 4096),  0.0 },
        { "silence",                 std::vector<float> (4096, 0.0f), 48000.0 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto reading = qm::detectPitch (c.x.data(), (int) c.x.size(), c.rate);
        EXPECT_FALSE (reading.valid);
        EXPECT_EQ (reading.frequencyHz, 0.0f);
        EXPECT_TRUE (reading.noteName.isEmpty());
    }

    EXPECT_FALSE (qm::detectPitch (nullptr, 4096, 48000.0).valid);
    EXPECT_TRUE (qm::detectPitch (loudEnough.data(), 4096, 48000.0).valid);
    // The temporary vector lives until the end of the full expression, so its data stays valid
    // during the call.
    EXPECT_TRUE (qm::detectPitch (sine (120.0, 1000).data(), 1000, 48000.0).valid);
}
