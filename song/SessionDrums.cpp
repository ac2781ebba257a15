/*
 * Creates drum tracks and keeps drum pattern clips in step with the pattern they were made from.
 * The pattern lives as text on the clip's state next to a random seed, and renderDrumClip turns
 * the two into MIDI notes. Code that changes the pattern therefore stores it first and renders
 * afterwards, as addDrumPattern and setDrumPattern do. Styles are turned into patterns for the
 * time signature at the start time and then follow the same path.
 */
#include "song/Session.h"

#include "drums/DrumKitPlugin.h"
#include "drums/DrumStyleLibrary.h"
#include "engine/model/TempoSequence.h"
#include "song/SessionKeys.h"

namespace qm
{

// Looks only at the property, not the clip type, so a true result doesn't guarantee that
// drumPatternOf returns a pattern.
bool isDrumPatternClip (const eng::Clip& clip)
{
    return clip.state.hasProperty (keys::drumPattern);
}

// Empty for a clip that isn't MIDI and for one without the property; drumPatternOf turns both
// cases into nullopt.
juce::String Session::drumPatternTextOf (const eng::Clip& clip)
{
    if (dynamic_cast<const eng::MidiClip*> (&clip) == nullptr)
        return {};

    return clip.state[keys::drumPattern].toString();
}

std::optional<DrumPattern> Session::drumPatternOf (const eng::Clip& clip)
{
    const auto text = drumPatternTextOf (clip);

    if (text.isEmpty())
        return std::nullopt;

    return DrumPattern::fromText (text);
}

bool Session::hasDrumKit (int trackIndex) const
{
    return drumKitOf (trackIndex) != nullptr;
}

// The first kit in the list is used; null covers both a missing track and a track without a kit.
DrumKitPlugin* Session::drumKitOf (int trackIndex) const
{
    if (auto* t = track (trackIndex))
        for (auto* p : t->pluginList)
            if (auto* kit = dynamic_cast<DrumKitPlugin*> (p))
                return kit;

    return nullptr;
}

// Rebuilds the clip's notes from its stored pattern. Whatever notes the clip held are cleared,
// including ones edited by hand.
void Session::renderDrumClip (eng::Clip& clip)
{
    const auto pattern = drumPatternOf (clip);
    auto* midi = dynamic_cast<eng::MidiClip*> (&clip);

    if (! pattern || midi == nullptr)
        return;

    auto* undoManager = &edit->getUndoManager();
    auto& sequence = midi->getSequence();
    sequence.clear (undoManager);

    // The pattern is expanded over the clip's length rather than its own bar count. The old notes
    // are already gone by now, so a clip without length ends up empty.
    const auto lengthBeats = clip.getContentBeatAtTime (clip.getPosition().getEnd());

    if (lengthBeats <= 0.0)
        return;

    // A stored seed lets a later render start from the same number. Without one, the item id
    // stands in, cut to 31 bits: a raw id of 0x80000005 gives 5.
    const auto seed = clip.state.hasProperty (keys::drumSeed)
                        ? (std::uint32_t) (int) clip.state[keys::drumSeed]
                        : (std::uint32_t) (clip.itemID.getRawID() & 0x7fffffff);

    for (const auto& hit : pattern->expand (lengthBeats, seed))
        sequence.addNote (drums::noteForLane (hit.lane), hit.beat, hit.length, hit.velocity, 0, undoManager);
}

eng::AudioTrack* Session::addDrumTrack (const juce::String& name)
{
    if (! beginEdit ("Add drum track"))
        return nullptr;

    auto* t = addTrack (name, false);

    if (t == nullptr)
        return nullptr;

    // Position 0 puts the kit at the head of the chain, so the track's other plugins process its
    // sound.
    t->pluginList.insertPlugin (edit->getPluginCache().createNewPlugin (DrumKitPlugin::xmlTypeName, {}), 0);
    return t;
}

bool Session::setDrumKit (int trackIndex, const juce::String& kitId)
{
    auto* kit = drumKitOf (trackIndex);

    if (kit == nullptr || ! beginEdit ("Change drum kit"))
        return false;

    kit->setKit (kitId);
    return true;
}

eng::Clip* Session::addDrumPattern (int trackIndex, const DrumPattern& pattern, double startSeconds,
                                    const juce::String& clipName)
{
    // hasDrumKit also proves that the track exists, which is why it is used below without a null
    // check.
    if (! hasDrumKit (trackIndex) || ! beginEdit ("Add drum pattern"))
        return nullptr;

    auto& tempo = edit->getTempoSequence();
    // The end is worked out in beats so that tempo changes under the clip count. At a steady 120
    // bpm, 2 bars of 4 beats are 8 beats, so a start at 10 s ends at 14 s.
    const auto endSeconds = tempo.toTime (tempo.toBeats (startSeconds) + pattern.bars * pattern.beatsPerBar);
    auto clip = track (trackIndex)->insertMIDIClip (cleanName (clipName), { startSeconds, endSeconds });

    if (clip == nullptr)
        return nullptr;

    auto* undoManager = &edit->getUndoManager();
    // Both properties must be set before renderDrumClip, which reads them back from the clip.
    clip->state.setProperty (keys::drumPattern, pattern.toText(), undoManager);
    clip->state.setProperty (keys::drumSeed, juce::Random::getSystemRandom().nextInt (2147483647), undoManager);
    renderDrumClip (*clip);
    return clip.get();
}

namespace
{
std::optional<DrumPattern> styleBars (eng::Edit& edit, const juce::String& styleId, double startSeconds, int bars)
{
    const auto* style = drums::findStyle (styleId);

    if (style == nullptr)
        return std::nullopt;

    auto& signature = edit.getTempoSequence().getTimeSigAt (startSeconds);
    return drums::patternForStyle (*style, bars, signature.numerator, signature.denominator);
}
} // namespace

eng::Clip* Session::addStylePattern (int trackIndex, const juce::String& styleId, double startSeconds, int bars)
{
    const auto pattern = styleBars (*edit, styleId, startSeconds, bars);

    if (! pattern)
        return nullptr;

    // A pattern exists only if the style was found, so this second lookup can be dereferenced.
    return addDrumPattern (trackIndex, *pattern, startSeconds, drums::findStyle (styleId)->name);
}

eng::Clip* Session::addDrums (const juce::String& styleId, double startSeconds, int bars)
{
    if (drums::findStyle (styleId) == nullptr || isRecording())
        return nullptr;

    // The gesture joins the new track and its clip into one step; the style is checked beforehand
    // so that an unknown one adds no track.
    beginGesture ("Add drums");

    if (addDrumTrack ("Drums") == nullptr)
    {
        endGesture();
        return nullptr;
    }

    auto* clip = addStylePattern (trackCount() - 1, styleId, startSeconds, bars);
    endGesture();
    return clip;
}

// Starts at the bar line at or before the given time and moves on while a clip covers that spot.
// Only the position itself is tested, so a clip may still begin later in the same bar.
double Session::nextFreeBar (int trackIndex, double timeSeconds) const
{
    auto& tempo = edit->getTempoSequence();

    auto barStartAtOrBefore = [&tempo] (double time)
    {
        const double n = tempo.getTimeSigAt (time).numerator;
        // The small tolerance absorbs rounding: a time computed as 2.9999999 bars counts as bar 3,
        // not bar 2. The function below subtracts it for the same reason.
        return tempo.toTime (std::floor (tempo.toBeats (time) / n + 0.000001) * n);
    };

    auto barLineAtOrAfter = [&tempo] (double time)
    {
        const double n = tempo.getTimeSigAt (time).numerator;
        return tempo.toTime (std::ceil (tempo.toBeats (time) / n - 0.000001) * n);
    };

    auto position = barStartAtOrBefore (timeSeconds);
    auto* t = track (trackIndex);

    if (t == nullptr)
        return position;

    // Each pass jumps past one covering clip, so overlapping clips take several passes; the limit
    // bounds the loop. In 4/4 at 120 bpm, with a clip from 4 to 9 s, a time of 5.1 s starts at 4
    // s, is covered, and moves to the bar line at 10 s.
    for (int i = 0; i < 100000; ++i)
    {
        const eng::Clip* covering = nullptr;

        for (auto* clip : t->getClips())
            if (clip->getPosition().getStart() <= position && clip->getPosition().getEnd() > position)
                covering = clip;

        if (covering == nullptr)
            break;

        const auto end = covering->getPosition().getEnd();
        // The tolerance can put the bar line a hair before the clip's end, so max keeps the
        // position from falling back inside the clip.
        const auto next = std::max (end, barLineAtOrAfter (end));
        position = next > position ? next : end;
    }

    return position;
}

// Accepts only clips that already have a pattern. The seed and clip length stay as they are, so
// the new pattern fills the same span.
bool Session::setDrumPattern (eng::Clip& clip, const DrumPattern& pattern)
{
    if (! drumPatternOf (clip) || ! beginEdit ("Edit drum pattern"))
        return false;

    clip.state.setProperty (keys::drumPattern, pattern.toText(), &edit->getUndoManager());
    renderDrumClip (clip);
    return true;
}

} // namespace qm
