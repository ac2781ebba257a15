/*
 * Keeps an atomic value in step with a state property. Values set by a caller and values read from
 * the tree both pass through clampToRange before they are stored. Attaching moves the listener to
 * the new tree and reads its value; later tree changes arrive through valueTreePropertyChanged.
 */
#include "engine/plugins/AutomatableParameter.h"
#include "engine/plugins/Plugin.h"

namespace qm::eng
{

AutomatableParameter::AutomatableParameter (Plugin& owner, const juce::String& id, const juce::String& name,
                                            juce::NormalisableRange<float> r,
                                            std::function<juce::String (float)> valueToText,
                                            std::function<float (const juce::String&)> textToValue)
    : paramID (id), plugin (owner), paramName (name), range (r),
      toText (std::move (valueToText)), fromText (std::move (textToValue))
{
    currentValue = range.start;
}

AutomatableParameter::~AutomatableParameter()
{
    // The tree can outlive this object and must not keep a pointer to it as a listener.
    detachFromCurrentValue();
}

float AutomatableParameter::clampToRange (float v) const
{
    // A value that is not a number (from a document or a caller) gives the default.
    if (! std::isfinite (v))
        v = attachedTree.isValid() ? attachedDefault : range.start;

    // Clamping alone would let a NaN through, as its comparisons are all false. The default is
    // clamped too.
    return range.snapToLegalValue (juce::jlimit (range.start, range.end, v));
}

void AutomatableParameter::setParameter (float value, juce::NotificationType)
{
    auto v = clampToRange (value);
    // Set before the tree, so that it also holds when nothing is attached. A changed property then
    // calls back and stores the same value again.
    currentValue = v;

    if (attachedTree.isValid())
        attachedTree.setProperty (attachedProperty, v, plugin.getUndoManager());
}

juce::String AutomatableParameter::valueToString (float v) const
{
    return toText ? toText (v) : juce::String (v, 3);
}

float AutomatableParameter::stringToValue (const juce::String& text) const
{
    return fromText ? fromText (text) : text.getFloatValue();
}

void AutomatableParameter::attachToCurrentValue (juce::CachedValue<float>& value)
{
    detachFromCurrentValue();
    attachedTree = value.getValueTree();
    attachedProperty = value.getPropertyID();
    attachedDefault = value.getDefault();
    attachedTree.addListener (this);
    updateFromAttachedValue();
}

void AutomatableParameter::detachFromCurrentValue()
{
    if (attachedTree.isValid())
        attachedTree.removeListener (this);

    attachedTree = {};
}

void AutomatableParameter::updateFromAttachedValue()
{
    if (! attachedTree.isValid())
        return;

    auto* stored = attachedTree.getPropertyPointer (attachedProperty);
    // A property that is missing, for instance after an undo removed it, gives the default.
    currentValue = clampToRange (stored != nullptr ? (float) *stored : attachedDefault);
}

void AutomatableParameter::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (property == attachedProperty && tree == attachedTree)
        updateFromAttachedValue();
}

} // namespace qm::eng
