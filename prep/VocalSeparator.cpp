#include "prep/VocalSeparator.h"

#include "engine/core/AudioFileManager.h"
#include "engine/core/FFmpegAudioFormat.h"
#include "engine/core/SafeFileWriter.h"
#include "prep/KnownFolders.h"
#include "prep/WindowedSincResampler.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <onnxruntime_cxx_api.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace qm
{

const char* const VocalSeparator::modelFileName = "htdemucs_ft_vocals_fp16weights.onnx";

namespace
{
constexpr int requiredApiVersion = 31;

const char* const unreadableText = "That file couldn't be read as audio.";
const char* const tooLongText = "That song is over 20 minutes long.";
const char* const stoppedText = "Stopped.";
const char* const modelFailedText = "The vocal model couldn't process this song.";
const char* const notSavedText = "The separated tracks couldn't be saved (is the disk full?).";

std::atomic<int> environmentsCreated { 0 };

const OrtApi* runtimeApi (int version)
{
    const auto* base = OrtGetApiBase();
    return base != nullptr ? base->GetApi ((uint32_t) version) : nullptr;
}

// The function table the program is written against, fetched once and handed to the C++ wrapper.
const OrtApi* sharedApi()
{
    static const OrtApi* const api = []
    {
        const auto* table = runtimeApi (requiredApiVersion);

        if (table != nullptr)
            Ort::InitApi (table);

        return table;
    }();

    return api;
}

Ort::Env& sharedEnvironment()
{
    // A first use that throws leaves the static unmade, so the next load tries again.
    static Ort::Env environment = []
    {
        Ort::Env made (ORT_LOGGING_LEVEL_WARNING, "quillmere");
        ++environmentsCreated;
        return made;
    }();

    return environment;
}

//==============================================================================
using Separator = VocalSeparator::Separator;
using Progress = VocalSeparator::Progress;

constexpr int segmentLength = VocalSeparator::segmentLength;
constexpr int segmentHop = VocalSeparator::segmentHop;
constexpr int rampLength = VocalSeparator::segmentOverlap;

int segmentCount (juce::int64 numSamples)
{
    return (int) juce::jmax ((juce::int64) 1, (numSamples + segmentHop - 1) / segmentHop);
}

float segmentProgress (int segment, int count)
{
    return (float) segment / (float) count;
}

// Rising ramp, flat top, falling ramp: in each overlap one segment's fall and the next one's rise add to 1.
std::vector<float> makeSegmentWindow()
{
    std::vector<float> window ((size_t) segmentLength, 1.0f);

    for (int i = 0; i < rampLength; ++i)
    {
        const auto ramp = (float) ((double) (i + 1) / (double) (rampLength + 1));
        window[(size_t) i] = ramp;
        window[(size_t) (segmentLength - 1 - i)] = ramp;
    }

    return window;
}

// The blend is the one piece both separation paths share, so that they agree to the bit.
void blendSegment (const float* window, const float* outL, const float* outR, int length,
                   float* vocalL, float* vocalR, float* weights) noexcept
{
    for (int j = 0; j < length; ++j)
    {
        vocalL[j] += window[j] * outL[j];
        vocalR[j] += window[j] * outR[j];
        weights[j] += window[j];
    }
}

// Where one segment alone covers a sample this divides its ramp out again.
void normaliseBlend (float* vocalL, float* vocalR, const float* weights, int count) noexcept
{
    for (int j = 0; j < count; ++j)
    {
        const auto weight = std::max (weights[j], 1e-8f);
        vocalL[j] /= weight;
        vocalR[j] /= weight;
    }
}

//==============================================================================
/** A hidden sibling of a stem, named as SafeFileWriter names its temporaries, so that
    SafeFileWriter::removeLeftovers() finds whatever a killed separation left. */
juce::File hiddenSiblingOf (const juce::File& target)
{
    juce::Random random;
    return eng::SafeFileWriter::newTemporaryFor (target, random);
}

/** A stem being written: a 44,100 Hz, two-channel, 24-bit WAV file. It is written and finished
    beside its target (complete, synced and checked) and only then moved over it by one rename, so
    that two stems can both be finished before either replaces its old file. */
class StemFile
{
public:
    explicit StemFile (const juce::File& target)
        : finalFile (target), finished (hiddenSiblingOf (target)), destination (finished, hiddenSiblingOf (target))
    {
    }

    ~StemFile()
    {
        writer.reset();

        if (! replaced)
            finished.deleteFile();

        destination.getTemporaryFile().deleteFile();
    }

    bool open()
    {
        auto stream = destination.createStream();

        if (stream == nullptr)
            return false;

        writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), (double) VocalSeparator::modelSampleRate,
                                                              2, 24, {}, 0));

        if (writer != nullptr)
            stream.release(); // the writer owns it now

        return writer != nullptr;
    }

    bool write (const float* left, const float* right, int numSamples)
    {
        const float* channels[] = { left, right };
        return writer != nullptr && writer->writeFromFloatArrays (channels, 2, numSamples);
    }

    /** Completes the file beside the target: header written, flushed, synced, checked. */
    bool finish()
    {
        writer.reset(); // writes the header and closes the stream
        return destination.commit().wasOk();
    }

    /** Moves the finished file over the target. */
    bool replaceTarget()
    {
        replaced = std::rename (finished.getFullPathName().toRawUTF8(), finalFile.getFullPathName().toRawUTF8()) == 0;

        if (! replaced)
            renameError = eng::FileError::fromErrno (errno);

        return replaced;
    }

    /** Why writing, finishing or the move failed, as the system said. */
    eng::FileError getError() const
    {
        return renameError.failed() ? renameError : destination.getError();
    }

private:
    const juce::File finalFile, finished;
    eng::SafeFileWriter destination;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    eng::FileError renameError;
    bool replaced = false;
};

// The renames themselves must reach the disk too.
void syncFolder (const juce::File& folder)
{
    const auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (fd >= 0)
    {
        ::fsync (fd);
        ::close (fd);
    }
}

//==============================================================================
/** The song at 44,100 Hz in two channels, produced a block at a time through fixed buffers.

    Gives exactly what resampling the whole file at once with a juce::WindowedSincInterpolator per
    channel gives: the resampler is only ever asked for output that the input read so far can make,
    and past the file's end the input is silence.
*/
class ResampledSong
{
public:
    explicit ResampledSong (juce::AudioFormatReader& source)
        : reader (source),
          ratio (source.sampleRate / (double) VocalSeparator::modelSampleRate),
          copying (std::abs (ratio - 1.0) < 1e-9),
          fileChannels (juce::jmin (2, (int) source.numChannels)),
          outputLength ((juce::int64) std::llround ((double) source.lengthInSamples / ratio)),
          input (2, historyLength + chunkSize),
          resampler (ratio)
    {
        input.clear(); // the resampler's memory before the song starts
    }

    juce::int64 getLength() const noexcept      { return outputLength; }

    /** The next count samples of both channels. False when the file fails to read. */
    bool read (float* left, float* right, int count)
    {
        return copying ? copy (left, right, count) : resample (left, right, count);
    }

private:
    // Outputs short of the resampler's whole blocks at the end of each chunk are made one by one at
    // several times the cost: a long chunk keeps them few.
    static constexpr int chunkSize = 131072;
    static constexpr int historyLength = WindowedSincResampler::historyLength;

    juce::AudioFormatReader& reader;
    const double ratio;
    const bool copying;
    const int fileChannels;
    const juce::int64 outputLength;

    // File samples read but not yet consumed: [inputStart, inputEnd), the resampler's history before them.
    juce::AudioBuffer<float> input;
    int inputStart = historyLength, inputEnd = historyLength;
    juce::int64 filePosition = 0;
    WindowedSincResampler resampler;

    /** Reads the next samples of the file into the channels (the first into both for mono). */
    bool readFile (float* left, float* right, int count)
    {
        const auto available = (int) juce::jlimit ((juce::int64) 0, (juce::int64) count, reader.lengthInSamples - filePosition);
        float* channels[] = { left, right };

        if (available > 0 && ! reader.read (channels, fileChannels, filePosition, available))
            return false;

        if (fileChannels == 1)
            juce::FloatVectorOperations::copy (right, left, available);

        juce::FloatVectorOperations::clear (left + available, count - available);
        juce::FloatVectorOperations::clear (right + available, count - available);
        filePosition += available;
        return true;
    }

    bool copy (float* left, float* right, int count)
    {
        return readFile (left, right, count);
    }

    /** Moves the history and what is left of the input to the front and fills the rest from the file. */
    bool refill()
    {
        const auto kept = inputEnd - inputStart + historyLength;

        for (int ch = 0; ch < 2; ++ch)
            std::memmove (input.getWritePointer (ch), input.getReadPointer (ch) + inputStart - historyLength,
                          sizeof (float) * (size_t) kept);

        inputStart = historyLength;
        inputEnd = input.getNumSamples();
        return readFile (input.getWritePointer (0) + kept, input.getWritePointer (1) + kept, inputEnd - kept);
    }

    bool resample (float* left, float* right, int count)
    {
        while (count > 0)
        {
            int used = 0;
            const auto outputs = resampler.outputsAvailable (inputEnd - inputStart, count, used);

            if (outputs == 0)
            {
                if (! refill())
                    return false;

                continue;
            }

            [[maybe_unused]] const auto consumed = resampler.process (input.getReadPointer (0) + inputStart,
                                                                      input.getReadPointer (1) + inputStart,
                                                                      left, right, outputs);
            jassert (consumed == used);
            inputStart += used;
            left += outputs;
            right += outputs;
            count -= outputs;
        }

        return true;
    }
};

//==============================================================================
/** Streams one song through the model, writing each stretch of the stems as soon as no later
    segment can change it. Holds one segment of mix, model output and blend, whatever the song's
    length. */
class StreamingSeparation
{
public:
    StreamingSeparation (ResampledSong& songToSeparate, const Separator& separatorToUse, Progress progressToCall,
                         const juce::File& backing, const juce::File& vocals)
        : song (songToSeparate), separator (separatorToUse), progress (std::move (progressToCall)),
          backingDestination (backing), vocalDestination (vocals), backingFile (backing), vocalFile (vocals)
    {
    }

    SeparationResult run()
    {
        const auto n = song.getLength();

        if (n > 0)
        {
            if (! separator)
                return { false, modelFailedText };

            if (auto failure = separateSegments (n); failure.isNotEmpty())
                return { false, failure };
        }

        // Both stems are complete before either replaces its old file: only the two renames lie
        // between the old pair and the new one.
        if ((n == 0 && ! openStems()) || ! backingFile.finish() || ! vocalFile.finish()
             || ! backingFile.replaceTarget() || ! vocalFile.replaceTarget())
            return { false, notSaved() };

        syncFolder (backingDestination.getParentDirectory());

        if (vocalDestination.getParentDirectory() != backingDestination.getParentDirectory())
            syncFolder (vocalDestination.getParentDirectory());

        return { true, {} };
    }

private:
    static constexpr int writeBlock = 8192;

    ResampledSong& song;
    const Separator& separator;
    Progress progress;
    const juce::File backingDestination, vocalDestination;
    StemFile backingFile, vocalFile;
    bool stemsOpen = false;

    /** The sentence for stems that couldn't be written, with the cause the system gave. */
    juce::String notSaved() const
    {
        const auto error = backingFile.getError().failed() ? backingFile.getError() : vocalFile.getError();
        return error.failed() ? "The separated tracks couldn't be saved. " + error.describe() : juce::String (notSavedText);
    }

    bool openStems()
    {
        stemsOpen = stemsOpen || (backingFile.open() && vocalFile.open());
        return stemsOpen;
    }

    juce::String separateSegments (juce::int64 n)
    {
        const auto count = segmentCount (n);
        const auto window = makeSegmentWindow();

        // Index 0 of each is the current segment's first sample.
        juce::AudioBuffer<float> mix (2, segmentLength), output (2, segmentLength), vocal (2, segmentLength);
        std::vector<float> weights ((size_t) segmentLength, 0.0f);
        juce::AudioBuffer<float> backing (2, writeBlock);
        vocal.clear();
        int carried = 0;

        for (int i = 0; i < count; ++i)
        {
            if (progress && ! progress (segmentProgress (i, count)))
                return stoppedText;

            const auto start = (juce::int64) i * segmentHop;
            const auto length = (int) juce::jmin (n - start, (juce::int64) segmentLength);

            if (! song.read (mix.getWritePointer (0) + carried, mix.getWritePointer (1) + carried, length - carried))
                return unreadableText;

            for (int ch = 0; ch < 2; ++ch)
                mix.clear (ch, length, segmentLength - length);

            if (! separator (mix.getReadPointer (0), mix.getReadPointer (1), segmentLength,
                             output.getWritePointer (0), output.getWritePointer (1)))
                return modelFailedText;

            blendSegment (window.data(), output.getReadPointer (0), output.getReadPointer (1), length,
                          vocal.getWritePointer (0), vocal.getWritePointer (1), weights.data());

            // Samples before the next segment's start are final.
            const auto done = i == count - 1 ? length : segmentHop;
            normaliseBlend (vocal.getWritePointer (0), vocal.getWritePointer (1), weights.data(), done);

            if (! openStems() || ! writeStems (mix, vocal, backing, done))
                return notSaved();

            carried = length - done;
            keepOverlap (mix, vocal, weights, done, carried);
        }

        if (progress)
            progress (1.0f);

        return {};
    }

    bool writeStems (const juce::AudioBuffer<float>& mix, const juce::AudioBuffer<float>& vocal,
                     juce::AudioBuffer<float>& backing, int count)
    {
        for (int start = 0; start < count; start += writeBlock)
        {
            const auto block = juce::jmin (writeBlock, count - start);

            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::subtract (backing.getWritePointer (ch), mix.getReadPointer (ch) + start,
                                                       vocal.getReadPointer (ch) + start, block);

            if (! backingFile.write (backing.getReadPointer (0), backing.getReadPointer (1), block)
                 || ! vocalFile.write (vocal.getReadPointer (0) + start, vocal.getReadPointer (1) + start, block))
                return false;
        }

        return true;
    }

    static void keepOverlap (juce::AudioBuffer<float>& mix, juce::AudioBuffer<float>& vocal, std::vector<float>& weights,
                             int from, int count)
    {
        for (auto* buffer : { &mix, &vocal })
            for (int ch = 0; ch < 2; ++ch)
            {
                auto* samples = buffer->getWritePointer (ch);
                std::memmove (samples, samples + from, sizeof (float) * (size_t) count);
            }

        std::memmove (weights.data(), weights.data() + from, sizeof (float) * (size_t) count);

        for (int ch = 0; ch < 2; ++ch)
            vocal.clear (ch, count, segmentLength - count);

        std::fill (weights.begin() + count, weights.end(), 0.0f);
    }
};
} // namespace

//==============================================================================
struct VocalSeparator::Runner
{
    Ort::Session session { nullptr };
    Ort::MemoryInfo memoryInfo { nullptr };
    std::vector<float> input;   // left segment, then right
    std::vector<float> output;  // source by source, within a source channel by channel

    bool runSegment (const float* inL, const float* inR, int n, float* outL, float* outR) noexcept
    {
        if (n != segmentLength)
            return false;

        try
        {
            std::copy (inL, inL + n, input.begin());
            std::copy (inR, inR + n, input.begin() + n);

            {
                const int64_t inputShape[] = { 1, 2, segmentLength };
                const int64_t outputShape[] = { 1, numSources, 2, segmentLength };
                const char* const inputNames[] = { "mix" };
                const char* const outputNames[] = { "stems" };

                // The tensors wrap the buffers, so the runtime reads and writes them in place.
                auto inputTensor = Ort::Value::CreateTensor<float> (memoryInfo, input.data(), input.size(), inputShape, 3);
                auto outputTensor = Ort::Value::CreateTensor<float> (memoryInfo, output.data(), output.size(), outputShape, 4);

                session.Run (Ort::RunOptions { nullptr }, inputNames, &inputTensor, 1, outputNames, &outputTensor, 1);
            }

            const auto vocal = output.begin() + (std::ptrdiff_t) vocalSource * 2 * segmentLength;
            std::copy (vocal, vocal + n, outL);
            std::copy (vocal + n, vocal + 2 * n, outR);
            return true;
        }
        catch (...)
        {
            return false;
        }
    }
};

//==============================================================================
juce::File VocalSeparator::modelFile()
{
    const auto app = juce::File::getSpecialLocation (juce::File::currentApplicationFile);
    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const auto perUser = knownFolders::models().getChildFile (modelFileName);

    for (const auto& place : { app.getChildFile ("Contents/Resources/Models").getChildFile (modelFileName),
                               executable.getSiblingFile ("Models").getChildFile (modelFileName),
                               perUser })
        if (place.existsAsFile())
            return place;

    return perUser;
}

bool VocalSeparator::isModelInstalled()
{
    return modelFile().existsAsFile();
}

int VocalSeparator::intraOpThreadsFor (int physicalCores) noexcept
{
    return juce::jmax (1, physicalCores / 2);
}

VocalSeparator::Separator VocalSeparator::loadModel (const juce::File& model, juce::String& error)
{
    return loadModelWithApiVersionForTesting (model, error, requiredApiVersion);
}

VocalSeparator::Separator VocalSeparator::loadModelWithApiVersionForTesting (const juce::File& model, juce::String& error,
                                                                             int apiVersion)
{
    try
    {
        if (runtimeApi (apiVersion) == nullptr || sharedApi() == nullptr)
        {
            error = "The installed ONNX Runtime is too old for the vocal model.";
            return {};
        }

        auto& environment = sharedEnvironment();
        auto runner = std::make_shared<Runner>();
        runner->memoryInfo = Ort::MemoryInfo::CreateCpu (OrtArenaAllocator, OrtMemTypeDefault);

        Ort::SessionOptions options;
        options.SetIntraOpNumThreads (intraOpThreadsFor (juce::SystemStats::getNumPhysicalCpus()));
        options.SetInterOpNumThreads (1);
        options.AddConfigEntry ("session.intra_op.allow_spinning", "0"); // idle workers sleep
        options.SetGraphOptimizationLevel (ORT_ENABLE_ALL);

        // On Linux the runtime takes paths as UTF-8.
        runner->session = Ort::Session (environment, model.getFullPathName().toRawUTF8(), options);
        runner->input.assign ((size_t) (2 * segmentLength), 0.0f);
        runner->output.assign ((size_t) (numSources * 2 * segmentLength), 0.0f);

        return [runner] (const float* inL, const float* inR, int n, float* outL, float* outR)
        {
            return runner->runSegment (inL, inR, n, outL, outR);
        };
    }
    catch (const std::exception& e)
    {
        error = juce::String (e.what()).isNotEmpty() ? juce::String (e.what()) : juce::String ("The vocal model couldn't be loaded.");
    }
    catch (...)
    {
        error = "The vocal model couldn't be loaded.";
    }

    return {};
}

int VocalSeparator::environmentsCreatedForTesting()
{
    return environmentsCreated.load();
}

//==============================================================================
SeparationResult VocalSeparator::separate (const juce::File& input, const juce::File& backing, const juce::File& vocals,
                                           const Separator& separator, Progress progress)
{
    try
    {
        return separateFile (input, backing, vocals, separator, std::move (progress));
    }
    catch (const std::bad_alloc&)
    {
        return { false, "Not enough memory for a song this long." };
    }
    catch (...)
    {
        return { false, "Something went wrong while separating the song." };
    }
}

int VocalSeparator::removeLeftoversIn (const juce::File& folder, juce::Time writtenBefore)
{
    int removed = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, ".*.partial", juce::File::findFiles))
    {
        const auto name = entry.getFile().getFileName();
        const bool stemPartial = name.contains (" (backing).wav.") || name.contains (" (vocals).wav.");

        if (stemPartial && entry.getModificationTime() < writtenBefore && entry.getFile().deleteFile())
            ++removed;
    }

    return removed;
}

SeparationResult VocalSeparator::separateFile (const juce::File& input, const juce::File& backing, const juce::File& vocals,
                                               const Separator& separator, Progress progress)
{
    // What interrupted separations left beside the stems goes first, also for stems named otherwise
    // (a song's second separation takes numbered names while the first one's stems exist).
    eng::SafeFileWriter::removeLeftovers (backing);
    eng::SafeFileWriter::removeLeftovers (vocals);
    removeLeftoversIn (backing.getParentDirectory(), juce::Time::getCurrentTime() - juce::RelativeTime::seconds (1.0));

    if (vocals.getParentDirectory() != backing.getParentDirectory())
        removeLeftoversIn (vocals.getParentDirectory(), juce::Time::getCurrentTime() - juce::RelativeTime::seconds (1.0));

    // Only a regular file (a guess would block for ever on a pipe), read as its extension says or,
    // where that format refuses it, as its content says: downloads are not always named for what they hold.
    // A file that is missing or refused is no question of its format.
    if (const auto fd = ::open (input.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); fd < 0)
        return { false, eng::FileError::fromErrno (errno).couldnt ("read that file") };
    else
        ::close (fd);

    juce::AudioFormatManager formats;
    eng::registerAudioFormats (formats);
    const auto reader = eng::AudioFileManager::createReaderFor (formats, input, 0, true);

    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels == 0
         || ! std::isfinite (reader->sampleRate) || reader->sampleRate <= 0.0)
        return { false, unreadableText };

    if (reader->lengthInSamples > (juce::int64) std::floor (reader->sampleRate * 60.0 * 20.0))
        return { false, tooLongText };

    ResampledSong song (*reader);
    return StreamingSeparation (song, separator, std::move (progress), backing, vocals).run();
}

bool VocalSeparator::separateBuffer (const juce::AudioBuffer<float>& mix, juce::AudioBuffer<float>& vocal,
                                     const Separator& separator, Progress progress, juce::String& reason)
{
    const auto n = mix.getNumSamples();
    vocal.setSize (2, n);
    vocal.clear();

    if (! separator)
    {
        reason = modelFailedText;
        return false;
    }

    if (n == 0)
        return true;

    const auto count = segmentCount (n);
    const auto window = makeSegmentWindow();
    std::vector<float> weights ((size_t) n, 0.0f);
    std::vector<float> inL ((size_t) segmentLength), inR ((size_t) segmentLength);
    std::vector<float> outL ((size_t) segmentLength), outR ((size_t) segmentLength);
    const auto rightChannel = mix.getNumChannels() > 1 ? 1 : 0;

    for (int i = 0; i < count; ++i)
    {
        if (progress && ! progress (segmentProgress (i, count)))
        {
            reason = stoppedText;
            return false;
        }

        const auto start = i * segmentHop;
        const auto length = juce::jmin (n - start, segmentLength);

        std::fill (inL.begin(), inL.end(), 0.0f);
        std::fill (inR.begin(), inR.end(), 0.0f);
        std::copy_n (mix.getReadPointer (0) + start, length, inL.begin());
        std::copy_n (mix.getReadPointer (rightChannel) + start, length, inR.begin());

        if (! separator (inL.data(), inR.data(), segmentLength, outL.data(), outR.data()))
        {
            reason = modelFailedText;
            return false;
        }

        blendSegment (window.data(), outL.data(), outR.data(), length,
                      vocal.getWritePointer (0) + start, vocal.getWritePointer (1) + start, weights.data() + start);
    }

    normaliseBlend (vocal.getWritePointer (0), vocal.getWritePointer (1), weights.data(), n);

    if (progress)
        progress (1.0f);

    return true;
}

bool VocalSeparator::writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer)
{
    StemFile stem (file);
    const auto right = buffer.getNumChannels() > 1 ? 1 : 0;

    return buffer.getNumChannels() > 0
        && stem.open()
        && stem.write (buffer.getReadPointer (0), buffer.getReadPointer (right), buffer.getNumSamples())
        && stem.finish()
        && stem.replaceTarget();
}

} // namespace qm
