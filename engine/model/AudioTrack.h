#pragma once

#include "engine/model/ClipTrack.h"
#include "engine/model/MidiClip.h"
#include "engine/model/WaveAudioClip.h"
#include "engine/plugins/PluginList.h"

namespace qm::eng
{

class VolumeAndPanPlugin;
class LevelMeterPlugin;

/** A track of audio and MIDI clips with its plug-in chain. */
class AudioTrack : public ClipTrack
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AudioTrack>;

    AudioTrack (Edit&, const juce::ValueTree&);
    ~AudioTrack() override;

    PluginList pluginList;

    bool isAudioTrack() const noexcept override     { return true; }

    /** A wave clip over the file at the position; with deleteExistingClips the range is cleared first,
        otherwise overlapped clips stay. Null at the clip limit. */
    WaveAudioClip::Ptr insertWaveClip (const juce::String& name, const juce::File&, ClipPosition, bool deleteExistingClips);
    MidiClip::Ptr insertMIDIClip (const juce::String& name, TimeRange);

    /** The last volume-and-pan plug-in of the chain. */
    VolumeAndPanPlugin* getVolumePlugin() const;
    LevelMeterPlugin* getLevelMeterPlugin() const;
};

} // namespace qm::eng
