#include "engine/playback/PlaybackGraph.h"

#include "engine/core/Decibels.h"
#include "engine/core/IDs.h"
#include "engine/plugins/AuxSendPlugin.h"
#include "engine/playback/LiveClipReader.h"

namespace qm::eng
{

namespace
{
    constexpr double muteRampSeconds = 0.005;
}

PlaybackGraph::PlaybackGraph (const juce::ValueTree& state, double rate, int block)
    : editState (state), sampleRate (rate), blockSize (block)
{
}

PlaybackGraph::~PlaybackGraph()
{
    editState.removeListener (this);
}

//==============================================================================
void PlaybackGraph::process (const ProcessContext& context) noexcept
{
    auto n = juce::jmin (context.numSamples, blockSize);

    if (n <= 0)
        return;

    for (auto& bus : buses)
        bus.clear (0, n);

    masterBuffer.clear (0, n);

    for (auto& track : tracks)
    {
        processTrack (*track, context);

        for (int ch = 0; ch < 2; ++ch)
            masterBuffer.addFrom (ch, 0, track->buffer, ch, 0, n);
    }

    masterMidi.clear();
    masterMidi.isAllNotesOff = context.allNotesOff;
    runChain (masterChain, masterBuffer, masterMidi, context, nullptr);

    if (auto* out = context.output)
        for (int ch = 0; ch < juce::jmin (2, out->getNumChannels()); ++ch)
            out->copyFrom (ch, 0, masterBuffer, ch, 0, n);
}

void PlaybackGraph::prefetchLoopStart (juce::Range<juce::int64> loop) noexcept
{
    for (auto& track : tracks)
    {
        for (auto& clip : track->clips)
        {
            if (clip->liveReader == nullptr || clip->startSample >= loop.getEnd() || clip->endSample <= loop.getStart())
                continue;

            // Where the clip first reads after the wrap: the loop start, or its own start within the loop.
            auto from = juce::jmax (loop.getStart(), clip->startSample);

            if (clip->resample)
            {
                const SincResampler::Mapping mapping { clip->startExact, clip->ratio, clip->sourceOffset };
                clip->liveReader->prefetch ((juce::int64) std::floor (mapping.positionOf (from)) - clip->resampler->getHalfWidth() + 1);
            }
            else
            {
                clip->liveReader->prefetch (from - clip->startSample + clip->sourceOffsetSamples);
            }
        }
    }
}

void PlaybackGraph::processTrack (TrackNode& track, const ProcessContext& context) noexcept
{
    auto n = context.numSamples;
    bool written = false;

    if (context.isPlaying)
        for (auto& clip : track.clips)
            written = processClip (*clip, context, track.buffer, ! written) || written;

    if (! written)
        track.buffer.clear (0, n);

    fillTrackMidi (track, context);

    // A track that sounds in full (the usual case) needs no gain pass at all.
    const float* ramp = updateMuteRamp (track, n) ? track.muteRamp.data() : nullptr;
    runChain (track.chain, track.buffer, track.midi, context, ramp);

    if (ramp != nullptr)
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::multiply (track.buffer.getWritePointer (ch), ramp, n);

    track.outputDelay.process (track.buffer, n);
}

bool PlaybackGraph::processClip (ClipNode& clip, const ProcessContext& context, juce::AudioBuffer<float>& trackBuffer,
                                 bool trackIsUnwritten) noexcept
{
    auto n = context.numSamples;
    auto from = context.editSample, to = from + n;

    if (to <= clip.startSample || from >= clip.activeEnd)
        return false;

    // A clip with nothing of its own to run writes straight into a track nothing has written yet.
    if (trackIsUnwritten && clip.chain.empty() && clip.alignDelay.getDelay() == 0)
    {
        fillClip (clip, trackBuffer, from, n);
        return true;
    }

    fillClip (clip, clip.buffer, from, n);

    if (! clip.chain.empty())
    {
        clip.midi.clear();
        clip.midi.isAllNotesOff = context.allNotesOff;
        runChain (clip.chain, clip.buffer, clip.midi, context, nullptr);
    }

    clip.alignDelay.process (clip.buffer, n);

    if (trackIsUnwritten)
        trackBuffer.clear (0, n);

    for (int ch = 0; ch < 2; ++ch)
        trackBuffer.addFrom (ch, 0, clip.buffer, ch, 0, n);

    return true;
}

void PlaybackGraph::fillClip (ClipNode& clip, juce::AudioBuffer<float>& dest, juce::int64 from, int n) noexcept
{
    auto a = juce::jmax (from, clip.startSample);
    auto b = juce::jmin (from + n, clip.endSample);

    if (a >= b || clip.reader == nullptr)
    {
        dest.clear (0, n);
        return;
    }

    // Only what the source does not write is cleared.
    auto first = (int) (a - from), last = (int) (b - from);

    if (first > 0)
        dest.clear (0, first);

    if (last < n)
        dest.clear (last, n - last);

    readClipSource (clip, dest, a, first, last - first);
    applyClipGain (clip, dest, a, first, last - first);
}

void PlaybackGraph::readSpan (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& dest, int destStart, int num,
                              juce::int64 sourceStart) noexcept
{
    // Only the part inside the file is read (a mapped reader refuses anything else); the rest is silence.
    auto inside = juce::Range<juce::int64> (0, reader.lengthInSamples)
                      .getIntersectionWith ({ sourceStart, sourceStart + num });

    if (inside.isEmpty())
    {
        dest.clear (destStart, num);
        return;
    }

    auto before = (int) (inside.getStart() - sourceStart);
    auto after = (int) (sourceStart + num - inside.getEnd());

    if (before > 0)
        dest.clear (destStart, before);

    if (after > 0)
        dest.clear (destStart + num - after, after);

    reader.read (&dest, destStart + before, (int) inside.getLength(), inside.getStart(), true, true);
}

void PlaybackGraph::readClipSource (ClipNode& clip, juce::AudioBuffer<float>& dest, juce::int64 from, int destStart, int num) noexcept
{
    auto& reader = *clip.reader;

    if (! clip.resample)
    {
        readSpan (reader, dest, destStart, num, from - clip.startSample + clip.sourceOffsetSamples);
        return;
    }

    auto& resampler = *clip.resampler;
    const SincResampler::Mapping mapping { clip.startExact, clip.ratio, clip.sourceOffset };
    const auto span = resampler.sourceSpan (mapping, from, num);
    auto base = span.getStart();
    auto count = (int) juce::jmin (span.getLength() + 1, (juce::int64) clip.sourceScratch.getNumSamples());

    readSpan (reader, clip.sourceScratch, 0, count, base);

    resampler.process ({ clip.sourceScratch.getReadPointer (0), clip.sourceScratch.getReadPointer (1), base },
                       mapping, from, dest.getWritePointer (0, destStart), dest.getWritePointer (1, destStart), num);
}

void PlaybackGraph::applyClipGain (ClipNode& clip, juce::AudioBuffer<float>& dest, juce::int64 from, int destStart, int num) noexcept
{
    auto firstRel = (double) from - clip.startExact;
    auto lastRemaining = clip.endExact - (double) (from + num - 1);
    auto inFadeIn = clip.fadeInSamples > 0.0 && firstRel < clip.fadeInSamples;
    auto inFadeOut = clip.fadeOutSamples > 0.0 && lastRemaining < clip.fadeOutSamples;

    if (! inFadeIn && ! inFadeOut)
    {
        dest.applyGain (destStart, num, clip.gain);
        return;
    }

    auto* left = dest.getWritePointer (0, destStart);
    auto* right = dest.getWritePointer (1, destStart);

    for (int i = 0; i < num; ++i)
    {
        auto g = (double) clip.gain;
        auto rel = firstRel + i;
        auto remaining = clip.endExact - (double) (from + i);

        if (clip.fadeInSamples > 0.0 && rel < clip.fadeInSamples)
            g *= juce::jmax (0.0, rel / clip.fadeInSamples);

        if (clip.fadeOutSamples > 0.0 && remaining < clip.fadeOutSamples)
            g *= juce::jmax (0.0, remaining / clip.fadeOutSamples);

        left[i] *= (float) g;
        right[i] *= (float) g;
    }
}

void PlaybackGraph::fillTrackMidi (TrackNode& track, const ProcessContext& context) noexcept
{
    track.midi.clear();
    track.midi.isAllNotesOff = context.allNotesOff;

    if (! context.isPlaying || track.midiEvents.empty())
        return;

    auto windowStart = context.editSample - track.midiDelay;
    auto windowEnd = windowStart + context.numSamples;
    auto it = std::lower_bound (track.midiEvents.begin(), track.midiEvents.end(), windowStart,
                                [] (const MidiEvent& e, juce::int64 s) { return e.sample < s; });

    for (; it != track.midiEvents.end() && it->sample < windowEnd; ++it)
        track.midi.addMidiMessage (it->message, (double) (it->sample - windowStart) / sampleRate);
}

bool PlaybackGraph::isSilenced (const TrackNode& track) const noexcept
{
    // Another track's solo never silences a return bus, so a soloed voice keeps its reverb.
    return track.muted.load (std::memory_order_relaxed)
            || (anySoloed.load (std::memory_order_relaxed) && ! track.soloed.load (std::memory_order_relaxed)
                 && ! track.isReturnBus);
}

bool PlaybackGraph::updateMuteRamp (TrackNode& track, int numSamples) noexcept
{
    auto target = isSilenced (track) ? 0.0f : 1.0f;
    auto* ramp = track.muteRamp.data();

    if (track.muteGain == target)
    {
        if (target == 1.0f)
            return false;

        juce::FloatVectorOperations::fill (ramp, target, numSamples);
        return true;
    }

    auto step = (float) (1.0 / (muteRampSeconds * sampleRate));

    for (int i = 0; i < numSamples; ++i)
    {
        track.muteGain = target > track.muteGain ? juce::jmin (target, track.muteGain + step)
                                                 : juce::jmax (target, track.muteGain - step);
        ramp[i] = track.muteGain;
    }

    return true;
}

void PlaybackGraph::runChain (std::vector<Step>& chain, juce::AudioBuffer<float>& buffer, MidiMessageArray& midi,
                              const ProcessContext& context, const float* muteRamp) noexcept
{
    auto n = context.numSamples;
    auto startTime = (double) context.editSample / sampleRate;

    PluginRenderContext rc;
    rc.destBuffer = &buffer;
    rc.bufferStartSample = 0;
    rc.bufferNumSamples = n;
    rc.bufferForMidiMessages = &midi;
    rc.editTime = TimeRange (startTime, startTime + n / sampleRate);
    rc.isPlaying = context.isPlaying;
    rc.isRendering = context.isRendering;

    for (auto& step : chain)
    {
        switch (step.kind)
        {
            case Step::Kind::plugin:
                if (step.plugin->isEnabled())
                    step.plugin->applyToBuffer (rc);
                else
                    step.bypassDelay.process (buffer, n);
                break;

            case Step::Kind::send:
            {
                auto gain = dbToGain (step.send->getGainDb());
                auto& bus = buses[(size_t) step.bus];

                // Nothing to delay or ramp (the usual case): straight into the bus.
                if (muteRamp == nullptr && step.tapDelay.getDelay() == 0)
                {
                    for (int ch = 0; ch < 2; ++ch)
                        bus.addFrom (ch, 0, buffer, ch, 0, n, gain);

                    break;
                }

                for (int ch = 0; ch < 2; ++ch)
                {
                    step.scratch.copyFrom (ch, 0, buffer.getReadPointer (ch), n, gain);

                    if (muteRamp != nullptr)
                        juce::FloatVectorOperations::multiply (step.scratch.getWritePointer (ch), muteRamp, n);
                }

                step.tapDelay.process (step.scratch, n);

                for (int ch = 0; ch < 2; ++ch)
                    bus.addFrom (ch, 0, step.scratch, ch, 0, n);
                break;
            }

            case Step::Kind::ret:
                step.ownDelay.process (buffer, n);

                for (int ch = 0; ch < 2; ++ch)
                    step.scratch.copyFrom (ch, 0, buses[(size_t) step.bus], ch, 0, n);

                step.busDelay.process (step.scratch, n);

                for (int ch = 0; ch < 2; ++ch)
                    buffer.addFrom (ch, 0, step.scratch, ch, 0, n);
                break;
        }
    }
}

//==============================================================================
void PlaybackGraph::reset() noexcept
{
    auto resetChain = [] (std::vector<Step>& chain)
    {
        for (auto& step : chain)
        {
            if (step.plugin != nullptr)
                step.plugin->reset();

            step.bypassDelay.clear();
            step.tapDelay.clear();
            step.ownDelay.clear();
            step.busDelay.clear();
        }
    };

    for (auto& track : tracks)
    {
        for (auto& clip : track->clips)
        {
            resetChain (clip->chain);
            clip->alignDelay.clear();
        }

        resetChain (track->chain);
        track->outputDelay.clear();
    }

    resetChain (masterChain);
}

//==============================================================================
void PlaybackGraph::updateSoloState()
{
    bool solo = false;

    for (auto& track : tracks)
        solo = solo || track->soloed.load();

    anySoloed = solo;
}

void PlaybackGraph::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (! tree.hasType (IDs::TRACK) || (property != IDs::mute && property != IDs::solo))
        return;

    for (auto& track : tracks)
    {
        if (track->state == tree)
        {
            track->muted = (bool) tree[IDs::mute];
            track->soloed = (bool) tree[IDs::solo];
        }
    }

    updateSoloState();
}

} // namespace qm::eng
