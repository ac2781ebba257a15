#include "engine/render/Renderer.h"

#include "engine/core/Engine.h"
#include "engine/core/SafeFileWriter.h"
#include "engine/core/ThreadPoolJobWithProgress.h"
#include "engine/model/Edit.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/playback/GraphBuilder.h"

#include <limits>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
 #define QM_RENDER_SSE 1
#else
 #define QM_RENDER_SSE 0
#endif

namespace qm::eng
{

namespace
{
    /** The ints juce::AudioFormatWriter::writeFromFloatArrays makes of floats for integer files, four at
        a time: -1 and below give the lowest int, 1 and above the highest, anything else (NaN included)
        is scaled by the highest in double and rounded as juce::roundToInt does (to nearest, ties to even,
        NaN to the low word of its double). */
    void floatsToInts (const float* source, int* dest, int num) noexcept
    {
        constexpr auto highest = std::numeric_limits<int>::max(), lowest = std::numeric_limits<int>::min();
        constexpr auto roundingBias = 6755399441055744.0;     // 1.5 * 2^52: the int lands in the low word
        int i = 0;

       #if QM_RENDER_SSE
        const auto scale = _mm_set1_pd ((double) highest), bias = _mm_set1_pd (roundingBias);
        const auto one = _mm_set1_ps (1.0f), minusOne = _mm_set1_ps (-1.0f);
        const auto highestInts = _mm_set1_epi32 (highest), lowestInts = _mm_set1_epi32 (lowest);

        for (; i + 4 <= num; i += 4)
        {
            const auto x = _mm_loadu_ps (source + i);
            const auto first = _mm_add_pd (_mm_mul_pd (_mm_cvtps_pd (x), scale), bias);
            const auto second = _mm_add_pd (_mm_mul_pd (_mm_cvtps_pd (_mm_movehl_ps (x, x)), scale), bias);
            const auto rounded = _mm_castps_si128 (_mm_shuffle_ps (_mm_castpd_ps (first), _mm_castpd_ps (second), _MM_SHUFFLE (2, 0, 2, 0)));
            const auto high = _mm_castps_si128 (_mm_cmpge_ps (x, one));
            const auto low = _mm_castps_si128 (_mm_cmple_ps (x, minusOne));
            const auto clamped = _mm_or_si128 (_mm_and_si128 (high, highestInts), _mm_and_si128 (low, lowestInts));
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (dest + i),
                              _mm_or_si128 (_mm_andnot_si128 (_mm_or_si128 (high, low), rounded), clamped));
        }
       #endif

        for (; i < num; ++i)
        {
            const double x = source[i];
            dest[i] = x <= -1.0 ? lowest : (x >= 1.0 ? highest : juce::roundToInt ((double) highest * x));
        }
    }

    /** Renders a few blocks per run so the UI behaviour can show progress between them. */
    class RenderJob final : public ThreadPoolJobWithProgress
    {
    public:
        RenderJob (const juce::String& name, const Renderer::Parameters& p)
            : ThreadPoolJobWithProgress (name), params (p),
              readers (p.edit->engine.getAudioFileManager().formatManager, ReaderPool::Mode::blocking)
        {
        }

        bool prepare()
        {
            auto rate = params.sampleRateForAudio;
            auto blockSize = juce::jmax (16, params.blockSizeForAudio);

            if (rate <= 0.0 || params.time.isEmpty() || params.destFile == juce::File())
                return false;

            GraphBuilder::Options options;
            options.sampleRate = rate;
            options.blockSize = blockSize;
            options.tracks = params.tracksToDo;
            options.usePlugins = params.usePlugins;
            options.useMasterPlugins = params.useMasterPlugins;
            graph = GraphBuilder::build (*params.edit, options, readers);
            graph->setRenderThreads (params.numThreads);
            graph->reset();

            playhead = (juce::int64) std::llround (params.time.getStart() * rate);
            toDiscard = graph->getLatencySamples();
            toWrite = (juce::int64) std::llround (params.time.getEnd() * rate) - playhead;
            total = toWrite;
            block.setSize (2, blockSize);
            intLeft.resize ((size_t) blockSize);
            intRight.resize ((size_t) blockSize);

            // The old file stays whole until a complete render takes its place.
            auto out = destination.createStream();

            if (out == nullptr)
                return false;

            writer.reset (getFormat().createWriterFor (out.get(), rate, 2, params.bitDepth, {}, 0));

            if (writer == nullptr)
                return false;

            out.release();   // the writer owns it now
            return true;
        }

        JobStatus runJob() override
        {
            for (int i = 0; i < blocksPerRun && ok && toWrite > 0; ++i)
                renderBlock();

            return ok && toWrite > 0 ? jobNeedsRunningAgain : jobHasFinished;
        }

        float getCurrentTaskProgress() override
        {
            return total > 0 ? (float) (1.0 - (double) toWrite / (double) total) : 1.0f;
        }

        bool finish()
        {
            auto succeeded = ok && toWrite == 0 && writer != nullptr;
            writer.reset();   // completes the header and closes the stream

            if (graph != nullptr)
                graph->reset();

            graph.reset();

            return succeeded && destination.commit().wasOk() && hasExpectedLength();
        }

    private:
        static constexpr int blocksPerRun = 64;

        juce::AudioFormat& getFormat()
        {
            return params.audioFormat != nullptr ? *params.audioFormat : wav;
        }

        // A render counts only when the finished file is in place and reads back at full length.
        bool hasExpectedLength()
        {
            auto in = params.destFile.createInputStream();

            if (in == nullptr)
                return false;

            std::unique_ptr<juce::AudioFormatReader> reader (getFormat().createReaderFor (in.release(), true));
            return reader != nullptr && reader->lengthInSamples == total;
        }

        void renderBlock()
        {
            PlaybackGraph::ProcessContext context;
            context.editSample = playhead;
            context.numSamples = graph->getBlockSize();
            context.output = &block;
            context.isPlaying = true;
            context.isRendering = true;
            context.allNotesOff = firstBlock;
            firstBlock = false;

            graph->process (context);
            playhead += context.numSamples;

            auto skip = (int) juce::jmin ((juce::int64) context.numSamples, toDiscard);
            toDiscard -= skip;
            auto num = (int) juce::jmin ((juce::int64) (context.numSamples - skip), toWrite);

            if (num > 0)
            {
                ok = write (block.getReadPointer (0, skip), block.getReadPointer (1, skip), num);
                toWrite -= num;
            }
        }

        // Integer files get JUCE's conversion without its per-call allocations and double-precision loop.
        bool write (const float* left, const float* right, int num)
        {
            if (writer->isFloatingPoint())
            {
                const float* channels[] = { left, right };
                return writer->writeFromFloatArrays (channels, 2, num);
            }

            floatsToInts (left, intLeft.data(), num);
            floatsToInts (right, intRight.data(), num);
            const int* channels[] = { intLeft.data(), intRight.data(), nullptr };
            return writer->write (channels, num);
        }

        Renderer::Parameters params;
        SafeFileWriter destination { params.destFile };
        juce::WavAudioFormat wav;
        ReaderPool readers;
        std::unique_ptr<PlaybackGraph> graph;
        std::unique_ptr<juce::AudioFormatWriter> writer;
        juce::AudioBuffer<float> block;
        std::vector<int> intLeft, intRight;
        juce::int64 playhead = 0, toDiscard = 0, toWrite = 0, total = 0;
        bool firstBlock = true, ok = true;
    };
}

juce::File Renderer::renderToFile (const juce::String& taskName, const Parameters& params)
{
    if (params.edit == nullptr)
        return {};

    // The live graph shares the plug-ins: it stands still while they render at another rate.
    auto* live = params.edit->getCurrentPlaybackContext();

    if (live != nullptr)
        live->suspend();

    // Playback resumes on every way out, an exception from the render included.
    const juce::ScopeGuard resumeLive { [live]
    {
        if (live != nullptr)
            live->resume();
    } };

    RenderJob job (taskName, params);
    auto prepared = job.prepare();

    if (prepared)
        params.edit->engine.getUIBehaviour().runTaskWithProgressBar (job);

    auto succeeded = job.finish() && prepared;
    return succeeded ? params.destFile : juce::File();
}

} // namespace qm::eng
