#pragma once

#include "engine/core/AudioFile.h"
#include "engine/model/Clip.h"
#include "engine/model/SourceFileReference.h"
#include "engine/plugins/PluginList.h"

namespace qm::eng
{

/** A clip that plays audio from a file, with gain, fades and its own plug-in chain. */
class AudioClipBase : public Clip
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AudioClipBase>;

    AudioClipBase (Edit&, const juce::ValueTree&);
    ~AudioClipBase() override;

    /** -100..24 dB. */
    float getGainDB() const;
    void setGainDB (float db);
    /** Fades in seconds, 0 or more. */
    double getFadeIn() const;
    void setFadeIn (double seconds);
    double getFadeOut() const;
    void setFadeOut (double seconds);

    SourceFileReference getSourceFileReference()    { return { edit, state, sourceProperty() }; }
    juce::File getCurrentSourceFile() const;
    AudioFile getAudioFile() const;

    double getMaximumLength() override;
    PluginList* getPluginList() noexcept override   { return &pluginList; }
    bool canHavePlugins() const noexcept override   { return true; }

    PluginList pluginList;     // the clip's own chain

private:
    juce::CachedValue<float> gainDb;
    juce::CachedValue<double> fadeIn, fadeOut;

    static const juce::Identifier& sourceProperty();
    static float limitGainDb (float);
};

} // namespace qm::eng
