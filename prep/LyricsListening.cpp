/*
 * Turns a separated vocal into timed lyric lines with whisper.cpp, or reports failure in a build
 * without it. The work runs from transcribe, which picks the settings, into transcribeWith: the
 * vocal is brought to 16 kHz, the model file is checked and loaded, the recogniser runs, and its
 * segments become lines that finishTranscript moves onto the voice and filters. One mutex covers
 * the whole life of a loaded model, so a second recognition or a modelLoads check waits for the
 * first to end. A failure puts a message in error; a stop asked for through progress returns
 * nothing and leaves error alone.
 */
#include "prep/LyricsListening.h"

#include "prep/KnownFolders.h"
#include "prep/LyricsTiming.h"

#if QM_HAVE_WHISPER
 #include <whisper.h>
 #include <ggml-backend.h>
 #include <atomic>
 #include <mutex>
#endif

namespace qm::lyrics
{

// Decided when the program is built; it says nothing of whether the model file is present.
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
    // Whole-number division rounds down: 7 cores give 3 threads, and 1 core gives 0, which max
    // lifts to 1.
    settings.threads = std::max (1, physicalCores / 2);
    settings.language = language.isEmpty() ? juce::String ("auto") : language;
    return settings;
}

std::vector<float> resampleForRecognition (const juce::AudioBuffer<float>& vocal, double sampleRate)
{
    // One second at 44.1 kHz, 44100 samples, gives 16000; 10 samples give 3.6, cut to 3. The rate
    // must be above zero, as it divides here.
    const auto length = (int) std::floor ((double) vocal.getNumSamples() * 16000.0 / sampleRate);
    // Filled with zeros, so a buffer without channels still gives silence of the right length.
    std::vector<float> samples ((size_t) std::max (0, length), 0.0f);

    if (length > 0 && vocal.getNumChannels() > 0)
    {
        juce::LagrangeInterpolator interpolator;
        // The ratio is input samples used per output sample, 2.75625 from 44.1 kHz. Passing the
        // number of input samples keeps the interpolator from reading past the end of the vocal.
        interpolator.process (sampleRate / 16000.0, vocal.getReadPointer (0), samples.data(), length,
                              vocal.getNumSamples(), 0);
    }

    return samples;
}

// Only the first character is tested for a bracket, so a segment that opens with one is dropped
// whole, including any words after it. The last test catches text made of nothing but notes,
// spaces and dots, such as "♪ ♪" or "...".
std::optional<LyricLine> lineFromSegment (const juce::String& text, juce::int64 startHundredths)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty() || trimmed.startsWithChar ('[') || trimmed.startsWithChar ('(')
        || trimmed.containsOnly (juce::String::fromUTF8 ("♪♫ .")))
        return std::nullopt;

    // 1234 hundredths become 12.34 s.
    return LyricLine { (double) startHundredths / 100.0, trimmed };
}

// Snapping has to come first. The cleaning drops a line with no voice in the 3 s after its start,
// so a line stamped 3.5 s early would be lost; once moved onto the voice it stays.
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
        // Points at the caller's function, which has to outlive the recognition.
        const std::function<bool (float)>* progress = nullptr;
        // Atomic because one callback sets it while another may be reading it on a different
        // thread. Once set it stays set.
        std::atomic<bool> cancelled { false };
    };

    struct ContextDeleter
    {
        void operator() (whisper_context* context) const noexcept    { whisper_free (context); }
    };

    using Context = std::unique_ptr<whisper_context, ContextDeleter>;

    // A model takes up to gigabytes: never two in memory at once.
    std::mutex modelLock;

    // The library's log goes nowhere, but for a thread that asks for it here: its timings come as
    // log lines only.
    thread_local juce::String* logCapture = nullptr;

    // The library writes its progress to stderr; failures reach the user in the program's words.
    // Also where ggml's CPU code comes in: a module per processor level, of which ggml takes the best
    // this processor runs (a baseline build would run the model several times slower than the song).
    void prepareLibrary()
    {
        // Several threads may arrive here together; call_once lets one do the work while the
        // others wait until it is done.
        static std::once_flag once;
        std::call_once (once, []
        {
            // The library takes a plain function pointer, so the lambda can capture nothing and
            // finds its target through the thread-local logCapture.
            whisper_log_set ([] (ggml_log_level, const char* text, void*)
            {
                if (logCapture != nullptr && text != nullptr)
                    *logCapture << juce::String::fromUTF8 (text);
            }, nullptr);

           #ifdef QM_GGML_MODULE_DIR
            // A CPU device that is already registered needs no modules.
            if (ggml_backend_dev_by_type (GGML_BACKEND_DEVICE_TYPE_CPU) == nullptr)
                ggml_backend_load_all_from_path (QM_GGML_MODULE_DIR);
           #endif
        });
    }

    /** Whether the file is a whole model in the library's layout: header, hyper-parameters, mel
        filters, vocabulary and every tensor, ending where the last tensor ends. The library's loader
        trusts the sizes it reads: a truncated file can load with weights missing, and a foreign
        one can make it allocate without bound or stop the program on an assertion. */
    bool hasModelLayout (const juce::File& file)
    {
        juce::FileInputStream in (file);

        if (! in.openedOk())
            return false;

        const auto size = in.getTotalLength();
        bool ok = true;

        // A failed read clears ok and returns 0, and every later read then returns 0 too. Callers
        // can therefore read several values in a row and check once.
        const auto readInt = [&]
        {
            if (! ok || in.getPosition() + 4 > size)
            {
                ok = false;
                return 0;
            }

            return in.readInt();
        };

        // Moves on only within the file. Landing exactly on the end is allowed, since the last
        // tensor ends there.
        const auto skip = [&] (juce::int64 bytes)
        {
            if (! ok || bytes < 0 || in.getPosition() + bytes > size)
                ok = false;
            else
                in.setPosition (in.getPosition() + bytes);
        };

        if ((juce::uint32) readInt() != 0x67676d6cu)
            return false;

        // vocabulary, audio context, state, heads, layers, text context, state, heads, layers, mel bands
        int hyper[10] {};

        // Each value must lie in 1 to 1048576. Refusing 0 catches a file that ends here, and keeps
        // the head counts below from dividing by zero.
        for (auto& value : hyper)
            if (value = readInt(); value <= 0 || value > (1 << 20))
                return false;

        const auto audioLayers = hyper[4], textLayers = hyper[8];

        // The first read takes the integer after the ten, which only has to be non-negative. Both
        // halves of the model must have the same width, and each must split evenly among its
        // heads: 1280 over 20 heads is 64 each.
        if (readInt() < 0 || hyper[2] != hyper[6] || hyper[2] % hyper[3] != 0 || hyper[6] % hyper[7] != 0)
            return false;

        const auto bands = readInt(), bins = readInt();

        if (bands <= 0 || bins <= 0)
            return false;

        // The cast makes the product 64-bit: 80 bands of 201 bins skip 80 x 201 x 4 = 64320 bytes.
        skip ((juce::int64) bands * bins * (juce::int64) sizeof (float));
        const auto words = readInt();

        // Each word is a length followed by that many bytes. Even an empty word uses up four
        // bytes, so an inflated count runs out of file and ends the loop through ok.
        for (int i = 0; ok && i < words; ++i)
            skip ((juce::uint32) readInt());

        int tensors = 0;

        // Ends cleanly only when a tensor finishes exactly at the end of the file; stray bytes
        // after it are read as another header and have to pass the same checks.
        while (ok && in.getPosition() < size)
        {
            const auto dimensions = readInt(), nameLength = readInt(), type = readInt();

            // The order matters: type is checked against its range before ggml looks it up, and a
            // block size of 0 is refused before the division below.
            if (dimensions < 1 || dimensions > 4 || nameLength < 1 || nameLength > 256
                || type < 0 || type >= GGML_TYPE_COUNT
                || ggml_blck_size ((ggml_type) type) <= 0 || ggml_type_size ((ggml_type) type) == 0)
                return false;

            juce::int64 elements = 1;

            // A tensor with more elements than the file has bytes is refused at once, which also
            // keeps the running product small. A read past the end gives 0 and fails the same
            // test.
            for (int d = 0; d < dimensions; ++d)
                if (const auto n = readInt(); n <= 0 || (elements *= n) > size)
                    return false;

            skip (nameLength);
            // Sizes count in blocks, because quantised types pack several elements into one. A
            // 1280 x 1280 tensor of 16-bit floats has blocks of one element and skips 3276800
            // bytes.
            skip (elements / ggml_blck_size ((ggml_type) type) * (juce::int64) ggml_type_size ((ggml_type) type));
            ++tensors;
        }

        // A file cut exactly between two tensors passes every size check, so only the count gives
        // it away. With 32 audio and 4 text layers it must be 7 + 480 + 4 + 96 = 587.
        return ok && tensors == 7 + 15 * audioLayers + 4 + 24 * textLayers;
    }

    /** The recogniser's own totals for the recognition the context ran, from lines such as
        "encode time =  1234.56 ms /  3 runs". */
    RecognitionTimes timesOf (whisper_context* context)
    {
        juce::String log;
        // Set only around the print call: the pointer must be gone before log is destroyed, or the
        // next log line on this thread would write to a dead string.
        logCapture = &log;
        whisper_print_timings (context);
        logCapture = nullptr;

        RecognitionTimes times;

        for (const auto& line : juce::StringArray::fromLines (log))
        {
            // The last word before " time =", so a prefix the library puts in front of the stage
            // name does no harm.
            const auto stage = line.upToFirstOccurrenceOf (" time =", false, false)
                                   .fromLastOccurrenceOf (" ", false, false);
            // The number is read up to the unit: "1234.56 ms" becomes 1.23456 s.
            const auto seconds = line.fromFirstOccurrenceOf ("=", false, false).getDoubleValue() / 1000.0;

            if (stage == "load")
                times.load = seconds;
            else if (stage == "encode")
                times.encoder += seconds;
            else if (stage == "decode" || stage == "batchd" || stage == "prompt" || stage == "sample")
                times.decoder += seconds;
        }

        return times;
    }

    // The caller must hold modelLock. Without state only the weights are loaded, which is enough
    // to test a file. Any failure gives a null context.
    Context loadModel (const juce::File& file, bool withState)
    {
        prepareLibrary();

        // Comes before the library opens the file, since its loader relies on the sizes written
        // there.
        if (! hasModelLayout (file))
            return {};

        auto params = whisper_context_default_params();
        params.use_gpu = true;
        const auto path = file.getFullPathName();
        return Context (withState ? whisper_init_from_file_with_params (path.toRawUTF8(), params)
                                  : whisper_init_from_file_with_params_no_state (path.toRawUTF8(), params));
    }
}

bool modelLoads (const juce::File& file)
{
    const std::scoped_lock sl (modelLock);
    // The context is a temporary, freed at the end of this statement and so before the lock is
    // released.
    return loadModel (file, false) != nullptr;
}

std::optional<std::vector<LyricLine>> transcribeWith (const juce::AudioBuffer<float>& vocal, double sampleRate,
                                                      const juce::File& model, const RecognitionSettings& settings,
                                                      const std::function<bool (float)>& progress,
                                                      juce::String& detectedLanguage, juce::String& error,
                                                      RecognitionTimes* times)
{
    if (! model.existsAsFile())
    {
        error = "The lyrics-by-listening model isn't installed. Install it in Setup.";
        return std::nullopt;
    }

    // Done before taking the lock, so that this work doesn't hold up another thread waiting for
    // the model.
    const auto samples = resampleForRecognition (vocal, sampleRate);

    // Declared before context, so it is destroyed after it: the model is out of memory before
    // another thread can load one.
    const std::scoped_lock sl (modelLock);
    const auto context = loadModel (model, true);

    if (context == nullptr)
    {
        error = "The lyrics-by-listening model couldn't be loaded.";
        return std::nullopt;
    }

    // params keeps bare pointers to this string and to cancel, so both have to live until
    // whisper_full returns.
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

        // Returning false here doesn't end the run by itself; it sets the flag that the abort
        // callback below hands to the library.
        if (! (*record.progress) ((float) percent / 100.0f))
            record.cancelled = true;
    };
    params.progress_callback_user_data = &cancel;
    params.abort_callback = [] (void* data) { return static_cast<CancelRecord*> (data)->cancelled.load(); };
    params.abort_callback_user_data = &cancel;

    // Lets a caller that has already given up stop before the long run begins.
    if (! progress (0.0f))
        return std::nullopt;

    // The library throws now and then (a model without a token it looks up, memory running out);
    // that is a failed recognition, not the end of the worker thread.
    int result = -1;

    try
    {
        result = whisper_full (context.get(), params, samples.data(), (int) samples.size());
    }
    catch (...) {}

    // Tested before result, because a stopped run can also end with an error code and would then
    // be reported as a failure.
    if (cancel.cancelled)
        return std::nullopt;

    if (result != 0)
    {
        error = "Whisper couldn't listen to this song.";
        return std::nullopt;
    }

    if (times != nullptr)
        *times = timesOf (context.get());

    // The language of this run: with "auto" it is the detected one.
    detectedLanguage = whisper_lang_str (whisper_full_lang_id (context.get()));
    std::vector<LyricLine> lines;

    for (int i = 0; i < whisper_full_n_segments (context.get()); ++i)
        if (auto line = lineFromSegment (juce::String::fromUTF8 (whisper_full_get_segment_text (context.get(), i)),
                                         (juce::int64) whisper_full_get_segment_t0 (context.get(), i)))
            lines.push_back (*line);

    // Uses the vocal at its own rate, not the 16 kHz copy; the lines carry seconds, which fit
    // both.
    return finishTranscript (std::move (lines), vocal, sampleRate);
}

#else

bool modelLoads (const juce::File&)
{
    return false;
}

std::optional<std::vector<LyricLine>> transcribeWith (const juce::AudioBuffer<float>&, double, const juce::File&,
                                                      const RecognitionSettings&, const std::function<bool (float)>&,
                                                      juce::String&, juce::String& error, RecognitionTimes*)
{
    error = "This build doesn't include lyrics by listening.";
    return std::nullopt;
}

#endif

std::optional<std::vector<LyricLine>> transcribe (const juce::AudioBuffer<float>& vocal, double sampleRate,
                                                  const juce::File& model, const juce::String& language,
                                                  const std::function<bool (float)>& progress,
                                                  juce::String& detectedLanguage, juce::String& error)
{
    // The last argument is left out, so no timings are collected.
    return transcribeWith (vocal, sampleRate, model,
                           recognitionSettings (language, juce::SystemStats::getNumPhysicalCpus()), progress,
                           detectedLanguage, error);
}

} // namespace qm::lyrics
