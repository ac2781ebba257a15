#include "engine/plugins/AuxReturnPlugin.h"
#include "engine/core/IDs.h"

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
    return "Aux Return " + juce::String (busNumber.get() + 1);
}

void AuxReturnPlugin::setBusNumber (int bus)    { busNumber = juce::jmax (0, bus); }

} // namespace qm::eng
