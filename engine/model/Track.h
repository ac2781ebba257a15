#pragma once

#include "engine/core/EditItemID.h"

#include <juce_graphics/juce_graphics.h>

namespace qm::eng
{

class Edit;

/** A track of the edit: a view over its TRACK or MARKERTRACK element. */
class Track : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Track>;

    Track (Edit&, const juce::ValueTree&);
    ~Track() override;

    Edit& edit;
    juce::ValueTree state;
    const EditItemID itemID;

    juce::String getName() const                { return name.get(); }
    void setName (const juce::String&);

    /** The track's own flags (there are no folder tracks to mute or solo it indirectly). */
    bool isMuted() const;
    void setMute (bool);
    bool isSolo() const;
    void setSolo (bool);

    /** Fully transparent means no colour. */
    juce::Colour getColour() const;
    void setColour (juce::Colour);

    virtual bool isAudioTrack() const noexcept      { return false; }
    virtual bool isMarkerTrack() const noexcept     { return false; }

protected:
    juce::CachedValue<juce::String> name, colour;
    juce::CachedValue<bool> muted, soloed;

    JUCE_DECLARE_NON_COPYABLE (Track)
};

} // namespace qm::eng
