/*
 * Applies a stereo gain from two automatable parameters, volume and pan, whose stored values live
 * in the plug-in's state. The volume is kept as a fader position and turned into decibels for text
 * and into a linear gain for audio. For each block applyToBuffer works out a left and a right gain
 * and ramps to them from the gains the previous block ended on. Both initialise and reset set
 * those remembered gains to the current targets, so the block that follows starts without a ramp.
 */
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "engine/core/Decibels.h"
#include "engine/core/IDs.h"
#include "engine/core/ValueRules.h"

namespace qm::eng
{

namespace
{
    juce::String faderPositionToText (float position)
    {
        auto db = volumeFaderPositionToDB (position);
        // Positions at -100 dB or below read as "-inf dB", which textToFaderPosition turns back
        // into position 0.
        return db <= -100.0f ? juce::String ("-inf dB") : juce::String (db, 2) + " dB";
    }

    float textToFaderPosition (const juce::String& text)
    {
        auto t = text.trim();
        // getFloatValue reads the leading number and ignores what follows, so "-6.00 dB" gives -6.
        return t.startsWithIgnoreCase ("-inf") ? 0.0f : decibelsToVolumeFaderPosition (t.getFloatValue());
    }

    juce::String panToText (float p)
    {
        return juce::String (p, 3);
    }
}

VolumeAndPanPlugin::VolumeAndPanPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    auto* um = getUndoManager();
    volume.referTo (state, IDs::volume, um, decibelsToVolumeFaderPosition (0.0f));
    pan.referTo (state, IDs::pan, um, 0.0f);

    volParam = addParam ("volume", "Volume", { 0.0f, 1.0f }, faderPositionToText, textToFaderPosition);
    panParam = addParam ("pan", "Pan", { -1.0f, 1.0f }, panToText, [] (const juce::String& t) { return t.getFloatValue(); });
    volParam->attachToCurrentValue (volume);
    panParam->attachToCurrentValue (pan);
}

VolumeAndPanPlugin::~VolumeAndPanPlugin()
{
    // Listeners must hear of it while the parameters are still attached; the base destructor's own
    // call then does nothing.
    notifyListenersOfDeletion();
    volParam->detachFromCurrentValue();
    panParam->detachFromCurrentValue();
}

juce::ValueTree VolumeAndPanPlugin::create()
{
    return juce::ValueTree (IDs::PLUGIN, { { IDs::type, xmlTypeName } });
}

float VolumeAndPanPlugin::getVolumeDb() const       { return volumeFaderPositionToDB (volParam->getCurrentValue()); }
void VolumeAndPanPlugin::setVolumeDb (float db)     { volParam->setParameter (decibelsToVolumeFaderPosition (db), juce::sendNotification); }
float VolumeAndPanPlugin::getSliderPos() const      { return volParam->getCurrentValue(); }
void VolumeAndPanPlugin::setSliderPos (float p)     { volParam->setParameter (p, juce::sendNotification); }
float VolumeAndPanPlugin::getPan() const            { return panParam->getCurrentValue(); }

void VolumeAndPanPlugin::setPan (float newPan)
{
    newPan = valueRules::limited (newPan, -1.0f, 1.0f, 0.0f);
    panParam->setParameter (std::abs (newPan) < 0.005f ? 0.0f : newPan, juce::sendNotification);
}

std::pair<float, float> VolumeAndPanPlugin::getTargetGains() const
{
    return pannedGains (volumeFaderPositionToGain (volParam->getCurrentValue()), panParam->getCurrentValue());
}

std::pair<float, float> VolumeAndPanPlugin::pannedGains (float gain, float pan) noexcept
{
    // A linear balance: gain 0.8 with pan 0.5 gives 0.4 left and 1.2 right, so a hard pan doubles
    // one side and the sum of both stays the same.
    return { gain * (1.0f - pan), gain * (1.0f + pan) };
}

void VolumeAndPanPlugin::initialise (const PluginInitialisationInfo&)
{
    std::tie (lastLeftGain, lastRightGain) = getTargetGains();
}

void VolumeAndPanPlugin::reset()
{
    std::tie (lastLeftGain, lastRightGain) = getTargetGains();
}

void VolumeAndPanPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    auto* buffer = rc.destBuffer;

    if (buffer == nullptr || rc.bufferNumSamples <= 0)
        return;

    // The cached position starts as NaN, which differs from every number, so the first block
    // always works out the gain.
    if (const auto position = volParam->getCurrentValue(); position != faderPosition)
    {
        faderPosition = position;
        faderGain = volumeFaderPositionToGain (position);
    }

    auto [left, right] = pannedGains (faderGain, panParam->getCurrentValue());
    auto start = rc.bufferStartSample, n = rc.bufferNumSamples;

    auto applyChannel = [&] (int channel, float from, float to)
    {
        // Settled gains take the flat path; a ramp is needed just for the block in which a value
        // moved.
        if (from == to)
            buffer->applyGain (channel, start, n, to);
        else
            buffer->applyGainRamp (channel, start, n, from, to);
    };

    if (buffer->getNumChannels() == 1)
    {
        // A mono bus gets the mean of the two sides.
        applyChannel (0, 0.5f * (lastLeftGain + lastRightGain), 0.5f * (left + right));
    }
    else if (buffer->getNumChannels() >= 2)
    {
        // Channels after the first two pass unchanged.
        applyChannel (0, lastLeftGain, left);
        applyChannel (1, lastRightGain, right);
    }

    // The next ramp starts exactly where this one ended, which keeps the gain continuous across
    // blocks.
    lastLeftGain = left;
    lastRightGain = right;
}

} // namespace qm::eng
