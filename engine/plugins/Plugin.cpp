/*
 * Ties a plug-in object to its state element and decides when the derived class is prepared and
 * released. Changes to the enabled flag go into the element through the edit's undo manager, and
 * the tree listener copies the result into an atomic that processing code can read. Graphs count
 * their uses, and the last one to let go leads to deinitialise().
 */
#include "engine/plugins/Plugin.h"
#include "engine/core/IDs.h"
#include "engine/model/Edit.h"
#include "engine/plugins/PluginList.h"

namespace qm::eng
{

namespace
{
    EditItemID idFor (const PluginCreationInfo& info)
    {
        auto id = EditItemID::fromProperty (info.state, IDs::id);

        if (! id.isValid())
        {
            // A ValueTree copy refers to the same element, so the id written through this copy
            // lands in the caller's state. It bypasses undo, so no undo step can take the id away
            // from a live object.
            auto state = info.state;
            id = info.edit.createNewItemID();
            id.writeID (state, IDs::id, nullptr);
        }

        return id;
    }
}

Plugin::Plugin (const PluginCreationInfo& info)
    : edit (info.edit), engine (info.edit.engine), state (info.state), itemID (idFor (info))
{
    enabled.referTo (state, IDs::enabled, &edit.getUndoManager(), true);
    enabledAtomic = enabled.get();
    state.addListener (this);
}

Plugin::~Plugin()
{
    // Listeners hear of the deletion first, while the state and parameters still exist. The
    // parameters are reference counted and may outlive the plug-in, so they are detached from its
    // values last.
    notifyListenersOfDeletion();
    state.removeListener (this);

    for (auto* p : parameters)
        p->detachFromCurrentValue();
}

void Plugin::getChannelNames (juce::StringArray* ins, juce::StringArray* outs)
{
    if (ins != nullptr)   *ins = { "Left", "Right" };
    if (outs != nullptr)  *outs = { "Left", "Right" };
}

void Plugin::baseClassInitialise (const PluginInitialisationInfo& info)
{
    // Repeating 48000 Hz and 512 samples returns here, while a change to 256 samples calls
    // initialise() again with no deinitialise() in between.
    if (initialised && info.sampleRate == lastInitialisation.sampleRate
         && info.blockSizeSamples == lastInitialisation.blockSizeSamples)
        return;

    lastInitialisation = info;
    initialise (info);
    initialised = true;
}

void Plugin::baseClassDeinitialise()
{
    // The flag is cleared before the call, so a second call does nothing and the next
    // baseClassInitialise() prepares again even at the same rate and block size.
    if (std::exchange (initialised, false))
        deinitialise();
}

void Plugin::removeGraphUse()
{
    jassert (graphUses > 0);

    if (--graphUses <= 0)
    {
        graphUses = 0;
        baseClassDeinitialise();
    }
}

void Plugin::setEnabled (bool shouldBeEnabled)
{
    enabled = shouldBeEnabled;
}

Track* Plugin::getOwnerTrack() const
{
    return ownerList != nullptr ? ownerList->getOwnerTrack() : nullptr;
}

Clip* Plugin::getOwnerClip() const
{
    return ownerList != nullptr ? ownerList->getOwnerClip() : nullptr;
}

void Plugin::deleteFromParent()
{
    auto parent = state.getParent();

    if (parent.isValid())
        parent.removeChild (state, getUndoManager());
}

juce::UndoManager* Plugin::getUndoManager() const noexcept
{
    return &edit.getUndoManager();
}

AutomatableParameter::Ptr Plugin::addParam (const juce::String& paramID, const juce::String& name,
                                            juce::NormalisableRange<float> range,
                                            std::function<juce::String (float)> valueToText,
                                            std::function<float (const juce::String&)> textToValue)
{
    AutomatableParameter::Ptr p = new AutomatableParameter (*this, paramID, name, range,
                                                            std::move (valueToText), std::move (textToValue));
    parameters.add (p);
    return p;
}

AutomatableParameter::Ptr Plugin::getAutomatableParameterByID (const juce::String& paramID) const
{
    for (auto* p : parameters)
        if (p->paramID == paramID)
            return p;

    return {};
}

void Plugin::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // The listener also hears changes in child elements, hence the tree check. The property is
    // read directly because the CachedValue may not have been refreshed yet; a removed property
    // counts as enabled.
    if (tree == state && property == IDs::enabled)
        enabledAtomic = (bool) state.getProperty (IDs::enabled, true);
}

} // namespace qm::eng
