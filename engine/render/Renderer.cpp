#include "engine/render/Renderer.h"

#include "engine/core/Engine.h"
#include "engine/core/SafeFileWriter.h"
#include "engine/core/ThreadPoolJobWithProgress.h"
#include "engine/model/Edit.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/playback/GraphBuilder.h"

namespace qm::eng
{

namespace
{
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
                const float* channels[2] = { block.getReadPointer (0, skip), block.getReadPointer (1, skip) };
                ok = writer->writeFromFloatArrays (channels, 2, num);
                toWrite -= num;
            }
        }

        Renderer::Parameters params;
        SafeFileWriter destination { params.destFile };
        juce::WavAudioFormat wav;
        ReaderPool readers;
        std::unique_ptr<PlaybackGraph> graph;
        std::unique_ptr<juce::AudioFormatWriter> writer;
        juce::AudioBuffer<float> block;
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

    RenderJob job (taskName, params);
    auto prepared = job.prepare();

    if (prepared)
        params.edit->engine.getUIBehaviour().runTaskWithProgressBar (job);

    auto succeeded = job.finish() && prepared;

    if (live != nullptr)
        live->resume();

    return succeeded ? params.destFile : juce::File();
}

} // namespace qm::eng
