/*
 * Keeps a send's bus number and level in the plug-in's state tree, with undo; the level is also
 * attached to an automatable parameter, through which setGainDb goes.
 */
#include "engine/plugins/AuxSendPlugin.h"
#include "engine/core/IDs.h"
#include "engine/model/Edit.h"

namespace qm::eng
{

AuxSendPlugin::AuxSendPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    busNumber.referTo (state, IDs::busNumber, getUndoManager(), 0);
    gainDb.referTo (state, IDs::gainDb, getUndoManager(), 0.0f);

    // The bottom of the range stands for silence: -100 shows as "-inf dB" and text starting with
    // "-inf" gives -100 back, while "-6.5 dB" parses to -6.5.
    gainParam = addParam ("gainDb", "Send level", { -100.0f, 6.0f },
                          [] (float db) { return db <= -100.0f ? juce::String ("-inf dB") : juce::String (db, 2) + " dB"; },
                          [] (const juce::String& t) { return t.trim().startsWithIgnoreCase ("-inf") ? -100.0f : t.getFloatValue(); });
    gainParam->attachToCurrentValue (gainDb);
}

AuxSendPlugin::~AuxSendPlugin()
{
    notifyListenersOfDeletion();
    gainParam->detachFromCurrentValue();
}

juce::ValueTree AuxSendPlugin::create()
{
    return juce::ValueTree (IDs::PLUGIN, { { IDs::type, xmlTypeName } });
}

juce::String AuxSendPlugin::getName() const
{
    return "Aux Send " + juce::String (getBusNumber() + 1);
}

// Clamped here too, as busNumber follows the state and can change without passing through
// setBusNumber.
int AuxSendPlugin::getBusNumber() const            { return Edit::limitAuxBus (busNumber.get()); }
void AuxSendPlugin::setBusNumber (int bus)      { busNumber = Edit::limitAuxBus (bus); }
void AuxSendPlugin::setGainDb (float db)        { gainParam->setParameter (db, juce::sendNotification); }

} // namespace qm::eng
