#include "engine/model/AudioClipBase.h"
#include "engine/core/IDs.h"
#include "engine/model/Edit.h"

namespace qm::eng
{

AudioClipBase::AudioClipBase (Edit& e, const juce::ValueTree& v)
    : Clip (e, v),
      pluginList (e, state, PluginList::Owner::forClip (*this))
{
    auto* um = &edit.getUndoManager();
    gainDb.referTo (state, IDs::gainDb, um, 0.0f);
    fadeIn.referTo (state, IDs::fadeIn, um, 0.0);
    fadeOut.referTo (state, IDs::fadeOut, um, 0.0);
}

AudioClipBase::~AudioClipBase() = default;

const juce::Identifier& AudioClipBase::sourceProperty()    { return IDs::source; }

void AudioClipBase::setGainDB (float db)            { gainDb = juce::jlimit (-100.0f, 24.0f, db); }
void AudioClipBase::setFadeIn (double seconds)      { fadeIn = juce::jmax (0.0, seconds); }
void AudioClipBase::setFadeOut (double seconds)     { fadeOut = juce::jmax (0.0, seconds); }

juce::File AudioClipBase::getCurrentSourceFile() const
{
    return resolveSource (edit, state.getProperty (IDs::source).toString());
}

AudioFile AudioClipBase::getAudioFile() const
{
    return AudioFile (edit.engine, getCurrentSourceFile());
}

double AudioClipBase::getMaximumLength()
{
    return getAudioFile().getLength();
}

} // namespace qm::eng
