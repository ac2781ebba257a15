/*
 * Maps item ids to live plug-ins, so code that meets the same state element again gets the same
 * object back. Creation ends in makePlugin(), which asks the plug-in manager for the object and
 * records it. A timer runs the purge each second, which times how long an element has been outside
 * the edit's tree and then drops the cache's reference.
 */
#include "engine/plugins/PluginCache.h"
#include "engine/core/Engine.h"
#include "engine/core/IDs.h"
#include "engine/model/Edit.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/PluginManager.h"

namespace qm::eng
{

PluginCache::PluginCache (Edit& e) : edit (e)
{
    startTimer (1000);
}

PluginCache::~PluginCache()
{
    clear();
}

void PluginCache::clear()
{
    stopTimer();
    // The map is emptied before the plug-ins are released, so a destructor that looks into the
    // cache finds no half-destroyed entries.
    auto old = std::move (plugins);
    plugins.clear();
}

Plugin::Ptr PluginCache::makePlugin (const juce::ValueTree& state, bool isNew)
{
    auto p = edit.engine.getPluginManager().createPlugin ({ edit, state, isNew });

    if (p != nullptr)
        plugins[p->itemID] = { p, -1.0 };

    return p;
}

Plugin::Ptr PluginCache::createNewPlugin (const juce::String& type, const juce::PluginDescription& desc)
{
    juce::ValueTree state (IDs::PLUGIN);
    state.setProperty (IDs::type, type, nullptr);
    edit.createNewItemID().writeID (state, IDs::id, nullptr);

    if (type == ExternalPlugin::xmlTypeName)
        ExternalPlugin::writeDescription (state, desc);

    return makePlugin (state, true);
}

Plugin::Ptr PluginCache::createNewPlugin (const juce::ValueTree& state)
{
    auto id = EditItemID::fromProperty (state, IDs::id);

    if (auto existing = getPluginFor (id))
    {
        // Comparing ValueTrees tests for the same element, not for equal contents.
        if (existing->state == state)
            return existing;

        // Values are adopted just while the existing object is in the edit. One that has been
        // taken out is left alone, and a new object takes over its entry.
        if (existing->state.isAChildOf (edit.state))
        {
            existing->restorePluginStateFromValueTree (state);
            return existing;
        }
    }

    return makePlugin (state, false);
}

Plugin::Ptr PluginCache::getPluginFor (EditItemID id) const
{
    auto found = plugins.find (id);
    return found != plugins.end() ? found->second.plugin : Plugin::Ptr();
}

Plugin::Ptr PluginCache::getOrCreatePluginFor (const juce::ValueTree& state)
{
    auto found = plugins.find (EditItemID::fromProperty (state, IDs::id));

    if (found != plugins.end() && found->second.plugin->state == state)
    {
        // Clearing the time here matters when an element returns and leaves again between two
        // timer ticks; otherwise the second absence would count from the first.
        found->second.outOfEditSince = -1.0;
        return found->second.plugin;
    }

    return makePlugin (state, false);
}

void PluginCache::addPlugin (const Plugin::Ptr& p)
{
    if (p != nullptr && getPluginFor (p->itemID) != p)
        plugins[p->itemID] = { p, -1.0 };
}

void PluginCache::purgeUnusedPlugins (double minSecondsOutOfEdit)
{
    auto now = juce::Time::getMillisecondCounterHiRes() * 0.001;

    for (auto i = plugins.begin(); i != plugins.end();)
    {
        auto& entry = i->second;

        if (entry.plugin->state.isAChildOf (edit.state))
        {
            entry.outOfEditSince = -1.0;
        }
        else
        {
            // The clock starts at the first purge that finds the plug-in outside: seen at 100 s,
            // it goes at the first purge from 130 s on. With a minimum of 0 it goes in this same
            // pass.
            if (entry.outOfEditSince < 0.0)
                entry.outOfEditSince = now;

            if (now - entry.outOfEditSince >= minSecondsOutOfEdit)
            {
                i = plugins.erase (i);
                continue;
            }
        }

        ++i;
    }
}

void PluginCache::timerCallback()
{
    purgeUnusedPlugins();
}

} // namespace qm::eng
