/*
 * Turns state elements into plug-in objects and keeps the list of known external plug-ins in the
 * property storage. The constructor registers the built-in types, restores the saved list and,
 * where allowed, installs the worker-process scanner. Later changes to the list arrive as change
 * messages and are written back.
 */
#include "engine/plugins/PluginManager.h"
#include "engine/core/Engine.h"
#include "engine/core/IDs.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/OutOfProcessScanner.h"
#include "engine/plugins/AuxReturnPlugin.h"
#include "engine/plugins/AuxSendPlugin.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "engine/core/XmlReader.h"
#include "engine/core/XmlWriter.h"

namespace qm::eng
{

PluginManager::PluginManager (Engine& e) : engine (e)
{
    createBuiltInType<VolumeAndPanPlugin>();
    createBuiltInType<LevelMeterPlugin>();
    createBuiltInType<AuxSendPlugin>();
    createBuiltInType<AuxReturnPlugin>();

    pluginFormatManager.addFormat (new juce::VST3PluginFormat());

    // When the stored text is missing or does not parse, the known list simply starts empty.
    if (auto xml = XmlReader::parse (engine.getPropertyStorage().getProperty (SettingID::knownPluginList).toString()); xml.wasOk())
        knownPluginList.recreateFromXml (*xml.element);

    knownPluginList.addChangeListener (this);

    auto& behaviour = engine.getEngineBehaviour();

    // Both the engine's behaviour and the user setting must agree; a setting that was never stored
    // counts as on. Otherwise the list keeps JUCE's own in-process scanning.
    if (behaviour.scansPluginsOutOfProcess()
         && (bool) engine.getPropertyStorage().getProperty (SettingID::useOutOfProcessScanning, true))
        knownPluginList.setCustomScanner (std::make_unique<OutOfProcessScanner> (behaviour.getPluginScanWorkerExecutable(),
                                                                                 behaviour.getPluginScanTimeoutMs()));
}

PluginManager::~PluginManager()
{
    // The listener goes first, so a pending change message cannot reach this object once it is
    // destroyed.
    knownPluginList.removeChangeListener (this);
    saveKnownPluginList();   // a change whose message had not arrived yet
}

void PluginManager::saveKnownPluginList()
{
    if (auto xml = knownPluginList.createXml())
    {
        auto text = XmlWriter::toSingleLine (*xml);
        auto& storage = engine.getPropertyStorage();

        // A change message can arrive with nothing new to store, for instance after the list was
        // loaded, so equal text is not written again.
        if (storage.getProperty (SettingID::knownPluginList).toString() != text)
            storage.setProperty (SettingID::knownPluginList, text);
    }
}

void PluginManager::changeListenerCallback (juce::ChangeBroadcaster*)
{
    saveKnownPluginList();
}

// The first type registered under a name wins and later ones are discarded. Empty names are
// refused, so a state without a type property can match no built-in type.
void PluginManager::createBuiltInType (std::unique_ptr<BuiltInType> type)
{
    if (type == nullptr || type->type.isEmpty())
        return;

    for (auto& t : builtInTypes)
        if (t->type == type->type)
            return;

    builtInTypes.push_back (std::move (type));
}

juce::StringArray PluginManager::getBuiltInTypeNames() const
{
    juce::StringArray names;

    for (auto& t : builtInTypes)
        names.add (t->type);

    return names;
}

// The object made here is not entered in the edit's PluginCache; PluginCache::makePlugin() calls
// createPlugin() itself and records the result.
Plugin::Ptr PluginManager::createNewPlugin (Edit& edit, const juce::ValueTree& state)
{
    return createPlugin ({ edit, state, false });
}

Plugin::Ptr PluginManager::createPlugin (const PluginCreationInfo& info)
{
    auto type = info.state[IDs::type].toString();

    if (type == ExternalPlugin::xmlTypeName)
        return new ExternalPlugin (info);

    for (auto& t : builtInTypes)
        if (t->type == type)
            return t->create (info);

    // An unknown type gives null, which PluginCache passes on without storing an entry.
    return {};
}

} // namespace qm::eng
