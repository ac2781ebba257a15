/*
 * Turns an edit into the parts of one playback graph: a node for each chosen track, the master
 * chain and, for live use, the click. Most of the work is latency bookkeeping: clips are levelled
 * within their track, plug-ins add to the track's figure, and sends, returns and finally whole
 * tracks are delayed to meet the slowest. Tracks without a return must be added first, because
 * they note in busArrival how late each bus is fed, and the return tracks read that. Plug-ins are
 * initialised as their steps are made, so building a graph already touches them.
 */
#include "engine/playback/GraphBuilder.h"

#include "engine/core/Engine.h"
#include "engine/devices/EditInputDevices.h"
#include "engine/devices/WaveInputDevice.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/model/TempoSequence.h"
#include "engine/playback/PluginStep.h"
#include "engine/playback/ReturnStep.h"
#include "engine/playback/SendStep.h"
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
    // These stay when usePlugins is off, so levels, panning and bus routing survive without the
    // effects.
    bool isMixerPlugin (Plugin& p)
    {
        return dynamic_cast<VolumeAndPanPlugin*> (&p) != nullptr || dynamic_cast<LevelMeterPlugin*> (&p) != nullptr
            || dynamic_cast<AuxSendPlugin*> (&p) != nullptr || dynamic_cast<AuxReturnPlugin*> (&p) != nullptr;
    }

    // One return is enough to make the whole track a return bus, and its own sends are then left
    // out.
    bool isReturnBusTrack (const AudioTrack& track)
    {
        for (auto* p : track.pluginList)
            if (dynamic_cast<AuxReturnPlugin*> (p) != nullptr)
                return true;

        return false;
    }

    // The sort key for return tracks: one with returns on buses 3 and 1 sorts as 1.
    int lowestReturnBus (const AudioTrack& track)
    {
        int bus = std::numeric_limits<int>::max();

        for (auto* p : track.pluginList)
            if (auto* r = dynamic_cast<AuxReturnPlugin*> (p))
                bus = juce::jmin (bus, r->getBusNumber());

        return bus;
    }

    // Tails add up because the plug-ins run in series, each ringing on what the one before still
    // gives: 2 s and 0.5 s at 48 kHz make 120000 samples.
    double tailSamplesOf (const PluginList& list, double rate)
    {
        double tail = 0.0;

        for (auto* p : list)
            tail += p->getTailLength();

        return tail * rate;
    }

    void addMidiClip (std::vector<TrackNode::MidiEvent>& events, MidiClip& clip, TempoSequence& tempo, double rate)
    {
        auto pos = clip.getPosition();
        auto contentStart = clip.getContentStartBeat();

        for (auto* note : clip.getSequence().getNotes())
        {
            auto onTime = tempo.toTime (contentStart + note->getStartBeat());

            // A note that starts before the clip is dropped whole, even if it would still sound
            // inside. One starting exactly at the end is out too, so adjoining clips don't both
            // play it.
            if (onTime < pos.getStart() || onTime >= pos.getEnd())
                continue;

            // A note reaching past the clip is cut at its end: in a clip from 2 s to 4 s, a note
            // from 3.5 s to 4.5 s at 48 kHz goes on at 168000 and off at 192000.
            auto offTime = juce::jmin (tempo.toTime (contentStart + note->getEndBeat()), pos.getEnd());
            auto channel = 1;
            auto pitch = juce::jlimit (0, 127, note->getNoteNumber());
            // The lowest velocity is 1, since a MIDI note-on with velocity 0 means note-off.
            auto velocity = (juce::uint8) juce::jlimit (1, 127, note->getVelocity());

            events.push_back ({ (juce::int64) std::llround (onTime * rate), juce::MidiMessage::noteOn (channel, pitch, velocity) });
            events.push_back ({ (juce::int64) std::llround (offTime * rate), juce::MidiMessage::noteOff (channel, pitch) });
        }
    }

    /** Chooses the nodes of one graph and lines their latencies up. */
    class Assembly
    {
    public:
        // The options are held by reference and must outlive this object. It serves one build, as
        // assemble() moves the parts out.
        Assembly (Edit& e, const GraphBuilder::Options& o, ReaderPool& r)
            : edit (e), options (o), readers (r), rate (o.sampleRate), blockSize (o.blockSize)
        {
        }

        PlaybackGraph::Parts assemble()
        {
            // Which tracks, and in which order: those without a return first, then the return buses by bus.
            juce::Array<AudioTrack*> plain, returns;

            for (auto* track : getAudioTracks (edit))
            {
                // An empty track list in the options means all tracks.
                if (! options.tracks.isEmpty() && ! options.tracks.contains (track->itemID))
                    continue;

                (isReturnBusTrack (*track) ? returns : plain).add (track);
            }

            std::stable_sort (returns.begin(), returns.end(),
                              [] (AudioTrack* a, AudioTrack* b) { return lowestReturnBus (*a) < lowestReturnBus (*b); });

            // Collected before the first addTrack, because makeTrackChain drops sends to buses
            // that nothing returns. Negative bus numbers count as unassigned.
            for (auto* track : returns)
                for (auto* p : track->pluginList)
                    if (auto* r = dynamic_cast<AuxReturnPlugin*> (p))
                        if (r->getBusNumber() >= 0)
                            returnedBuses.insert (r->getBusNumber());

            // Sized by the highest bus, not by how many there are: returns on buses 0 and 3 give 4
            // buses.
            parts.numBuses = returnedBuses.empty() ? 0 : *returnedBuses.rbegin() + 1;

            for (auto* track : plain)
                addTrack (*track, false);

            for (auto* track : returns)
                addTrack (*track, true);

            // Only now is each bus's latest arrival known. If one track sends at 100 samples and a
            // later one at 300, the first has to be aligned to 300 as well.
            for (auto* send : sends)
                send->alignTo (busArrival[send->getBus()]);

            lineUpTracks();
            return std::move (parts);
        }

    private:
        bool includes (Plugin& p) const
        {
            if (! options.usePlugins && ! isMixerPlugin (p))
                return false;

            return p.isEnabled() || ! edit.engine.getEngineBehaviour().dropsDisabledPlugins();
        }

        std::unique_ptr<PluginStep> makePluginStep (Plugin& p)
        {
            // Initialise first, then read the latency, which can depend on the rate. In samples, 5
            // ms at 48 kHz is 240; a negative value counts as 0.
            p.baseClassInitialise ({ rate, blockSize });
            parts.plugins.add (&p);
            return std::make_unique<PluginStep> (&p, juce::jmax (0, juce::roundToInt (p.getLatencySeconds() * rate)));
        }

        /** Plain plug-ins only (clip chains and the master chain have no sends or returns). */
        PluginChain makeSimpleChain (const PluginList& list)
        {
            PluginChain chain;

            for (auto* p : list)
                if (includes (*p) && dynamic_cast<AuxSendPlugin*> (p) == nullptr && dynamic_cast<AuxReturnPlugin*> (p) == nullptr)
                    chain.add (makePluginStep (*p));

            return chain;
        }

        void addTrack (AudioTrack& track, bool isReturnBus)
        {
            auto node = std::make_unique<TrackNode> (track.state, isReturnBus, blockSize);
            std::vector<std::unique_ptr<ClipNode>> clips;
            std::vector<TrackNode::MidiEvent> midiEvents;
            int clipLatency = 0;
            double clipTail = 0.0;

            // The first pass finds the slowest clip chain and longest tail; clips can be aligned
            // only once both are known. MIDI clips add no latency of their own.
            for (auto* clip : track.getClips())
            {
                if (auto* midiClip = dynamic_cast<MidiClip*> (clip))
                    addMidiClip (midiEvents, *midiClip, edit.getTempoSequence(), rate);
                else if (auto* audioClip = dynamic_cast<AudioClipBase*> (clip))
                {
                    clips.push_back (makeClip (*audioClip));
                    clipLatency = juce::jmax (clipLatency, clips.back()->getChainLatency());
                    clipTail = juce::jmax (clipTail, tailSamplesOf (audioClip->pluginList, rate));
                }
            }

            for (auto& c : clips)
            {
                c->align (clipLatency, clipTail);
                node->addClip (std::move (c));
            }

            // Inputs get the clips' latency too, so what is monitored enters the track chain in
            // step with the clips.
            if (options.isLive)
                addMonitoredInputs (*node, track, clipLatency);

            // MIDI reaches the chain as late as the clips' audio does.
            node->setMidi (std::move (midiEvents), clipLatency);

            auto latency = clipLatency;
            node->setChain (makeTrackChain (track, isReturnBus, latency));
            // Pushed together with the track, so both lists share an index, on which lineUpTracks
            // relies.
            outputLatencies.push_back (latency);
            parts.tracks.push_back (std::move (node));
        }

        std::unique_ptr<ClipNode> makeClip (AudioClipBase& clip)
        {
            auto pos = clip.getPosition();
            ClipNode::Placement placement;
            placement.start = pos.getStart();
            placement.end = pos.getEnd();
            placement.offset = pos.getOffset();
            // At -100 dB or below the gain becomes exactly 0.
            placement.gain = juce::Decibels::decibelsToGain (clip.getGainDB(), -100.0f);
            placement.fadeIn = clip.getFadeIn();
            placement.fadeOut = clip.getFadeOut();

            return std::make_unique<ClipNode> (placement, readers.getReader (clip.itemID, clip.getCurrentSourceFile()),
                                               rate, blockSize, makeSimpleChain (clip.pluginList));
        }

        /** Every wave input record-enabled for the track; whether it is heard follows its monitor mode live. */
        void addMonitoredInputs (TrackNode& node, AudioTrack& track, int clipLatency)
        {
            for (auto* instance : edit.getEditInputDevices().getInputInstances())
                if (auto* wave = dynamic_cast<WaveInputDevice*> (&instance->owner))
                    if (instance->isRecordingEnabled (track.itemID))
                        node.addInput (std::make_unique<InputNode> (*wave, clipLatency, blockSize));
        }

        /** The track's chain; latency comes in as the clips' and goes out as the track output's. */
        PluginChain makeTrackChain (AudioTrack& track, bool isReturnBus, int& latency)
        {
            PluginChain chain;

            for (auto* p : track.pluginList)
            {
                if (! includes (*p))
                    continue;

                if (auto* send = dynamic_cast<AuxSendPlugin*> (p))
                {
                    // The send is tapped at this point of the chain, so it arrives with the
                    // latency gathered so far; plug-ins after it don't count. Behind one plug-in
                    // of 240 samples, on a track with no clip latency, it arrives at 240.
                    auto bus = send->getBusNumber();

                    // Tracks with a return send nowhere, so the buses form no cycle.
                    if (isReturnBus || returnedBuses.count (bus) == 0)
                        continue;

                    parts.plugins.add (p);
                    auto step = std::make_unique<SendStep> (*send, bus, latency, blockSize);
                    sends.push_back (step.get());
                    chain.add (std::move (step));
                    busArrival[bus] = juce::jmax (busArrival[bus], latency);
                }
                else if (auto* ret = dynamic_cast<AuxReturnPlugin*> (p))
                {
                    if (! isReturnBus || ret->getBusNumber() < 0)
                        continue;

                    parts.plugins.add (p);
                    // A bus that nothing sends to reads as 0 here. The final values are in place,
                    // since return tracks are added last and send nowhere.
                    auto arrival = busArrival[ret->getBusNumber()];
                    // The earlier of the two signals waits for the later. With the track at 100
                    // and the bus at 300, the track's own signal is delayed by 200 and the bus by
                    // 0; with the bus at 50 it is 0 and 50.
                    auto aligned = juce::jmax (latency, arrival);
                    chain.add (std::make_unique<ReturnStep> (p, ret->getBusNumber(), aligned - latency, aligned - arrival, blockSize));
                    latency = aligned;
                }
                else
                {
                    auto step = makePluginStep (*p);
                    latency += step->getLatency();
                    chain.add (std::move (step));
                }
            }

            return chain;
        }

        /** Every track reaches the master as late as the latest one; the master chain follows. */
        void lineUpTracks()
        {
            int masterInput = 0;

            for (auto l : outputLatencies)
                masterInput = juce::jmax (masterInput, l);

            // Latencies of 0, 240 and 100 get delays of 240, 0 and 140.
            for (size_t i = 0; i < parts.tracks.size(); ++i)
                parts.tracks[i]->setOutputDelay (masterInput - outputLatencies[i]);

            parts.latency = masterInput;

            // The master volume follows the master plug-ins and is left out along with them.
            if (options.useMasterPlugins)
            {
                parts.masterChain = makeSimpleChain (edit.getMasterPluginList());

                if (auto volume = edit.getMasterVolumePlugin())
                    parts.masterChain.add (makePluginStep (*volume));

                parts.latency += parts.masterChain.getLatency();
            }

            // Made last because it takes the full latency, master chain included. Tempo and beats
            // per bar are those at time 0.
            if (options.isLive)
            {
                auto& tempo = edit.getTempoSequence();
                parts.click = std::make_unique<ClickNode> (rate, tempo.getTempoAt (0.0).getBpm(),
                                                           tempo.getTimeSigAt (0.0).numerator.get(), parts.latency);
            }
        }

        Edit& edit;
        const GraphBuilder::Options& options;
        ReaderPool& readers;
        const double rate;
        const int blockSize;

        PlaybackGraph::Parts parts;
        std::set<int> returnedBuses;
        std::map<int, int> busArrival;          // bus -> latency at which its sends arrive
        // Not owned: the steps live in the track chains held by parts, so these pointers are used
        // only before assemble() returns.
        std::vector<SendStep*> sends;
        std::vector<int> outputLatencies;
    };
}

std::unique_ptr<PlaybackGraph> GraphBuilder::build (Edit& edit, const Options& options, ReaderPool& readers)
{
    return std::make_unique<PlaybackGraph> (edit.state, options.sampleRate, options.blockSize,
                                            Assembly (edit, options, readers).assemble());
}

} // namespace qm::eng
