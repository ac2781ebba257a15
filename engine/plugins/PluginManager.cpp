#include "engine/plugins/PluginManager.h"
#include "engine/core/IDs.h"
#include "engine/plugins/AuxReturnPlugin.h"
#include "engine/plugins/AuxSendPlugin.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

namespace qm::eng
{

PluginManager::PluginManager()
{
    createBuiltInType<VolumeAndPanPlugin>();
    createBuiltInType<LevelMeterPlugin>();
    createBuiltInType<AuxSendPlugin>();
    createBuiltInType<AuxReturnPlugin>();
}

PluginManager::~PluginManager() = default;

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

Plugin::Ptr PluginManager::createNewPlugin (Edit& edit, const juce::ValueTree& state)
{
    return createPlugin ({ edit, state, false });
}

Plugin::Ptr PluginManager::createPlugin (const PluginCreationInfo& info)
{
    auto type = info.state[IDs::type].toString();

    for (auto& t : builtInTypes)
        if (t->type == type)
            return t->create (info);

    return {};
}

} // namespace qm::eng
