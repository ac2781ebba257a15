#include "song/Session.h"

#include "drums/DrumKitPlugin.h"
#include "song/SessionKeys.h"

namespace qm
{

bool isDrumPatternClip (const eng::Clip& clip)
{
    return clip.state.hasProperty (keys::drumPattern);
}

std::optional<DrumPattern> Session::drumPatternOf (const eng::Clip& clip)
{
    if (dynamic_cast<const eng::MidiClip*> (&clip) == nullptr || ! isDrumPatternClip (clip))
        return std::nullopt;

    return DrumPattern::fromText (clip.state[keys::drumPattern].toString());
}

bool Session::hasDrumKit (int trackIndex) const
{
    return drumKitOf (trackIndex) != nullptr;
}

DrumKitPlugin* Session::drumKitOf (int trackIndex) const
{
    if (auto* t = track (trackIndex))
        for (auto* p : t->pluginList)
            if (auto* kit = dynamic_cast<DrumKitPlugin*> (p))
                return kit;

    return nullptr;
}

void Session::renderDrumClip (eng::Clip& clip)
{
    const auto pattern = drumPatternOf (clip);
    auto* midi = dynamic_cast<eng::MidiClip*> (&clip);

    if (! pattern || midi == nullptr)
        return;

    auto* undoManager = &edit->getUndoManager();
    auto& sequence = midi->getSequence();
    sequence.clear (undoManager);

    const auto lengthBeats = clip.getContentBeatAtTime (clip.getPosition().getEnd());

    if (lengthBeats <= 0.0)
        return;

    const auto seed = clip.state.hasProperty (keys::drumSeed)
                        ? (std::uint32_t) (int) clip.state[keys::drumSeed]
                        : (std::uint32_t) (clip.itemID.getRawID() & 0x7fffffff);

    for (const auto& hit : pattern->expand (lengthBeats, seed))
        sequence.addNote (drums::noteForLane (hit.lane), hit.beat, hit.length, hit.velocity, 0, undoManager);
}

} // namespace qm
