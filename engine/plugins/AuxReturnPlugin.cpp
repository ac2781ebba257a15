/*
 * Keeps a bus number in the plug-in's state tree, with undo, and clamps it on both write and read,
 * so an out-of-range stored value still yields a valid bus.
 */
#include "engine/plugins/AuxReturnPlugin.h"
#include "engine/core/IDs.h"
#include "engine/model/Edit.h"

namespace qm::eng
{

AuxReturnPlugin::AuxReturnPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    busNumber.referTo (state, IDs::busNumber, getUndoManager(), 0);
}

AuxReturnPlugin::~AuxReturnPlugin()
{
    notifyListenersOfDeletion();
}

juce::ValueTree AuxReturnPlugin::create()
{
    return juce::ValueTree (IDs::PLUGIN, { { IDs::type, xmlTypeName } });
}

juce::String AuxReturnPlugin::getName() const
{
    // Counted from 1 for display: bus 0 reads "Aux Return 1".
    return "Aux Return " + juce::String (getBusNumber() + 1);
}

int AuxReturnPlugin::getBusNumber() const            { return Edit::limitAuxBus (busNumber.get()); }
void AuxReturnPlugin::setBusNumber (int bus)    { busNumber = Edit::limitAuxBus (bus); }

} // namespace qm::eng
