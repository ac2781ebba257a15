#include <benchmark/benchmark.h>

#include "engine/render/Renderer.h"
#include "export/AudioFileWriting.h"
#include "export/ExportPreset.h"
#include "export/Loudness.h"
#include "export/Mp3SegmentEncoder.h"
#include "song/RenderExport.h"
#include "export/TruePeak.h"
#include "song/Session.h"
#include "song/SongFolder.h"
#include "tests/support/ExportFixtures.h"
#include "tests/support/HeapPeak.h"
#include "tests/support/ProgramEngine.h"
#include "tests/support/TestSupport.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr double mixSeconds = 240.0;

// Four minutes of pink noise at about -35 LUFS. With hits, normalising to -14 LUFS needs the limiter
// (two passes here); without, a -23 LUFS target is reached by gain alone.
juce::AudioBuffer<float> makeFourMinuteMix (bool withHits)
{
    juce::AudioBuffer<float> buffer (2, (int) (mixSeconds * rate));
    juce::Random random (11);

    for (int ch = 0; ch < 2; ++ch)
    {
        double b0 = 0, b1 = 0, b2 = 0;
        auto* data = buffer.getWritePointer (ch);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto white = random.nextDouble() * 2.0 - 1.0;
            b0 = 0.99765 * b0 + white * 0.0990460;
            b1 = 0.96300 * b1 + white * 0.2965164;
            b2 = 0.57000 * b2 + white * 1.0526913;
            data[i] = (float) (0.03 * (b0 + b1 + b2 + white * 0.1848));

            if (withHits && i % 24000 == 100)
                data[i] = 0.95f;
        }
    }

    return buffer;
}

const juce::AudioBuffer<float>& fourMinuteMix (bool withHits)
{
    static const auto peaky = makeFourMinuteMix (true);
    static const auto clean = makeFourMinuteMix (false);
    return withHits ? peaky : clean;
}

void setRealTimeFactor (benchmark::State& state)
{
    // Seconds of audio per second of work.
    state.counters["xRealTime"] = benchmark::Counter (mixSeconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}
} // namespace

// As an export does it: the rendered mix moved in, normalised, and the loudness of the result known.
// The copy that stands in for the render is made outside the timing.
static void normaliseAndMeasure (benchmark::State& state, bool withHits, double targetLufs)
{
    const auto& mix = fourMinuteMix (withHits);

    for (auto _ : state)
    {
        state.PauseTiming();
        auto rendered = mix;
        state.ResumeTiming();

        qm::LoudnessStats stats;
        auto out = qm::normaliseLoudness (std::move (rendered), rate, targetLufs, -1.0, &stats);
        benchmark::DoNotOptimize (stats);
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }

    setRealTimeFactor (state);
}
BENCHMARK_CAPTURE (normaliseAndMeasure, limitedMix, true, -14.0)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (3.0);
BENCHMARK_CAPTURE (normaliseAndMeasure, gainOnlyMix, false, -23.0)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (3.0);

// A 3-minute mix whose loudness is mostly drum hits, brought to a loud target: the limiter does
// most of the work, and each decibel of gain buys much less than a decibel of loudness. Beside it,
// the reference: one libebur128 state measuring integrated, short-term and true peak over the same
// mix, fed and asked as our measurement is. Both count the CPU of every thread.
namespace
{
constexpr double drumMixSeconds = 180.0;
constexpr double drumMixTarget = -11.0;

const juce::AudioBuffer<float>& drumHeavyMix()
{
    static const auto mix = qm::test::drumHeavyMix (drumMixSeconds, rate);
    return mix;
}
} // namespace

// Normalises a copy of the mix to the target under a -1 dBTP ceiling, the copy made outside the timing.
static void normaliseMix (benchmark::State& state, const juce::AudioBuffer<float>& mix, double target)
{
    qm::LoudnessStats stats;

    for (auto _ : state)
    {
        state.PauseTiming();
        auto rendered = mix;
        state.ResumeTiming();

        auto out = qm::normaliseLoudness (std::move (rendered), rate, target, -1.0, &stats);
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }

    state.counters["offTargetLU"] = stats.integratedLufs - target;
    state.counters["truePeakDb"] = stats.truePeakDb;
    state.counters["xRealTime"] = benchmark::Counter ((double) mix.getNumSamples() / rate * (double) state.iterations(), benchmark::Counter::kIsRate);
}

static void normaliseLimiterHeavyMix (benchmark::State& state)
{
    normaliseMix (state, drumHeavyMix(), drumMixTarget);
}
BENCHMARK (normaliseLimiterHeavyMix)->Unit (benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime (3.0);

// One libebur128 state over the mix, fed and asked as our measurement is.
static void oneLibebur128Pass (benchmark::State& state, const juce::AudioBuffer<float>& mix)
{
    const auto block = (int) (rate * 0.1);
    std::vector<float> interleaved ((size_t) block * 2);
    double integrated = 0.0;

    for (auto _ : state)
    {
        auto* st = ebur128_init (2, (unsigned long) rate, EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
        double loudest = -HUGE_VAL;

        for (int pos = 0; pos < mix.getNumSamples(); pos += block)
        {
            const auto n = juce::jmin (block, mix.getNumSamples() - pos);

            for (int i = 0; i < n; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    interleaved[(size_t) (i * 2 + ch)] = mix.getSample (ch, pos + i);

            ebur128_add_frames_float (st, interleaved.data(), (size_t) n);

            double shortTerm = 0.0;
            if (pos + n >= 3.0 * rate && ebur128_loudness_shortterm (st, &shortTerm) == EBUR128_SUCCESS)
                loudest = std::max (loudest, shortTerm);
        }

        double peak = 0.0;
        for (unsigned ch = 0; ch < 2; ++ch)
        {
            double channelPeak = 0.0;
            ebur128_true_peak (st, ch, &channelPeak);
            peak = std::max (peak, channelPeak);
        }

        ebur128_loudness_global (st, &integrated);
        benchmark::DoNotOptimize (loudest);
        benchmark::DoNotOptimize (peak);
        ebur128_destroy (&st);
    }

    state.counters["integratedLUFS"] = integrated;
}
static void libebur128OnePass (benchmark::State& state)
{
    oneLibebur128Pass (state, drumHeavyMix());
}
BENCHMARK (libebur128OnePass)->Unit (benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime (3.0);

// Three minutes of dense full-band material (white-noise bursts over quiet pink noise) brought to
// -14 LUFS: the limited true peak stands about 4 dB over the samples, and further the harder the
// limiter works. Beside it, one libebur128 pass over the same mix; both count every thread's CPU.
namespace
{
const juce::AudioBuffer<float>& fullBandMix()
{
    static const auto mix = qm::test::fullBandMix (drumMixSeconds, rate, -20.0, 0.05, 0.5, 6);
    return mix;
}
} // namespace

static void normaliseFullBandMix (benchmark::State& state)
{
    normaliseMix (state, fullBandMix(), -14.0);
}
BENCHMARK (normaliseFullBandMix)->Unit (benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime (3.0);

static void libebur128OnePassFullBand (benchmark::State& state)
{
    oneLibebur128Pass (state, fullBandMix());
}
BENCHMARK (libebur128OnePassFullBand)->Unit (benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime (3.0);

// The finer true-peak reading alone, on a mix as normalisation leaves it (limited near the ceiling).
static void fineTruePeakReading (benchmark::State& state)
{
    static const auto limited = qm::normaliseLoudness (fourMinuteMix (true), rate, -14.0, -1.0);

    for (auto _ : state)
        for (int ch = 0; ch < limited.getNumChannels(); ++ch)
            benchmark::DoNotOptimize (qm::truePeak::fineReading (limited.getReadPointer (ch), limited.getNumSamples()));

    setRealTimeFactor (state);
}
BENCHMARK (fineTruePeakReading)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (1.0);

static void encodeMixAsMp3 (benchmark::State& state)
{
    const auto& mix = fourMinuteMix (true);
    const auto file = juce::File::createTempFile (".mp3");
    juce::String message;

    for (auto _ : state)
        if (! qm::writeMp3 (mix, rate, 320, file, message))
            state.SkipWithError (message.toRawUTF8());

    file.deleteFile();
    setRealTimeFactor (state);

    // How many seams joined the encoders' streams, how many of them where the later encoder had
    // settled on the very frames of the earlier one, and how many joins were encoded again serially.
    const auto outcome = qm::Mp3SegmentEncoder (rate, 320).encode (mix, message);
    state.counters["seams"] = (double) outcome.seams.size();
    state.counters["exactSeams"] = outcome.exactSeams;
    state.counters["fallbacks"] = outcome.fallbacks;
}
// The encoders run on several threads: the CPU time counts them all.
BENCHMARK (encodeMixAsMp3)->Unit (benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime (3.0);

//==============================================================================
// A whole export of a song: renderExport on the message thread, then finish, to the written file.
namespace
{
constexpr double songSeconds = 180.0;
constexpr int songTracks = 16;

/** A 3-minute song of 16 tracks: each plays six 30-second takes of its own (pink noise and a tone),
    through an EQ and a compressor; every fourth track sends to the reverb, every eighth to the delay. */
struct BenchSong
{
    qm::test::TempFolder temp;
    std::unique_ptr<qm::eng::Engine> engine = qm::test::makeProgramEngine (temp.getChildFile ("storage"));
    qm::ProjectFolder folder;
    std::unique_ptr<qm::Session> session;

    BenchSong()
    {
        qm::songFolder::create (temp.getFolder(), "Bench", folder);
        session = qm::openSession (*engine, folder);
        const auto audio = folder.folder.getChildFile (qm::songFolder::audioFolderName);
        audio.createDirectory();

        for (int t = 0; t < songTracks; ++t)
        {
            session->addTrack ("Track " + juce::String (t + 1), false);
            const auto take = audio.getChildFile ("Take " + juce::String (t + 1) + ".wav");
            qm::test::writeWav (take, makeTake (t), rate, 16);

            for (int c = 0; c < 6; ++c)
                session->importAudio (t, take, c * 30.0);

            session->addEffect ({ t }, "eq", -1);
            session->addEffect ({ t }, "compressor", -1);

            if (t % 4 == 0)
                session->setSendLevel (t, 0, -12.0f);

            if (t % 8 == 1)
                session->setSendLevel (t, 1, -12.0f);
        }
    }

    static juce::AudioBuffer<float> makeTake (int seed)
    {
        juce::AudioBuffer<float> take (2, (int) (30.0 * rate));
        juce::Random random (seed + 1);
        const auto step = juce::MathConstants<double>::twoPi * (110.0 * (seed + 1)) / rate;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < take.getNumSamples(); ++i)
                take.setSample (ch, i, (float) (0.02 * (random.nextFloat() - 0.5) + 0.03 * std::sin (step * i)));

        return take;
    }

    qm::ExportSettings settings (qm::ExportFormat format, bool stems = false) const
    {
        auto s = qm::exportPresets()[format == qm::ExportFormat::mp3 ? 1 : 0].settings;
        s.stems = stems;
        s.file = temp.getChildFile ("Exports/Bench" + qm::exportExtension (format));
        return s;
    }
};

void setSongRealTimeFactor (benchmark::State& state)
{
    state.counters["xRealTime"] = benchmark::Counter (songSeconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}

/** One whole export as the dialog runs it: render, normalise and write. */
void exportOnce (BenchSong& song, const qm::ExportSettings& settings, benchmark::State& state)
{
    qm::ExportJob job;

    if (! qm::renderExport (*song.session, settings, job, {}))
        state.SkipWithError (job.result.error.toRawUTF8());

    job.finish ({});

    if (! job.result.ok)
        state.SkipWithError (job.result.error.toRawUTF8());
}
} // namespace

// From renderExport to the written file. The WAV export is normalised; the MP3 is the preset's 320 kbps.
static void exportSong (benchmark::State& state, qm::ExportFormat format)
{
    BenchSong song;
    const auto settings = song.settings (format);

    for (auto _ : state)
    {
        exportOnce (song, settings, state);
    }

    setSongRealTimeFactor (state);
}
BENCHMARK_CAPTURE (exportSong, wavNormalised, qm::ExportFormat::wav)->Unit (benchmark::kSecond)->UseRealTime()->Iterations (2);
BENCHMARK_CAPTURE (exportSong, mp3At320, qm::ExportFormat::mp3)->Unit (benchmark::kSecond)->UseRealTime()->Iterations (2);

// The stages of that export one by one: the engine's render into its file, reading it back,
// normalising and measuring, and writing the file.
static void exportStages (benchmark::State& state)
{
    BenchSong song;
    auto& session = *song.session;
    const auto rendered = song.temp.getChildFile ("render.wav");
    const auto seconds = [] (double since) { return (juce::Time::getMillisecondCounterHiRes() - since) / 1000.0; };
    double render = 0, readBack = 0, loudness = 0, writeWav = 0, writeMp3 = 0;

    for (auto _ : state)
    {
        auto started = juce::Time::getMillisecondCounterHiRes();
        qm::eng::Renderer::Parameters params (*session.edit);
        params.destFile = rendered;
        params.time = { 0.0, session.length() + 4.0 };
        qm::eng::Renderer::renderToFile ("Export", params);
        render += seconds (started);

        started = juce::Time::getMillisecondCounterHiRes();
        auto mix = qm::test::readAudio (rendered);
        readBack += seconds (started);

        started = juce::Time::getMillisecondCounterHiRes();
        qm::LoudnessStats stats;
        mix = qm::normaliseLoudness (std::move (mix), rate, -14.0, -1.0, &stats);
        loudness += seconds (started);

        juce::String message;
        started = juce::Time::getMillisecondCounterHiRes();
        const auto wav = song.settings (qm::ExportFormat::wav);
        qm::writeAudioFile (mix, rate, wav, wav.file, message);
        writeWav += seconds (started);

        started = juce::Time::getMillisecondCounterHiRes();
        const auto mp3 = song.settings (qm::ExportFormat::mp3);
        qm::writeAudioFile (mix, rate, mp3, mp3.file, message);
        writeMp3 += seconds (started);
    }

    const auto n = (double) state.iterations();
    state.counters["renderSeconds"] = render / n;
    state.counters["readBackSeconds"] = readBack / n;
    state.counters["loudnessSeconds"] = loudness / n;
    state.counters["writeWavSeconds"] = writeWav / n;
    state.counters["writeMp3Seconds"] = writeMp3 / n;
}
BENCHMARK (exportStages)->Unit (benchmark::kSecond)->UseRealTime()->Iterations (2);

// The heap an export needs, of the mix alone and with 16 stems. Target: the stems add at most 150 MB
// (each is written from its rendered file a piece at a time, so the figure does not grow with the song).
static void exportPeakHeap (benchmark::State& state, bool stems)
{
    BenchSong song;
    const auto settings = song.settings (qm::ExportFormat::wav, stems);

    for (auto _ : state)
    {
        qm::test::HeapPeak peak;
        qm::ExportJob job;

        if (! qm::renderExport (*song.session, settings, job, {}))
            state.SkipWithError (job.result.error.toRawUTF8());

        job.finish ({});
        state.counters["peakHeapMB"] = (double) peak.bytes() / (1024.0 * 1024.0);
    }

    setSongRealTimeFactor (state);
}
BENCHMARK_CAPTURE (exportPeakHeap, mixAlone, false)->Unit (benchmark::kSecond)->UseRealTime()->Iterations (1);
BENCHMARK_CAPTURE (exportPeakHeap, withSixteenStems, true)->Unit (benchmark::kSecond)->UseRealTime()->Iterations (1);

// The whole WAV export (render, normalise, write) of the mix alone, and of the mix with its 16 stems,
// in the same run. Both count the CPU of every thread. Target: the export with stems costs at most
// three times the CPU of the mix alone (the stems at most twice the mix).
static void exportCpu (benchmark::State& state, bool stems)
{
    BenchSong song;
    const auto settings = song.settings (qm::ExportFormat::wav, stems);

    for (auto _ : state)
    {
        exportOnce (song, settings, state);
    }

    setSongRealTimeFactor (state);
}
BENCHMARK_CAPTURE (exportCpu, mixAlone, false)->Unit (benchmark::kSecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations (1)->Repetitions (3);
BENCHMARK_CAPTURE (exportCpu, withSixteenStems, true)->Unit (benchmark::kSecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations (1)->Repetitions (3);
