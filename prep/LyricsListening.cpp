#include "prep/LyricsListening.h"

#include "prep/KnownFolders.h"
#include "prep/LyricsTiming.h"

#if QM_HAVE_WHISPER
 #include <whisper.h>
 #include <atomic>
#endif

namespace qm::lyrics
{

bool listeningAvailable()
{
   #if QM_HAVE_WHISPER
    return true;
   #else
    return false;
   #endif
}

juce::File listeningModelFile()
{
    return knownFolders::localAppData().getChildFile ("Models").getChildFile ("ggml-large-v3-turbo.bin");
}

RecognitionSettings recognitionSettings (const juce::String& language, int physicalCores)
{
    RecognitionSettings settings;
    settings.threads = std::max (1, physicalCores / 2);
    settings.language = language.isEmpty() ? juce::String ("auto") : language;
    return settings;
}

std::vector<float> resampleForRecognition (const juce::AudioBuffer<float>& vocal, double sampleRate)
{
    const auto length = (int) std::floor ((double) vocal.getNumSamples() * 16000.0 / sampleRate);
    std::vector<float> samples ((size_t) std::max (0, length), 0.0f);

    if (length > 0 && vocal.getNumChannels() > 0)
    {
        juce::LagrangeInterpolator interpolator;
        interpolator.process (sampleRate / 16000.0, vocal.getReadPointer (0), samples.data(), length,
                              vocal.getNumSamples(), 0);
    }

    return samples;
}

std::optional<LyricLine> lineFromSegment (const juce::String& text, juce::int64 startHundredths)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty() || trimmed.startsWithChar ('[') || trimmed.startsWithChar ('(')
        || trimmed.containsOnly (juce::String::fromUTF8 ("♪♫ .")))
        return std::nullopt;

    return LyricLine { (double) startHundredths / 100.0, trimmed };
}

std::vector<LyricLine> finishTranscript (std::vector<LyricLine> lines, const juce::AudioBuffer<float>& vocal,
                                         double sampleRate)
{
    snapStartsToVoice (lines, vocal, sampleRate, 4.0);
    return cleanTranscript (lines, vocal, sampleRate);
}

#if QM_HAVE_WHISPER

namespace
{
    // Shared with the recogniser's callbacks, which ggml may call from different threads.
    struct CancelRecord
    {
        const std::function<bool (float)>* progress = nullptr;
        std::atomic<bool> cancelled { false };
    };

    struct ContextDeleter
    {
        void operator() (whisper_context* context) const noexcept    { whisper_free (context); }
    };
}

std::optional<std::vector<LyricLine>> transcribe (const juce::AudioBuffer<float>& vocal, double sampleRate,
                                                  const juce::File& model, const juce::String& language,
                                                  const std::function<bool (float)>& progress,
                                                  juce::String& detectedLanguage, juce::String& error)
{
    if (! model.existsAsFile())
    {
        error = "The lyrics-by-listening model isn't installed. Install it in Setup.";
        return std::nullopt;
    }

    const auto samples = resampleForRecognition (vocal, sampleRate);

    auto contextParams = whisper_context_default_params();
    contextParams.use_gpu = true;
    std::unique_ptr<whisper_context, ContextDeleter> context (
        whisper_init_from_file_with_params (model.getFullPathName().toRawUTF8(), contextParams));

    if (context == nullptr)
    {
        error = "The lyrics-by-listening model couldn't be loaded.";
        return std::nullopt;
    }

    const auto settings = recognitionSettings (language, juce::SystemStats::getNumPhysicalCpus());
    const std::string languageCode = settings.language.toStdString();
    CancelRecord cancel;
    cancel.progress = &progress;

    auto params = whisper_full_default_params (WHISPER_SAMPLING_BEAM_SEARCH);
    params.beam_search.beam_size = settings.beamSize;
    params.n_threads = settings.threads;
    params.language = languageCode.c_str();
    params.translate = settings.translate;
    params.no_context = settings.noContext;
    params.print_special = settings.printSpecial;
    params.print_progress = settings.printProgress;
    params.print_realtime = settings.printRealtime;
    params.print_timestamps = settings.printTimestamps;
    params.suppress_blank = settings.suppressBlank;
    params.no_speech_thold = settings.noSpeechThreshold;
    params.progress_callback = [] (whisper_context*, whisper_state*, int percent, void* data)
    {
        auto& record = *static_cast<CancelRecord*> (data);

        if (! (*record.progress) ((float) percent / 100.0f))
            record.cancelled = true;
    };
    params.progress_callback_user_data = &cancel;
    params.abort_callback = [] (void* data) { return static_cast<CancelRecord*> (data)->cancelled.load(); };
    params.abort_callback_user_data = &cancel;

    if (! progress (0.0f))
        return std::nullopt;

    const auto result = whisper_full (context.get(), params, samples.data(), (int) samples.size());

    if (cancel.cancelled)
        return std::nullopt;

    if (result != 0)
    {
        error = "Whisper couldn't listen to this song.";
        return std::nullopt;
    }

    detectedLanguage = whisper_lang_str (whisper_full_lang_id (context.get()));
    std::vector<LyricLine> lines;

    for (int i = 0; i < whisper_full_n_segments (context.get()); ++i)
        if (auto line = lineFromSegment (juce::String::fromUTF8 (whisper_full_get_segment_text (context.get(), i)),
                                         (juce::int64) whisper_full_get_segment_t0 (context.get(), i)))
            lines.push_back (*line);

    return finishTranscript (std::move (lines), vocal, sampleRate);
}

#else

std::optional<std::vector<LyricLine>> transcribe (const juce::AudioBuffer<float>&, double, const juce::File&,
                                                  const juce::String&, const std::function<bool (float)>&,
                                                  juce::String&, juce::String& error)
{
    error = "This build doesn't include lyrics by listening.";
    return std::nullopt;
}

#endif

} // namespace qm::lyrics
