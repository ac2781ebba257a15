#include "engine/playback/GraphBuilder.h"
#include "engine/playback/LiveClipReader.h"

#include "engine/core/Engine.h"
#include "engine/core/IDs.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/model/TempoSequence.h"
#include "engine/plugins/AuxReturnPlugin.h"
#include "engine/plugins/AuxSendPlugin.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

#include <map>
#include <set>

namespace qm::eng
{

namespace
{
    using Step = PlaybackGraph::Step;

    bool isMixerPlugin (Plugin& p)
    {
        return dynamic_cast<VolumeAndPanPlugin*> (&p) != nullptr || dynamic_cast<LevelMeterPlugin*> (&p) != nullptr
            || dynamic_cast<AuxSendPlugin*> (&p) != nullptr || dynamic_cast<AuxReturnPlugin*> (&p) != nullptr;
    }

    bool isReturnBusTrack (const AudioTrack& track)
    {
        for (auto* p : track.pluginList)
            if (dynamic_cast<AuxReturnPlugin*> (p) != nullptr)
                return true;

        return false;
    }

    int lowestReturnBus (const AudioTrack& track)
    {
        int bus = std::numeric_limits<int>::max();

        for (auto* p : track.pluginList)
            if (auto* r = dynamic_cast<AuxReturnPlugin*> (p))
                bus = juce::jmin (bus, r->getBusNumber());

        return bus;
    }

    /** Builds the steps of one chain; sends and returns only where wanted. */
    struct ChainMaker
    {
        Edit& edit;
        const GraphBuilder::Options& options;
        PlaybackGraph& graph;
        juce::ReferenceCountedArray<Plugin>& allPlugins;

        bool includes (Plugin& p) const
        {
            if (! options.usePlugins && ! isMixerPlugin (p))
                return false;

            return p.isEnabled() || ! edit.engine.getEngineBehaviour().dropsDisabledPlugins();
        }

        int latencyOf (Plugin& p) const
        {
            return juce::jmax (0, juce::roundToInt (p.getLatencySeconds() * options.sampleRate));
        }

        Step makePluginStep (Plugin& p)
        {
            p.baseClassInitialise ({ options.sampleRate, options.blockSize });
            allPlugins.add (&p);

            Step step;
            step.kind = Step::Kind::plugin;
            step.plugin = &p;
            step.latency = latencyOf (p);
            step.bypassDelay = LatencyDelay (step.latency);
            return step;
        }

        /** Plain plug-ins only (clip chains and the master chain have no sends or returns). */
        std::vector<Step> makeSimpleChain (const PluginList& list, int& latency)
        {
            std::vector<Step> chain;

            for (auto* p : list)
            {
                if (! includes (*p) || dynamic_cast<AuxSendPlugin*> (p) != nullptr || dynamic_cast<AuxReturnPlugin*> (p) != nullptr)
                    continue;

                chain.push_back (makePluginStep (*p));
                latency += chain.back().latency;
            }

            return chain;
        }

        double tailSamplesOf (const PluginList& list) const
        {
            double tail = 0.0;

            for (auto* p : list)
                tail += p->getTailLength();

            return tail * options.sampleRate;
        }
    };

    void addMidiClip (PlaybackGraph::TrackNode& node, MidiClip& clip, TempoSequence& tempo, double rate)
    {
        auto pos = clip.getPosition();
        auto contentStart = clip.getContentStartBeat();

        for (auto* note : clip.getSequence().getNotes())
        {
            auto onTime = tempo.toTime (contentStart + note->getStartBeat());

            if (onTime < pos.getStart() || onTime >= pos.getEnd())
                continue;

            auto offTime = juce::jmin (tempo.toTime (contentStart + note->getEndBeat()), pos.getEnd());
            auto channel = 1;
            auto pitch = juce::jlimit (0, 127, note->getNoteNumber());
            auto velocity = (juce::uint8) juce::jlimit (1, 127, note->getVelocity());

            node.midiEvents.push_back ({ (juce::int64) std::llround (onTime * rate),
                                         juce::MidiMessage::noteOn (channel, pitch, velocity) });
            node.midiEvents.push_back ({ (juce::int64) std::llround (offTime * rate),
                                         juce::MidiMessage::noteOff (channel, pitch) });
        }
    }
}

std::unique_ptr<PlaybackGraph> GraphBuilder::build (Edit& edit, const Options& options, ReaderPool& readers)
{
    std::unique_ptr<PlaybackGraph> graph (new PlaybackGraph (edit.state, options.sampleRate, options.blockSize));
    auto& g = *graph;
    auto rate = options.sampleRate;
    auto blockSize = options.blockSize;
    ChainMaker maker { edit, options, g, g.plugins };

    // Which tracks, and in which order: those without a return first, then the return buses by bus.
    juce::Array<AudioTrack*> plain, returns;

    for (auto* track : getAudioTracks (edit))
    {
        if (! options.tracks.isEmpty() && ! options.tracks.contains (track->itemID))
            continue;

        (isReturnBusTrack (*track) ? returns : plain).add (track);
    }

    std::stable_sort (returns.begin(), returns.end(),
                      [] (AudioTrack* a, AudioTrack* b) { return lowestReturnBus (*a) < lowestReturnBus (*b); });

    std::set<int> returnedBuses;

    for (auto* track : returns)
        for (auto* p : track->pluginList)
            if (auto* r = dynamic_cast<AuxReturnPlugin*> (p))
                if (r->getBusNumber() >= 0)
                    returnedBuses.insert (r->getBusNumber());

    auto numBuses = returnedBuses.empty() ? 0 : *returnedBuses.rbegin() + 1;
    std::map<int, int> busArrival;                 // bus -> latency at which its sends arrive
    std::vector<Step*> sendSteps;
    std::vector<int> outputLatencies;

    auto buildTrack = [&] (AudioTrack& track, bool isReturnBus)
    {
        auto node = std::make_unique<PlaybackGraph::TrackNode>();
        node->state = track.state;
        node->isReturnBus = isReturnBus;
        node->muted = (bool) track.state[IDs::mute];
        node->soloed = (bool) track.state[IDs::solo];
        node->buffer.setSize (2, blockSize);
        node->muteRamp.resize ((size_t) blockSize, 1.0f);

        // Clips and their own chains.
        int clipLatency = 0;
        std::vector<int> clipChainLatencies;
        double clipTail = 0.0;

        for (auto* clip : track.getClips())
        {
            if (auto* midiClip = dynamic_cast<MidiClip*> (clip))
            {
                addMidiClip (*node, *midiClip, edit.getTempoSequence(), rate);
                continue;
            }

            auto* audioClip = dynamic_cast<AudioClipBase*> (clip);

            if (audioClip == nullptr)
                continue;

            auto pos = audioClip->getPosition();
            auto c = std::make_unique<PlaybackGraph::ClipNode>();
            c->startExact = pos.getStart() * rate;
            c->endExact = pos.getEnd() * rate;
            c->startSample = (juce::int64) std::llround (c->startExact);
            c->endSample = (juce::int64) std::llround (c->endExact);
            c->gain = juce::Decibels::decibelsToGain (audioClip->getGainDB(), -100.0f);
            c->fadeInSamples = juce::jmax (0.0, audioClip->getFadeIn()) * rate;
            c->fadeOutSamples = juce::jmax (0.0, audioClip->getFadeOut()) * rate;
            c->reader = readers.getReader (audioClip->itemID, audioClip->getCurrentSourceFile());
            c->liveReader = dynamic_cast<LiveClipReader*> (c->reader.get());
            c->buffer.setSize (2, blockSize);

            if (c->reader != nullptr && c->reader->sampleRate > 0.0)
            {
                auto fileRate = c->reader->sampleRate;
                c->ratio = fileRate / rate;
                c->sourceOffset = pos.getOffset() * fileRate;
                c->sourceOffsetSamples = (juce::int64) std::llround (c->sourceOffset);
                c->resample = fileRate != rate;

                if (c->resample)
                {
                    c->resampler = SincResampler::forRatio (c->ratio);
                    auto span = (int) std::ceil (blockSize * c->ratio) + 2 * c->resampler->getHalfWidth() + 4;
                    c->sourceScratch.setSize (2, span);
                }
            }

            int chainLatency = 0;
            c->chain = maker.makeSimpleChain (audioClip->pluginList, chainLatency);
            c->midi.reserve (16);
            clipChainLatencies.push_back (chainLatency);
            clipTail = juce::jmax (clipTail, maker.tailSamplesOf (audioClip->pluginList));
            clipLatency = juce::jmax (clipLatency, chainLatency);
            node->clips.push_back (std::move (c));
        }

        for (size_t i = 0; i < node->clips.size(); ++i)
        {
            auto& c = *node->clips[i];
            c.alignDelay = LatencyDelay (clipLatency - clipChainLatencies[i]);
            c.activeEnd = c.endSample + clipLatency + (juce::int64) std::ceil (clipTail);
        }

        // MIDI reaches the chain as late as the clips' audio does.
        std::sort (node->midiEvents.begin(), node->midiEvents.end(), [] (const auto& a, const auto& b)
        {
            if (a.sample != b.sample)
                return a.sample < b.sample;

            return a.message.isNoteOff() && ! b.message.isNoteOff();
        });
        node->midiDelay = clipLatency;
        node->midi.reserve ((int) node->midiEvents.size() + 16);

        // The track chain.
        int latency = clipLatency;

        for (auto* p : track.pluginList)
        {
            if (! maker.includes (*p))
                continue;

            if (auto* send = dynamic_cast<AuxSendPlugin*> (p))
            {
                if (isReturnBus || returnedBuses.count (send->getBusNumber()) == 0)
                    continue;

                g.plugins.add (p);
                Step step;
                step.kind = Step::Kind::send;
                step.plugin = p;
                step.send = send;
                step.bus = send->getBusNumber();
                step.tapLatency = latency;
                step.scratch.setSize (2, blockSize);
                node->chain.push_back (std::move (step));
                busArrival[send->getBusNumber()] = juce::jmax (busArrival[send->getBusNumber()], latency);
                continue;
            }

            if (auto* ret = dynamic_cast<AuxReturnPlugin*> (p))
            {
                if (! isReturnBus || ret->getBusNumber() < 0)
                    continue;

                g.plugins.add (p);
                auto arrival = busArrival[ret->getBusNumber()];
                auto aligned = juce::jmax (latency, arrival);
                Step step;
                step.kind = Step::Kind::ret;
                step.plugin = p;
                step.bus = ret->getBusNumber();
                step.ownDelay = LatencyDelay (aligned - latency);
                step.busDelay = LatencyDelay (aligned - arrival);
                step.scratch.setSize (2, blockSize);
                node->chain.push_back (std::move (step));
                latency = aligned;
                continue;
            }

            node->chain.push_back (maker.makePluginStep (*p));
            latency += node->chain.back().latency;
        }

        // Send taps are lined up once every track's chain is known.
        for (auto& step : node->chain)
            if (step.kind == Step::Kind::send)
                sendSteps.push_back (&step);

        outputLatencies.push_back (latency);
        g.tracks.push_back (std::move (node));
    };

    for (auto* track : plain)
        buildTrack (*track, false);

    for (auto* track : returns)
        buildTrack (*track, true);

    for (auto* step : sendSteps)
        step->tapDelay = LatencyDelay (busArrival[step->bus] - step->tapLatency);

    g.buses.resize ((size_t) numBuses);

    for (auto& bus : g.buses)
        bus.setSize (2, blockSize);

    // Every track reaches the master as late as the latest one.
    int masterInput = 0;

    for (auto l : outputLatencies)
        masterInput = juce::jmax (masterInput, l);

    for (size_t i = 0; i < g.tracks.size(); ++i)
    {
        g.tracks[i]->outputLatency = outputLatencies[i];
        g.tracks[i]->outputDelay = LatencyDelay (masterInput - outputLatencies[i]);
    }

    int latency = masterInput;

    if (options.useMasterPlugins)
    {
        g.masterChain = maker.makeSimpleChain (edit.getMasterPluginList(), latency);

        if (auto volume = edit.getMasterVolumePlugin())
            g.masterChain.push_back (maker.makePluginStep (*volume));
    }

    g.masterBuffer.setSize (2, blockSize);
    g.masterMidi.reserve (16);
    g.latency = latency;
    g.updateSoloState();

    for (auto& track : g.tracks)
        track->muteGain = g.isSilenced (*track) ? 0.0f : 1.0f;

    g.editState.addListener (&g);     // listeners belong to this ValueTree object, so the graph adds and removes through its own
    return graph;
}

} // namespace qm::eng
