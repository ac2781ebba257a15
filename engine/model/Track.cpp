/*
 * Reads and writes a track's name, colour, mute and solo through cached properties of its state
 * tree, so changes are undoable and an undo shows in the getters with no extra work.
 */
#include "engine/model/Track.h"
#include "engine/core/IDs.h"
#include "engine/model/Edit.h"

namespace qm::eng
{

Track::Track (Edit& e, const juce::ValueTree& v)
    : edit (e), state (v), itemID (EditItemID::fromProperty (v, IDs::id))
{
    auto* um = &edit.getUndoManager();
    name.referTo (state, IDs::name, um);
    colour.referTo (state, IDs::colour, um);
    muted.referTo (state, IDs::mute, um, false);
    soloed.referTo (state, IDs::solo, um, false);
}

Track::~Track() = default;

void Track::setName (const juce::String& newName)     { name = newName; }
bool Track::isMuted() const                            { return muted.get(); }
void Track::setMute (bool shouldBeMuted)                { muted = shouldBeMuted; }
bool Track::isSolo() const                             { return soloed.get(); }
void Track::setSolo (bool shouldBeSolo)                 { soloed = shouldBeSolo; }

juce::Colour Track::getColour() const
{
    auto text = colour.get();
    return text.isEmpty() ? juce::Colour() : juce::Colour::fromString (text);
}

void Track::setColour (juce::Colour c)
{
    // Any colour with zero alpha is stored as empty text, so its red, green and blue are lost:
    // 00ff0000 reads back as the default transparent colour.
    colour = c.isTransparent() ? juce::String() : c.toString();
}

} // namespace qm::eng
