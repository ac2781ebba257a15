#include "engine/playback/TrackNode.h"

namespace qm::eng
{

namespace
{
    constexpr double muteRampSeconds = 0.005;
    // Below the last bit of a 20-bit sample; what a resting chain no longer puts out.
    constexpr float restLevel = 1.0e-6f;
    constexpr double restMarginSeconds = 0.5;
}

TrackNode::TrackNode (const juce::ValueTree& trackState, bool isReturnBus, int blockSize)
    : state (trackState), returnBus (isReturnBus)
{
    outputs.resize (1);
    outputs[0].setSize (2, blockSize);
    muteRamp.resize ((size_t) blockSize, 1.0f);
    midi.reserve (16);
}

void TrackNode::addClip (std::unique_ptr<ClipNode> clip)
{
    clips.push_back (std::move (clip));
}

void TrackNode::addInput (std::unique_ptr<InputNode> input)
{
    inputs.push_back (std::move (input));
}

void TrackNode::setMidi (std::vector<MidiEvent> events, int delaySamples)
{
    // Note-offs before note-ons at the same sample, so a repeated note sounds again.
    std::sort (events.begin(), events.end(), [] (const auto& a, const auto& b)
    {
        if (a.sample != b.sample)
            return a.sample < b.sample;

        return a.message.isNoteOff() && ! b.message.isNoteOff();
    });

    midiEvents = std::move (events);
    midiDelay = delaySamples;
    midi.reserve ((int) midiEvents.size() + 16);
}

void TrackNode::setChain (PluginChain newChain)
{
    chain = std::move (newChain);
    quietBeforeRest = chain.getQuietBeforeRest();
    chainLatency = chain.getLatency();
    resting = false;
    quietSamples = 0;
}

void TrackNode::setOutputDelay (int samples)
{
    outputDelay = LatencyDelay (samples);
}

void TrackNode::setMuteAndSolo (bool shouldBeMuted, bool shouldBeSoloed) noexcept
{
    muted = shouldBeMuted;
    soloed = shouldBeSoloed;
}

void TrackNode::settleMuteGain (bool anySoloed) noexcept
{
    muteGain = isSilenced (anySoloed) ? 0.0f : 1.0f;
}

//==============================================================================
void TrackNode::process (const BlockContext& block, AuxBuses& buses) noexcept
{
    auto n = block.numSamples;
    auto& buffer = useSlot (block.heldSlot);
    bool written = false;

    if (block.isPlaying)
        for (auto& clip : clips)
            written = clip->process (block, buses, buffer, ! written) || written;

    if (! written)
        buffer.clear (0, n);

    for (auto& input : inputs)
        input->process (block, buffer);

    fillMidi (block);

    // Sound coming in wakes a resting chain at once; renders always run every chain.
    const bool silentIn = ! written && inputs.empty() && midi.isEmpty();

    if (! silentIn || block.isRendering)
    {
        resting = false;
        quietSamples = 0;
    }

    // A track that sounds in full (the usual case) needs no gain pass at all.
    const float* ramp = updateMuteRamp (block) ? muteRamp.data() : nullptr;

    if (! resting)
    {
        chain.process (buffer, midi, block, buses, ramp);

        if (silentIn && ! block.isRendering)
            noteQuietOutput (buffer, block);

        if (ramp != nullptr)
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::multiply (buffer.getWritePointer (ch), ramp, n);
    }

    outputDelay.process (buffer, n);
}

juce::AudioBuffer<float>& TrackNode::useSlot (int slot) noexcept
{
    auto& last = outputs[current];
    current = (size_t) slot;
    auto& next = outputs[current];

    // A clear buffer stays clear where a block writes nothing in full, so the flag carries over.
    if (next.hasBeenCleared() != last.hasBeenCleared())
    {
        if (last.hasBeenCleared())
            next.clear();
        else
            next.getWritePointer (0);
    }

    return next;
}

void TrackNode::holdOutputs (int numSlots)
{
    const auto blockSize = outputs[0].getNumSamples();
    outputs.resize ((size_t) juce::jmax (1, numSlots));
    current = 0;

    for (auto& output : outputs)
        output.setSize (2, blockSize);

    // A send's share is the track's output where nothing after the send changes the buffer.
    chain.holdSends (numSlots, outputDelay.getDelay() == 0);
}

void TrackNode::reset() noexcept
{
    for (auto& clip : clips)
        clip->reset();

    for (auto& input : inputs)
        input->reset();

    chain.reset();
    outputDelay.clear();
    quietSamples = 0;

    // Emptied, a chain that may rest holds nothing that silence could still bring out.
    resting = quietBeforeRest >= 0.0 && outputs.size() <= 1;
}

bool TrackNode::playsTheSameAs (const TrackNode& other) const noexcept
{
    return state == other.state && chain.hasSamePluginsAs (other.chain);
}

void TrackNode::takeRestFrom (const TrackNode& previous) noexcept
{
    quietSamples = previous.quietSamples;
    resting = previous.resting;
}

void TrackNode::prefetchLoopStart (juce::Range<juce::int64> loop) noexcept
{
    for (auto& clip : clips)
        clip->prefetchLoopStart (loop);
}

void TrackNode::fillMidi (const BlockContext& block) noexcept
{
    midi.clear();
    midi.isAllNotesOff = block.allNotesOff;

    if (! block.isPlaying || midiEvents.empty())
        return;

    auto windowStart = block.editSample - midiDelay;
    auto windowEnd = windowStart + block.numSamples;
    auto it = std::lower_bound (midiEvents.begin(), midiEvents.end(), windowStart,
                                [] (const MidiEvent& e, juce::int64 s) { return e.sample < s; });

    for (; it != midiEvents.end() && it->sample < windowEnd; ++it)
        midi.addMidiMessage (it->message, (double) (it->sample - windowStart) / block.sampleRate);
}

void TrackNode::noteQuietOutput (const juce::AudioBuffer<float>& buffer, const BlockContext& block) noexcept
{
    // Outputs held for blocks ahead belong to threaded renders, which never rest.
    if (quietBeforeRest < 0.0 || outputs.size() > 1)
        return;

    // Written so that a NaN, which compares false, counts as sound.
    if (! (buffer.getMagnitude (0, block.numSamples) < restLevel))
    {
        quietSamples = 0;
        return;
    }

    quietSamples += block.numSamples;
    resting = quietSamples >= chainLatency + (juce::int64) ((quietBeforeRest + restMarginSeconds) * block.sampleRate);
}

bool TrackNode::isSilenced (bool anySoloed) const noexcept
{
    // Another track's solo never silences a return bus, so a soloed voice keeps its reverb.
    return muted.load (std::memory_order_relaxed)
            || (anySoloed && ! soloed.load (std::memory_order_relaxed) && ! returnBus);
}

bool TrackNode::updateMuteRamp (const BlockContext& block) noexcept
{
    auto numSamples = block.numSamples;
    auto target = isSilenced (block.anySoloed) ? 0.0f : 1.0f;
    auto* ramp = muteRamp.data();

    if (muteGain == target)
    {
        if (target == 1.0f)
            return false;

        juce::FloatVectorOperations::fill (ramp, target, numSamples);
        return true;
    }

    auto step = (float) (1.0 / (muteRampSeconds * block.sampleRate));

    for (int i = 0; i < numSamples; ++i)
    {
        muteGain = target > muteGain ? juce::jmin (target, muteGain + step)
                                     : juce::jmax (target, muteGain - step);
        ramp[i] = muteGain;
    }

    return true;
}

} // namespace qm::eng
