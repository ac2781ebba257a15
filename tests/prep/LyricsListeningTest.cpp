#include <gtest/gtest.h>

#include "prep/LyricsListening.h"
#include "tests/support/TestSupport.h"

namespace lyrics = qm::lyrics;

TEST (LyricsListening, ThisBuildSaysItCannotListen)
{
    ASSERT_FALSE (lyrics::listeningAvailable());

    qm::test::TempFolder temp;
    const auto model = temp.getChildFile ("model.bin");
    model.replaceWithText ("not really a model");

    juce::AudioBuffer<float> vocal (1, 44100);
    vocal.clear();
    juce::String detected = "unchanged", error;
    int progressCalls = 0;

    const auto lines = lyrics::transcribe (vocal, 44100.0, model, "en",
                                           [&] (float) { ++progressCalls; return true; }, detected, error);
    EXPECT_FALSE (lines.has_value());
    EXPECT_EQ (error, "This build doesn't include lyrics by listening.");
    EXPECT_EQ (detected, "unchanged");
    EXPECT_EQ (progressCalls, 0);
}

TEST (LyricsListening, ModelLivesInThePrivateDataFolder)
{
    const auto model = lyrics::listeningModelFile();
    EXPECT_EQ (model.getFileName(), "ggml-large-v3-turbo.bin");
    EXPECT_EQ (model.getParentDirectory().getFileName(), "Models");
    EXPECT_EQ (model.getParentDirectory().getParentDirectory().getFileName(), "Quillmere");
    EXPECT_TRUE (model.isAChildOf (qm::test::testHome())) << model.getFullPathName();
}

TEST (LyricsListening, ResamplesChannelZeroTo16kHz)
{
    EXPECT_EQ (lyrics::resampleForRecognition (juce::AudioBuffer<float> (1, 480000), 48000.0).size(), 160000u);
    EXPECT_EQ (lyrics::resampleForRecognition (juce::AudioBuffer<float> (1, 44101), 44100.0).size(), 16000u);
    EXPECT_EQ (lyrics::resampleForRecognition (juce::AudioBuffer<float> (1, 2), 44100.0).size(), 0u);

    // A 440 Hz tone stays a 440 Hz tone: count its rising zero crossings over two seconds.
    juce::AudioBuffer<float> tone (2, 88200);
    tone.clear();
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.5f * std::sin (juce::MathConstants<float>::twoPi * 440.0f * (float) i / 44100.0f));

    const auto samples = lyrics::resampleForRecognition (tone, 44100.0);
    ASSERT_EQ (samples.size(), 32000u);
    int rising = 0;

    for (size_t i = 1; i < samples.size(); ++i)
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
            ++rising;

    EXPECT_NEAR (rising, 880, 2);
    EXPECT_NEAR (*std::max_element (samples.begin(), samples.end()), 0.5f, 0.01f);
}

TEST (LyricsListening, SegmentsBecomeLines)
{
    const std::pair<const char*, bool> cases[] {
        { "[Music]", false },
        { " (upbeat music) ", false },
        { "♪", false },
        { " ♪ ♫ . ♪ ", false },
        { "", false },
        { "   ", false },
        { "  Hello there  ", true },
        { "♪ la la ♪", true },
        { "Music [bridge]", true },
    };

    for (const auto& [text, kept] : cases)
        EXPECT_EQ (lyrics::lineFromSegment (juce::String::fromUTF8 (text), 0).has_value(), kept) << text;

    const auto line = lyrics::lineFromSegment ("  Hello there  ", 1234);
    ASSERT_TRUE (line.has_value());
    EXPECT_DOUBLE_EQ (line->time, 12.34);
    EXPECT_EQ (line->text, "Hello there");
}

TEST (LyricsListening, RecognitionSettings)
{
    const std::pair<int, int> threadsForCores[] { { 0, 1 }, { 1, 1 }, { 2, 1 }, { 3, 1 }, { 8, 4 }, { 9, 4 } };

    for (const auto& [cores, threads] : threadsForCores)
        EXPECT_EQ (lyrics::recognitionSettings ("en", cores).threads, threads) << cores;

    const auto english = lyrics::recognitionSettings ("en", 8);
    EXPECT_EQ (english.language, "en");
    EXPECT_EQ (english.beamSize, 5);
    EXPECT_FALSE (english.translate);
    EXPECT_TRUE (english.noContext);
    EXPECT_FALSE (english.printSpecial || english.printProgress || english.printRealtime || english.printTimestamps);
    EXPECT_TRUE (english.suppressBlank);
    EXPECT_FLOAT_EQ (english.noSpeechThreshold, 0.6f);

    EXPECT_EQ (lyrics::recognitionSettings ({}, 8).language, "auto");
}

TEST (LyricsListening, RecognisedLinesAreSnappedAndCleaned)
{
    juce::AudioBuffer<float> vocal (1, 44100 * 10);
    vocal.clear();
    juce::Random random (1);
    for (int i = 44100 * 2; i < 44100 * 4; ++i)
        vocal.setSample (0, i, random.nextFloat() - 0.5f);

    const auto lines = lyrics::finishTranscript ({ { 0.5, "Thank you." }, { 1.0, "Sung" }, { 7.0, "Nothing here" } },
                                                 vocal, 44100.0);
    ASSERT_EQ (lines.size(), 1u);
    EXPECT_DOUBLE_EQ (lines[0].time, 2.0);
    EXPECT_EQ (lines[0].text, "Sung");
}
