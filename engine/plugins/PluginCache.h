#pragma once

#include "engine/plugins/Plugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace qm::eng
{

/** Makes the edit's plug-ins and keeps every one by id; a plug-in taken out of the edit stays
    for 30 s, so undoing its removal within that time brings back the same object. */
class PluginCache : private juce::Timer
{
public:
    explicit PluginCache (Edit&);
    ~PluginCache() override;

    static constexpr double secondsToKeepRemovedPlugins = 30.0;

    /** A new plug-in of a type (a new PLUGIN element with a new id, not yet in any list). */
    Plugin::Ptr createNewPlugin (const juce::String& type, const juce::PluginDescription&);
    /** The plug-in for a state: the live object when the state is its own; a live object with the
        same id adopts the state's values; otherwise a new object made from the state. */
    Plugin::Ptr createNewPlugin (const juce::ValueTree&);

    Plugin::Ptr getPluginFor (EditItemID) const;
    /** The object that owns exactly this state, made when there is none (used by plug-in lists). */
    Plugin::Ptr getOrCreatePluginFor (const juce::ValueTree&);
    void addPlugin (const Plugin::Ptr&);

    /** Drops plug-ins that have been out of the edit for at least the given time. */
    void purgeUnusedPlugins (double minSecondsOutOfEdit = secondsToKeepRemovedPlugins);
    void clear();

private:
    struct Entry
    {
        Plugin::Ptr plugin;
        double outOfEditSince = -1.0;
    };

    Edit& edit;
    std::unordered_map<EditItemID, Entry> plugins;

    Plugin::Ptr makePlugin (const juce::ValueTree&, bool isNew);
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (PluginCache)
};

} // namespace qm::eng
