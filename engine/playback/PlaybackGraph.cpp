/*
 * Mixes a block by running the tracks into buses and a master buffer, then the master chain, then
 * the click. With workers set, plain tracks are computed some blocks ahead into slots, and later
 * calls only add up the slot that is due. Mute, solo and click settings arrive through tree
 * callbacks; the solo flag is atomic because process reads it while a callback may write it.
 */
#include "engine/playback/PlaybackGraph.h"

#include "engine/core/IDs.h"
#include "engine/playback/BlockSums.h"

namespace qm::eng
{

PlaybackGraph::PlaybackGraph (const juce::ValueTree& state, double rate, int block, Parts parts)
    : editState (state), sampleRate (rate), blockSize (block), latency (parts.latency),
      tracks (std::move (parts.tracks)), buses (parts.numBuses, block), masterChain (std::move (parts.masterChain)),
      plugins (std::move (parts.plugins)), click (std::move (parts.click))
{
    masterBuffer.setSize (2, blockSize);
    masterMidi.reserve (16);

    // Paired with removeGraphUse in the destructor, so every plug-in's use count balances.
    for (auto* p : plugins)
        p->addGraphUse();

    for (auto& track : tracks)
        track->setMuteAndSolo ((bool) track->getState()[IDs::mute], (bool) track->getState()[IDs::solo]);

    // Stops at the first return, so this relies on the builder putting every return after the
    // plain tracks.
    while (numPlainTracks < (int) tracks.size() && ! tracks[(size_t) numPlainTracks]->isReturnBus())
        ++numPlainTracks;

    // Needs each track's solo flag from the loop above, and has to come before the mute gains are
    // settled from the result.
    updateSoloState();
    updateClickSettings();

    for (auto& track : tracks)
        track->settleMuteGain (anySoloed.load());

    // Comes last, so no callback meets a half-built graph.
    editState.addListener (this);
}

PlaybackGraph::~PlaybackGraph()
{
    editState.removeListener (this);

    for (auto* p : plugins)
        p->removeGraphUse();
}

//==============================================================================
void PlaybackGraph::process (const ProcessContext& context) noexcept
{
    // A longer request is cut to the block size the buffers were made for; the rest of the output
    // is left untouched.
    auto n = juce::jmin (context.numSamples, blockSize);

    if (n <= 0)
        return;

    BlockContext block;
    block.editSample = context.editSample;
    block.numSamples = n;
    block.sampleRate = sampleRate;
    block.isPlaying = context.isPlaying;
    block.isRendering = context.isRendering;
    block.allNotesOff = context.allNotesOff;
    // Read once, so a solo change during the block cannot reach some tracks and not others.
    block.anySoloed = anySoloed.load (std::memory_order_relaxed);
    block.inputOffset = context.inputOffset;

    buses.clear (n);
    masterBuffer.clear (0, n);

    if (workers != nullptr)
    {
        processTracksInParallel (block);
    }
    else
    {
        for (auto& track : tracks)
        {
            track->process (block, buses);
            addToMaster (*track, n);
        }
    }

    masterMidi.clear();
    masterMidi.isAllNotesOff = context.allNotesOff;
    masterChain.process (masterBuffer, masterMidi, block, buses, nullptr);

    if (auto* out = context.output)
    {
        // A mono output gets the left channel only, and channels beyond the second keep what they
        // held.
        for (int ch = 0; ch < juce::jmin (2, out->getNumChannels()); ++ch)
            out->copyFrom (ch, 0, masterBuffer, ch, 0, n);

        if (click != nullptr)
            click->process (block, *out, context.clickForcedBefore);
    }
}

void PlaybackGraph::processTracksInParallel (const BlockContext& block) noexcept
{
    auto n = block.numSamples;
    // With blocks of 512 from sample 0, slot 3 holds the block at 0 + 3 * 512 = 1536.
    auto expected = aheadStart + (juce::int64) aheadNext * blockSize;

    // The slots are of no use once used up, after a jump, for a short block, or when notes must
    // stop, as they were computed without that flag.
    if (aheadNext >= aheadCount || block.editSample != expected || n != blockSize || block.allNotesOff)
        processAhead (block);

    // Everything reaches the buses and the master in track order, with the same sums as one thread makes.
    auto slot = aheadNext++;

    // Returns read the buses, so every held send must be in before the next loop.
    for (int i = 0; i < numPlainTracks; ++i)
        tracks[(size_t) i]->addHeldSends (buses, slot);

    for (auto i = (size_t) numPlainTracks; i < tracks.size(); ++i)
        tracks[i]->process (block, buses);

    for (int i = 0; i < numPlainTracks; ++i)
        blockSums::addStereo (masterBuffer, tracks[(size_t) i]->getOutput (slot), n);

    for (auto i = (size_t) numPlainTracks; i < tracks.size(); ++i)
        addToMaster (*tracks[i], n);
}

void PlaybackGraph::processAhead (const BlockContext& first) noexcept
{
    // Tracks without returns read no bus and share nothing else that changes, so they run at once,
    // each through the blocks ahead; they and their sends keep their outputs until the block's turn.
    aheadStart = first.editSample;
    aheadNext = 0;
    // A short block breaks the even spacing that slot positions are worked out from, so nothing is
    // computed beyond it.
    aheadCount = first.numSamples == blockSize ? blocksAhead : 1;

    auto processPlain = [this, &first] (int i) noexcept
    {
        auto& track = *tracks[(size_t) i];
        // Each track changes its own copy, because several threads run this at once.
        auto block = first;

        // Blocks go in time order within a track, since its plug-ins and delays carry state from
        // one to the next.
        for (int k = 0; k < aheadCount; ++k)
        {
            block.editSample = first.editSample + (juce::int64) k * blockSize;
            // Only the first block follows the jump or stop; repeating the flag would cut notes in
            // every later one.
            block.allNotesOff = first.allNotesOff && k == 0;
            block.heldSlot = k;
            track.process (block, buses);
        }
    };

    // The slots are read right after this and the lambda refers to this call's variables, so all
    // tracks must be done when run returns.
    workers->run (numPlainTracks, processPlain);
}

void PlaybackGraph::addToMaster (const TrackNode& track, int n) noexcept
{
    blockSums::addStereo (masterBuffer, track.getOutput(), n);
}

void PlaybackGraph::setRenderThreads (int numThreads)
{
    workers.reset();
    // The calling thread works too: 8 threads for 3 plain tracks give min(8, 3) - 1 = 2 workers.
    // One thread or no plain tracks gives none, and process takes the sequential path.
    auto numWorkers = juce::jmin (numThreads, numPlainTracks) - 1;
    auto slots = numWorkers > 0 ? blocksAhead : 0;

    for (int i = 0; i < numPlainTracks; ++i)
        tracks[(size_t) i]->holdOutputs (slots);

    // Leaves no slot due, so the next block is computed afresh into the new slots.
    aheadCount = aheadNext = 0;

    if (numWorkers > 0)
        workers = std::make_unique<RenderWorkers> (numWorkers);
}

void PlaybackGraph::takeRestFrom (const PlaybackGraph& previous) noexcept
{
    const auto numOld = previous.tracks.size();
    size_t next = 0;

    // Tracks keep their order when one comes or goes, so each search starts after the last match:
    // a shifted song costs one look a track, not one for every pair.
    for (auto& track : tracks)
    {
        // Going from A B C D to A C D, A matches at 0, C is found at 2 after one miss, and D at 3
        // at once. A track without a match looks at all the old ones and leaves next where it was.
        // With no old tracks the loop never runs, so the modulo never divides by zero.
        for (size_t k = 0; k < numOld; ++k)
        {
            const auto j = (next + k) % numOld;

            if (track->playsTheSameAs (*previous.tracks[j]))
            {
                track->takeRestFrom (*previous.tracks[j]);
                next = j + 1;
                break;
            }
        }
    }
}

void PlaybackGraph::reset() noexcept
{
    for (auto& track : tracks)
        track->reset();

    masterChain.reset();
}

void PlaybackGraph::prefetchLoopStart (juce::Range<juce::int64> loop) noexcept
{
    for (auto& track : tracks)
        track->prefetchLoopStart (loop);
}

//==============================================================================
void PlaybackGraph::updateSoloState()
{
    bool solo = false;

    for (auto& track : tracks)
        solo = solo || track->isSoloed();

    anySoloed = solo;
}

void PlaybackGraph::updateClickSettings()
{
    if (click == nullptr)
        return;

    // Without this child the tree is invalid and its properties read as void: the click is off,
    // with a gain of 0.5.
    auto settings = editState.getChildWithName (IDs::CLICKTRACK);
    click->setSettings ((bool) settings[IDs::enabled], (bool) settings[IDs::emphasiseBars],
                        (float) settings.getProperty (IDs::gain, 0.5f));
}

void PlaybackGraph::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree.hasType (IDs::CLICKTRACK))
        updateClickSettings();

    // The listener hears changes anywhere below the edit, so everything but a track's mute and
    // solo is dropped here.
    if (! tree.hasType (IDs::TRACK) || (property != IDs::mute && property != IDs::solo))
        return;

    for (auto& track : tracks)
        if (track->getState() == tree)
            track->setMuteAndSolo ((bool) tree[IDs::mute], (bool) tree[IDs::solo]);

    // Worked out from all tracks, since clearing one solo says nothing about the others.
    updateSoloState();
}

} // namespace qm::eng
