/*
 * Reads and writes an audio clip's gain and fades as undoable properties of its element. Values
 * are limited both when set and when read, since a loaded document can hold any number. The source
 * file is resolved from the element's text at each call, so the maximum length follows a changed
 * source.
 */
#include "engine/model/AudioClipBase.h"
#include "engine/core/IDs.h"
#include "engine/core/ValueRules.h"
#include "engine/model/Edit.h"

namespace qm::eng
{

AudioClipBase::AudioClipBase (Edit& e, const juce::ValueTree& v)
    : Clip (e, v),
      pluginList (e, state, PluginList::Owner::forClip (*this))
{
    auto* um = &edit.getUndoManager();
    // The defaults apply while the element lacks the property, so a clip without fades needs none
    // written.
    gainDb.referTo (state, IDs::gainDb, um, 0.0f);
    fadeIn.referTo (state, IDs::fadeIn, um, 0.0);
    fadeOut.referTo (state, IDs::fadeOut, um, 0.0);
}

AudioClipBase::~AudioClipBase() = default;

const juce::Identifier& AudioClipBase::sourceProperty()    { return IDs::source; }

float AudioClipBase::limitGainDb (float db)             { return valueRules::limited (db, -100.0f, 24.0f, 0.0f); }

float AudioClipBase::getGainDB() const                  { return limitGainDb (gainDb.get()); }
void AudioClipBase::setGainDB (float db)                { gainDb = limitGainDb (db); }
double AudioClipBase::getFadeIn() const                 { return valueRules::time (fadeIn.get()); }
void AudioClipBase::setFadeIn (double seconds)          { fadeIn = valueRules::time (seconds); }
double AudioClipBase::getFadeOut() const                { return valueRules::time (fadeOut.get()); }
void AudioClipBase::setFadeOut (double seconds)         { fadeOut = valueRules::time (seconds); }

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
    // Puts the file's length in place of the base class's practically unlimited one.
    return getAudioFile().getLength();
}

} // namespace qm::eng
