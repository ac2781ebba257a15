/*
 * Runs the Whisper recogniser on synthetic singing with a model file the test support writes, then
 * checks the steps around it: resampling, turning segments into lines, settings and the final
 * clean-up. Tests that listen first write the model into their own temporary folder. The
 * transcribe helper records every progress call and fills the outputs with marker words, so a test
 * can tell whether a run wrote to them. The later tests call the single steps directly and need no
 * model.
 */
#include <gtest/gtest.h>

#include "prep/LyricsListening.h"
#include "tests/support/StandInModel.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WhisperModelFile.h"

#include <mutex>
#include <set>

#if QM_TEST_GGML
 #include <ggml-backend.h>
#endif

namespace lyrics = qm::lyrics;

namespace
{
    /** Seconds of "singing": tone bursts with short pauses, the same on every run. */
    juce::AudioBuffer<float> singing (double sampleRate, double seconds)
    {
        juce::AudioBuffer<float> vocal (1, (int) (sampleRate * seconds));
        for (int i = 0; i < vocal.getNumSamples(); ++i)
        {
            const auto t = (double) i / sampleRate;
            // The pitch changes every half second through 220, 275, 330 and 385 Hz and then starts
            // over.
            const auto pitch = 220.0 * (1.0 + std::fmod (std::floor (t * 2.0), 4.0) / 4.0);
            // Each half second holds 0.4 s of tone and 0.1 s of silence.
            const auto voiced = std::fmod (t, 0.5) < 0.4;
            vocal.setSample (0, i, voiced ? 0.4f * (float) std::sin (juce::MathConstants<double>::twoPi * pitch * t) : 0.0f);
        }
        return vocal;
    }

    // The outcome of one transcription. The two strings start with marker words rather than empty,
    // so a value left untouched differs from one that was cleared.
    struct Run
    {
        std::optional<std::vector<qm::LyricLine>> lines;
        std::vector<float> progress;
        juce::String detected = "unchanged", error = "earlier";
    };

    /** A transcription whose progress function records every fraction and answers go on until
        stopAtCall calls have been made (0: never stops). */
    Run transcribe (const juce::File& model, double sampleRate, const juce::String& language, int stopAtCall = 0)
    {
        Run run;
        // The progress function doesn't rely on being called from the test's own thread, so the
        // list is guarded.
        std::mutex lock;
        run.lines = lyrics::transcribe (singing (sampleRate, 3.0), sampleRate, model, language, [&] (float fraction)
        {
            const std::scoped_lock sl (lock);
            run.progress.push_back (fraction);
            // The fraction is added before the count is compared, so a stopAtCall of 1 refuses the
            // very first call and 2 lets one through.
            return stopAtCall == 0 || (int) run.progress.size() < stopAtCall;
        }, run.detected, run.error);
        return run;
    }
}

TEST (LyricsListening, TranscribesWithTheRecogniser)
{
    ASSERT_TRUE (lyrics::listeningAvailable()) << "built without whisper.cpp: run scripts/fetch-whisper";
    qm::test::TempFolder temp;
    const auto model = temp.getChildFile ("ggml-tiny.bin");
    ASSERT_TRUE (qm::test::writeWhisperModel (model));
    EXPECT_TRUE (lyrics::modelLoads (model));

    // Neither rate is the recogniser's 16 kHz, so both runs resample. The empty language asks for
    // detection.
    for (const auto& [rate, language] : { std::pair (44100.0, juce::String ("en")), std::pair (48000.0, juce::String()) })
    {
        SCOPED_TRACE (rate);
        const auto run = transcribe (model, rate, language);
        ASSERT_TRUE (run.lines.has_value()) << run.error;
        // A run that succeeds leaves the caller's error text alone.
        EXPECT_EQ (run.error, "earlier");
        // A given language must come back unchanged. With detection this compares the value with
        // itself and proves nothing; the next line covers that case by asking for a new, non-empty
        // value.
        EXPECT_EQ (run.detected, language.isEmpty() ? run.detected : language);
        EXPECT_TRUE (run.detected.isNotEmpty() && run.detected != "unchanged") << run.detected;

        ASSERT_FALSE (run.progress.empty());
        EXPECT_EQ (run.progress.front(), 0.0f);
        EXPECT_EQ (run.progress.back(), 1.0f);
        // Equal neighbours pass, so a fraction may be reported twice but never go back.
        EXPECT_TRUE (std::is_sorted (run.progress.begin(), run.progress.end()));

        // Starting from 0 also rules out a negative first time; the upper limit is the 3 s of
        // singing.
        double previous = 0.0;
        for (const auto& line : *run.lines)
        {
            EXPECT_GE (line.time, previous) << line.text;
            EXPECT_LE (line.time, 3.0) << line.text;
            previous = line.time;
        }
    }
}

// The recogniser reports its time only as log lines: each stage must come through, and together
// they fit inside the call.
TEST (LyricsListening, TheRecognisersOwnClockSaysWhereTheTimeWent)
{
    qm::test::TempFolder temp;
    const auto model = temp.getChildFile ("ggml-tiny.bin");
    ASSERT_TRUE (qm::test::writeWhisperModel (model));

    juce::String detected, error;
    // Starting at -1 makes a stage whose time is never filled in fail the checks below.
    lyrics::RecognitionTimes times { -1.0, -1.0, -1.0 };
    const auto started = juce::Time::getMillisecondCounterHiRes();
    // Two cores give one thread, as the settings test shows.
    const auto lines = lyrics::transcribeWith (singing (44100.0, 3.0), 44100.0, model, lyrics::recognitionSettings ("en", 2),
                                               [] (float) { return true; }, detected, error, &times);
    // This wall-clock time spans the whole call, resampling included, so it may exceed the sum of
    // the stages but not fall below it.
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    ASSERT_TRUE (lines.has_value()) << error;

    EXPECT_GT (times.load, 0.0);
    EXPECT_GT (times.encoder, 0.0);
    EXPECT_GT (times.decoder, 0.0);
    EXPECT_LE (times.load + times.encoder + times.decoder, seconds);
}

#if QM_TEST_GGML
// ggml's CPU code comes as one module per processor level; the baseline one runs the real model
// several times slower than the song, so the loaded one must be the best this processor runs.
TEST (LyricsListening, TheRecogniserRunsTheBestCpuCodeThisProcessorHas)
{
    qm::test::TempFolder temp;
    const auto model = temp.getChildFile ("ggml-tiny.bin");
    ASSERT_TRUE (qm::test::writeWhisperModel (model));
    // The model is loaded before the processor's backend is looked up, so that the test looks at
    // the code the recogniser runs with.
    ASSERT_TRUE (lyrics::modelLoads (model));

    auto* const cpu = ggml_backend_dev_by_type (GGML_BACKEND_DEVICE_TYPE_CPU);
    ASSERT_NE (cpu, nullptr);
    auto* const reg = ggml_backend_dev_backend_reg (cpu);
    // The function is fetched by name from the backend's registry entry, because a module loaded
    // at run time can't be linked against directly. It comes back as an untyped pointer, hence the
    // cast.
    const auto features = (ggml_backend_get_features_t) ggml_backend_reg_get_proc_address (reg, "ggml_backend_get_features");
    ASSERT_NE (features, nullptr);

    std::set<std::string> built;
    // The list has no count; an entry with a null name ends it.
    for (auto* f = features (reg); f->name != nullptr; ++f)
        built.insert (f->name);

    const std::pair<const char*, bool> levels[] { { "AVX", __builtin_cpu_supports ("avx") },
                                                  { "F16C", __builtin_cpu_supports ("f16c") },
                                                  { "FMA", __builtin_cpu_supports ("fma") },
                                                  { "AVX2", __builtin_cpu_supports ("avx2") } };
    // Checked in both directions: a level the processor has but the module lacks means slow code,
    // and one the processor lacks would stop the program on an illegal instruction.
    for (const auto& [name, processorHasIt] : levels)
        EXPECT_EQ (built.count (name) == 1, processorHasIt) << name;
}
#endif

TEST (LyricsListening, AStopEndsTheRunAtOnceWithNoLinesAndTheErrorAsItWas)
{
    qm::test::TempFolder temp;
    const auto model = temp.getChildFile ("ggml-tiny.bin");
    ASSERT_TRUE (qm::test::writeWhisperModel (model));

    // Before the recogniser starts, and at its own first report: no call comes after the stop.
    for (int stopAtCall : { 1, 2 })
    {
        const auto run = transcribe (model, 44100.0, "en", stopAtCall);
        EXPECT_FALSE (run.lines.has_value()) << stopAtCall;
        EXPECT_EQ (run.error, "earlier");
        EXPECT_EQ (run.detected, "unchanged");
        // The refused call must be the last one, so the number of calls equals the one that said
        // stop.
        EXPECT_EQ ((int) run.progress.size(), stopAtCall);
    }

    // A stopped run must leave nothing behind that keeps the same model from being used again.
    const auto after = transcribe (model, 44100.0, "en");
    EXPECT_TRUE (after.lines.has_value()) << after.error;
}

TEST (LyricsListening, AModelThatIsMissingOrNotWholeGivesAMessage)
{
    qm::test::TempFolder temp;
    const auto tiny = temp.getChildFile ("ggml-tiny.bin");
    ASSERT_TRUE (qm::test::writeWhisperModel (tiny));
    const auto whole = qm::test::bytesOf (tiny);

    // Writes the first size bytes of data to a file in the temporary folder and returns it, so the
    // table below can cut the good model at chosen places.
    const auto writeBytes = [&temp] (const juce::String& name, const void* data, size_t size)
    {
        const auto file = temp.getChildFile (name);
        file.replaceWithData (data, size);
        return file;
    };

    ASSERT_TRUE (temp.getChildFile ("empty.bin").create());
    const auto wav = temp.getChildFile ("vocal.wav");
    ASSERT_TRUE (qm::test::writeWav (wav, singing (16000.0, 1.0), 16000.0));
    const auto onnx = temp.getChildFile ("model.onnx");
    ASSERT_TRUE (qm::test::writeStandInModel (onnx));

    const juce::String notInstalled = "The lyrics-by-listening model isn't installed. Install it in Setup.";
    const juce::String notLoaded = "The lyrics-by-listening model couldn't be loaded.";
    // Only a file that doesn't exist counts as not installed; one that is there but unusable has
    // its own message. The 2000000-byte case reads that many bytes from the whole model, which
    // must therefore be larger.
    const struct { juce::File file; juce::String error; } cases[] {
        { temp.getChildFile ("missing.bin"), notInstalled },
        { temp.getChildFile ("empty.bin"), notLoaded },
        { writeBytes ("half.bin", whole.getData(), whole.getSize() / 2), notLoaded },
        { writeBytes ("headers.bin", whole.getData(), 2000000), notLoaded },            // mel filters and words, no weights
        { writeBytes ("short.bin", whole.getData(), whole.getSize() - 2), notLoaded },  // the last weight cut
        { wav, notLoaded },
        { onnx, notLoaded },
    };

    for (const auto& c : cases)
    {
        const auto run = transcribe (c.file, 44100.0, "en");
        EXPECT_FALSE (run.lines.has_value()) << c.file.getFileName();
        EXPECT_EQ (run.error, c.error) << c.file.getFileName();
        // Even the first report of 0 is missing, so the model is checked before any progress is
        // given.
        EXPECT_TRUE (run.progress.empty()) << c.file.getFileName();
        EXPECT_FALSE (lyrics::modelLoads (c.file)) << c.file.getFileName();
    }

    // One the loader takes but the recogniser can't work with: the library throws on it.
    const auto odd = temp.getChildFile ("no-space.bin");
    ASSERT_TRUE (qm::test::writeWhisperModel (odd, { .spaceToken = false }));
    // The failure has to end in a message and no lines, with the exception kept inside the call.
    const auto run = transcribe (odd, 44100.0, "en");
    EXPECT_FALSE (run.lines.has_value());
    EXPECT_EQ (run.error, "Whisper couldn't listen to this song.");
}

TEST (LyricsListening, ModelLivesInThePrivateDataFolder)
{
    // Only the path is looked at; the model itself needn't exist.
    const auto model = lyrics::listeningModelFile();
    EXPECT_EQ (model.getFileName(), "ggml-large-v3-turbo.bin");
    EXPECT_EQ (model.getParentDirectory().getFileName(), "Models");
    EXPECT_EQ (model.getParentDirectory().getParentDirectory().getFileName(), "Quillmere");
    EXPECT_TRUE (model.isAChildOf (qm::test::testHome())) << model.getFullPathName();
}

TEST (LyricsListening, ResamplesChannelZeroTo16kHz)
{
    // The length is scaled by 16000 / rate and rounded down: 44101 samples at 44.1 kHz give
    // 16000.36, so 16000, and 2 samples give 0.73, so none. The buffers are never filled, since
    // only sizes are compared.
    EXPECT_EQ (lyrics::resampleForRecognition (juce::AudioBuffer<float> (1, 480000), 48000.0).size(), 160000u);
    EXPECT_EQ (lyrics::resampleForRecognition (juce::AudioBuffer<float> (1, 44101), 44100.0).size(), 16000u);
    EXPECT_EQ (lyrics::resampleForRecognition (juce::AudioBuffer<float> (1, 2), 44100.0).size(), 0u);

    // A 440 Hz tone stays a 440 Hz tone: count its rising zero crossings over two seconds.
    juce::AudioBuffer<float> tone (2, 88200);
    // A new buffer's contents are undefined. Channel 1 stays silent on purpose: mixing both
    // channels would halve the peak checked at the end to 0.25.
    tone.clear();
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.5f * std::sin (juce::MathConstants<float>::twoPi * 440.0f * (float) i / 44100.0f));

    const auto samples = lyrics::resampleForRecognition (tone, 44100.0);
    ASSERT_EQ (samples.size(), 32000u);
    int rising = 0;

    for (size_t i = 1; i < samples.size(); ++i)
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
            ++rising;

    // 440 cycles a second for two seconds make 880 crossings; the margin of 2 allows for the ends
    // of the signal.
    EXPECT_NEAR (rising, 880, 2);
    EXPECT_NEAR (*std::max_element (samples.begin(), samples.end()), 0.5f, 0.01f);
}

TEST (LyricsListening, SegmentsBecomeLines)
{
    // A segment is dropped when it is blank, wholly in brackets, or made only of notes and dots.
    // Words beside notes or beside a bracketed part keep it, as in "Music [bridge]".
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
    // Segment times count hundredths of a second, so 1234 is 12.34 s.
    EXPECT_DOUBLE_EQ (line->time, 12.34);
    EXPECT_EQ (line->text, "Hello there");
}

TEST (LyricsListening, RecognitionSettings)
{
    // Half the cores, rounded down, but at least one thread, even when the number of cores is
    // given as 0.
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

    // An empty language becomes "auto", the word whisper.cpp takes as a request to detect it.
    EXPECT_EQ (lyrics::recognitionSettings ({}, 8).language, "auto");
}

TEST (LyricsListening, RecognisedLinesAreSnappedAndCleaned)
{
    // Ten seconds of silence, with noise from 2 s to 4 s as the only thing that could be singing.
    juce::AudioBuffer<float> vocal (1, 44100 * 10);
    vocal.clear();
    juce::Random random (1);
    for (int i = 44100 * 2; i < 44100 * 4; ++i)
        vocal.setSample (0, i, random.nextFloat() - 0.5f);

    // All three times lie in silence. The line at 1.0 moves to where the sound starts, at 2.0,
    // while the one at 0.5 and the one at 7.0, three seconds after the sound ended, are dropped.
    const auto lines = lyrics::finishTranscript ({ { 0.5, "Thank you." }, { 1.0, "Sung" }, { 7.0, "Nothing here" } },
                                                 vocal, 44100.0);
    ASSERT_EQ (lines.size(), 1u);
    EXPECT_DOUBLE_EQ (lines[0].time, 2.0);
    EXPECT_EQ (lines[0].text, "Sung");
}
