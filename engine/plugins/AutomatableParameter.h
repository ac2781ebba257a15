#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace qm::eng
{

class Plugin;

/** A plug-in parameter: an atomic current value the audio thread reads, kept equal to the state
    property it is attached to (so undo, redo and direct tree writes reach it at once). Whatever the
    property holds, the current value is within the range: a value that is not a number gives the
    default. */
class AutomatableParameter : public juce::ReferenceCountedObject,
                             private juce::ValueTree::Listener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AutomatableParameter>;

    AutomatableParameter (Plugin& owner, const juce::String& paramID, const juce::String& name,
                          juce::NormalisableRange<float> range,
                          std::function<juce::String (float)> valueToText,
                          std::function<float (const juce::String&)> textToValue);
    ~AutomatableParameter() override;

    const juce::String paramID;
    juce::String getParameterName() const               { return paramName; }
    juce::NormalisableRange<float> getValueRange() const    { return range; }

    float getCurrentValue() const noexcept              { return currentValue.load (std::memory_order_relaxed); }

    /** Clamps to the range; when attached, writes the state property through the edit's undo manager. */
    void setParameter (float value, juce::NotificationType);

    juce::String valueToString (float) const;
    float stringToValue (const juce::String&) const;
    juce::String getCurrentValueAsString() const        { return valueToString (getCurrentValue()); }

    /** Follows the cached value's property from now on (its value becomes the current value). */
    void attachToCurrentValue (juce::CachedValue<float>&);
    void detachFromCurrentValue();
    /** Reads the attached property again. */
    void updateFromAttachedValue();

private:
    Plugin& plugin;
    juce::String paramName;
    juce::NormalisableRange<float> range;
    std::function<juce::String (float)> toText;
    std::function<float (const juce::String&)> fromText;
    std::atomic<float> currentValue { 0.0f };

    juce::ValueTree attachedTree;
    juce::Identifier attachedProperty;
    float attachedDefault = 0.0f;

    float clampToRange (float) const;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    JUCE_DECLARE_NON_COPYABLE (AutomatableParameter)
};

} // namespace qm::eng
