#include "engine/plugins/ExternalPlugin.h"
#include "engine/core/Engine.h"
#include "engine/core/IDs.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/Edit.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/plugins/PluginManager.h"

namespace qm::eng
{

namespace
{
    constexpr int reportCheckMs = 100;
    constexpr size_t midiBytesPerBlock = 8192;
    constexpr double fallbackRate = 48000.0;
    constexpr int fallbackBlockSize = 512;

    // Silence a plug-in is run over before it is heard: at least this long, so that values taken at a
    // control rate (often every millisecond, counted from the activation) have been taken many times
    // over, and at least two blocks, for values that reach the sound a block after they are taken.
    constexpr double settleSeconds = 0.01;
    constexpr int settleMinBlocks = 2;
}

ExternalPlugin::ExternalPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    findDescription();

    if (! missing)
        loadInstance();
}

ExternalPlugin::~ExternalPlugin()
{
    stopTimer();

    if (instance != nullptr)
    {
        instance->removeListener (this);
        instance->releaseResources();
    }
}

//==============================================================================
void ExternalPlugin::writeDescription (juce::ValueTree& v, const juce::PluginDescription& d)
{
    v.setProperty (IDs::name, d.name, nullptr);
    v.setProperty (IDs::manufacturer, d.manufacturerName, nullptr);
    v.setProperty (IDs::version, d.version, nullptr);
    v.setProperty (IDs::format, d.pluginFormatName, nullptr);
    v.setProperty (IDs::category, d.category, nullptr);
    v.setProperty (IDs::fileOrIdentifier, d.fileOrIdentifier, nullptr);
    v.setProperty (IDs::uniqueId, juce::String::toHexString (d.uniqueId), nullptr);
    v.setProperty (IDs::deprecatedUid, juce::String::toHexString (d.deprecatedUid), nullptr);
    v.setProperty (IDs::isInstrument, d.isInstrument, nullptr);
    v.setProperty (IDs::identifier, d.createIdentifierString(), nullptr);
}

juce::PluginDescription ExternalPlugin::readDescription (const juce::ValueTree& v)
{
    juce::PluginDescription d;
    d.name = v[IDs::name].toString();
    d.descriptiveName = d.name;
    d.manufacturerName = v[IDs::manufacturer].toString();
    d.version = v[IDs::version].toString();
    d.pluginFormatName = v[IDs::format].toString();
    d.category = v[IDs::category].toString();
    d.fileOrIdentifier = v[IDs::fileOrIdentifier].toString();
    d.uniqueId = v[IDs::uniqueId].toString().getHexValue32();
    d.deprecatedUid = v[IDs::deprecatedUid].toString().getHexValue32();
    d.isInstrument = (bool) v[IDs::isInstrument];
    return d;
}

void ExternalPlugin::findDescription()
{
    auto& manager = engine.getPluginManager();
    auto stored = readDescription (state);
    auto identifier = state[IDs::identifier].toString();

    if (identifier.isEmpty())
        identifier = stored.createIdentifierString();

    if (auto known = manager.knownPluginList.getTypeForIdentifierString (identifier))
    {
        desc = *known;
    }
    else
    {
        desc = stored;

        for (const auto& type : manager.knownPluginList.getTypes())
            if (type.fileOrIdentifier == stored.fileOrIdentifier && type.name == stored.name)
                desc = type;
    }

    // Only a plug-in not on this computer is missing; one the list lacks still loads from the element.
    juce::AudioPluginFormat* format = nullptr;

    for (auto* f : manager.pluginFormatManager.getFormats())
        if (f->getName() == desc.pluginFormatName)
            format = f;

    missing = desc.fileOrIdentifier.isEmpty() || format == nullptr || ! format->doesPluginStillExist (desc);
}

void ExternalPlugin::loadInstance()
{
    if (! engine.getEngineBehaviour().shouldLoadPlugin (*this))
        return;

    const auto setup = setupOutOfGraphs();
    juce::String error;
    instance = engine.getPluginManager().pluginFormatManager.createPluginInstance (desc, setup.sampleRate,
                                                                                  setup.blockSizeSamples, error);

    if (instance == nullptr)
    {
        loadError = error;
        return;
    }

    chooseBusesLayout();

    restoreState();

    // Processed now, over the silence that hands over a value set while no device runs it. A plug-in
    // that sets its latency while it is activated reports it only on its next preparation (JUCE skips a
    // preparation at an unchanged rate and size): the first graph then reads the true latency. A plug-in
    // that glides to its values from where a new instance starts, over blocks or at a control rate,
    // whatever a reset does, is at rest at the values restored before it is first heard, as it was when
    // they were set. Let go of after the silence, the instance is activated afresh for its first graph,
    // which clears what the silence left as a reset would.
    handOverPendingParameters();

    instance->addListener (this);
    startTimer (reportCheckMs);
}

void ExternalPlugin::chooseBusesLayout()
{
    // The track is stereo: ask for stereo in and out first, then for what a mono effect can take.
    // Side chains and extra outputs stay off. Whatever the plug-in settles on, applyToBuffer fits it
    // to the track's channels, so no channel goes silent.
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    const std::pair<juce::AudioChannelSet, juce::AudioChannelSet> wanted[] {
        { stereo, stereo }, { mono, stereo }, { mono, mono }, { stereo, mono }
    };

    for (const auto& [in, out] : wanted)
    {
        auto layout = instance->getBusesLayout();

        for (int i = 0; i < layout.inputBuses.size(); ++i)
            layout.inputBuses.getReference (i) = i == 0 ? in : juce::AudioChannelSet::disabled();

        for (int i = 0; i < layout.outputBuses.size(); ++i)
            layout.outputBuses.getReference (i) = i == 0 ? out : juce::AudioChannelSet::disabled();

        if (instance->setBusesLayout (layout))
            return;
    }

    instance->disableNonMainBuses();
}

void ExternalPlugin::restoreState()
{
    auto text = state[IDs::state].toString();

    if (text.isEmpty())
        return;

    juce::MemoryBlock data;

    if (data.fromBase64Encoding (text) && data.getSize() > 0)
        instance->setStateInformation (data.getData(), (int) data.getSize());
}

juce::String ExternalPlugin::stateFromInstance() const
{
    juce::MemoryBlock data;
    instance->getStateInformation (data);
    return data.toBase64Encoding();
}

void ExternalPlugin::flushPluginStateToValueTree()
{
    // Without an instance the element keeps what was loaded, byte for byte.
    if (instance == nullptr)
        return;

    handOverPendingParameters();
    stateDirty = false;
    auto text = stateFromInstance();

    if (state[IDs::state].toString() != text)
        state.setProperty (IDs::state, text, nullptr);
}

void ExternalPlugin::handOverPendingParameters()
{
    // A plug-in whose processor and controller are apart learns a parameter set on its controller only
    // in a processing call, and JUCE hands the change over in the next call whatever its length, then
    // forgets it. Plug-ins of some makers ignore the changes a call of no samples carries, and others
    // take them in only over blocks or at a control rate, so they are handed over by the silence that
    // settles a plug-in. A graph a device runs carries them by itself, as does a render; otherwise the
    // instance is processed here: out of every graph, prepared for the silence, or in the live graph
    // while no device runs it, between two blocks that are not coming.
    auto& devices = engine.getDeviceManager();

    if (! isInitialised())
    {
        const auto setup = setupOutOfGraphs();
        instance->prepareToPlay (setup.sampleRate, setup.blockSizeSamples);
        processSilence (setup);
        instance->releaseResources();
        return;
    }

    auto* live = edit.getCurrentPlaybackContext();

    if (live == nullptr || live->isSuspended() || devices.getBlockSize() > 0)
        return;

    // No device runs the graph; none starts while the lock is held.
    devices.withCallbackLocked ([&]
    {
        if (devices.getBlockSize() == 0)
            processSilence ({ sampleRate, blockSize });
    });
}

PluginInitialisationInfo ExternalPlugin::setupOutOfGraphs() const
{
    auto& devices = engine.getDeviceManager();
    return { devices.getSampleRate() > 0.0 ? devices.getSampleRate() : fallbackRate,
             devices.getBlockSize() > 0 ? devices.getBlockSize() : fallbackBlockSize };
}

void ExternalPlugin::processSilence (const PluginInitialisationInfo& setup)
{
    const auto channels = juce::jmax (1, instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
    const auto block = setup.blockSizeSamples;
    const auto blocks = juce::jmax (settleMinBlocks, (int) std::ceil (settleSeconds * setup.sampleRate / block));
    juce::AudioBuffer<float> silence (channels, block);
    juce::MidiBuffer midi;

    for (int i = 0; i < blocks; ++i)
    {
        silence.clear();
        midi.clear();
        instance->processBlock (silence, midi);
    }
}

//==============================================================================
void ExternalPlugin::initialise (const PluginInitialisationInfo& info)
{
    sampleRate = info.sampleRate;
    blockSize = info.blockSizeSamples;
    midiBuffer.ensureSize (midiBytesPerBlock);

    if (instance == nullptr)
        return;

    instance->releaseResources();
    instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);

    auto channels = juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
    scratch.setSize (juce::jmax (2, channels), blockSize);
}

void ExternalPlugin::deinitialise()
{
    if (instance != nullptr)
        instance->releaseResources();
}

void ExternalPlugin::reset()
{
    if (instance != nullptr)
        instance->reset();
}

void ExternalPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    if (instance == nullptr || rc.destBuffer == nullptr || rc.bufferNumSamples <= 0)
        return;

    auto num = juce::jmin (rc.bufferNumSamples, blockSize);
    midiBuffer.clear();

    if (auto* midi = rc.bufferForMidiMessages)
    {
        if (midi->isAllNotesOff)
            for (int channel = 1; channel <= 16; ++channel)
                midiBuffer.addEvent (juce::MidiMessage::allNotesOff (channel), 0);

        for (const auto& m : *midi)
            midiBuffer.addEvent (m, juce::jlimit (0, num - 1, juce::roundToInt (m.getTimeStamp() * sampleRate)));
    }

    auto& dest = *rc.destBuffer;
    const auto destChannels = juce::jmin (2, dest.getNumChannels());
    const auto ins = instance->getTotalNumInputChannels(), outs = instance->getTotalNumOutputChannels();

    if (ins == destChannels && outs == destChannels && scratch.getNumChannels() == destChannels)
    {
        // Refers to the destination's channels: no copy, no allocation.
        juce::AudioBuffer<float> view (dest.getArrayOfWritePointers(), destChannels, rc.bufferStartSample, num);
        instance->processBlock (view, midiBuffer);
        return;
    }

    juce::AudioBuffer<float> work (scratch.getArrayOfWritePointers(), scratch.getNumChannels(), 0, num);
    work.clear();

    // A plug-in with fewer inputs than the track gets the channels' mean; with fewer outputs, its one
    // output feeds every channel. A mono effect on a stereo track so sounds on both sides.
    if (ins >= destChannels)
    {
        for (int ch = 0; ch < destChannels; ++ch)
            work.copyFrom (ch, 0, dest, ch, rc.bufferStartSample, num);
    }
    else if (ins > 0)
    {
        for (int ch = 0; ch < destChannels; ++ch)
            work.addFrom (0, 0, dest, ch, rc.bufferStartSample, num, 1.0f / (float) destChannels);
    }

    instance->processBlock (work, midiBuffer);

    if (outs == 0)
        return;

    for (int ch = 0; ch < destChannels; ++ch)
        dest.copyFrom (ch, rc.bufferStartSample, work, juce::jmin (ch, outs - 1), 0, num);
}

double ExternalPlugin::getLatencySeconds()
{
    if (instance == nullptr)
        return 0.0;

    reportedLatency = instance->getLatencySamples();
    return reportedLatency / sampleRate;
}

double ExternalPlugin::getTailLength() const
{
    return instance != nullptr ? instance->getTailLengthSeconds() : 0.0;
}

bool ExternalPlugin::takesMidiInput()
{
    return instance != nullptr && instance->acceptsMidi();
}

bool ExternalPlugin::isSynth()
{
    return instance != nullptr && desc.isInstrument;
}

//==============================================================================
void ExternalPlugin::audioProcessorParameterChanged (juce::AudioProcessor*, int, float)
{
    stateDirty = true;
}

void ExternalPlugin::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    if (details.latencyChanged)
        latencyDirty = true;

    if (details.parameterInfoChanged || details.programChanged || details.nonParameterStateChanged)
        stateDirty = true;
}

void ExternalPlugin::timerCallback()
{
    if (stateDirty.exchange (false))
        flushPluginStateToValueTree();

    if (latencyDirty.exchange (false) && instance->getLatencySamples() != reportedLatency)
        if (auto* context = edit.getCurrentPlaybackContext())
            context->rebuildGraphAsync();
}

} // namespace qm::eng
