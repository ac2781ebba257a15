/*
 * Mirrors the PLUGIN children of one element as plug-in objects. Insertion edits the tree through
 * the undo manager, and the base class's callbacks then fetch the object from the edit's cache and
 * set its owner. Undo and redo therefore take the same path as a direct insertion.
 */
#include "engine/plugins/PluginList.h"
#include "engine/core/Engine.h"
#include "engine/core/IDs.h"
#include "engine/model/Edit.h"
#include "engine/plugins/PluginCache.h"

namespace qm::eng
{

PluginList::PluginList (Edit& e, const juce::ValueTree& parentState, Owner o)
    : ValueTreeObjectList<Plugin> (parentState), edit (e), state (parentState), owner (o)
{
    // The rebuild relies on this class's overrides and on edit, so it runs in this body, once both
    // are in place.
    rebuildObjects();
}

PluginList::~PluginList()
{
    // Objects are freed here because objectRemoved() could no longer be reached from the base
    // destructor.
    freeObjects();
}

bool PluginList::isSuitableType (const juce::ValueTree& v) const
{
    return v.hasType (IDs::PLUGIN);
}

juce::ReferenceCountedObjectPtr<Plugin> PluginList::createNewObject (const juce::ValueTree& v)
{
    return edit.getPluginCache().getOrCreatePluginFor (v);
}

void PluginList::newObjectAdded (Plugin* p)
{
    p->ownerList = this;
}

void PluginList::objectRemoved (Plugin* p)
{
    // The element may outlive the object (undo after a purge): it carries the latest settings.
    p->flushPluginStateToValueTree();

    // Another list may already have claimed the plug-in, and its ownership must stay.
    if (p->ownerList == this)
        p->ownerList = nullptr;
}

int PluginList::getMaximumSize() const
{
    auto limits = edit.engine.getEngineBehaviour().getEditLimits();

    if (owner.clip != nullptr)  return limits.maxPluginsOnClip;
    if (owner.track != nullptr) return limits.maxPluginsOnTrack;
    if (owner.master)           return limits.maxNumMasterPlugins;

    return -1;
}

bool PluginList::canAddPlugin() const
{
    auto maximum = getMaximumSize();
    return maximum < 0 || size() < maximum;
}

// Turns a list position into a child index, since the element holds other children too. With
// children other, A, B, clip, position 1 gives 2, and -1 or 5 gives 3, just after B. An empty list
// uses the first clip's index, or -1 to append when there is no clip.
int PluginList::childIndexForListPosition (int index) const
{
    if (juce::isPositiveAndBelow (index, size()))
        return state.indexOf (objects.getUnchecked (index)->state);

    if (size() > 0)
        return state.indexOf (objects.getLast()->state) + 1;

    // Chains come before a track's clips.
    for (int i = 0; i < state.getNumChildren(); ++i)
    {
        auto child = state.getChild (i);

        if (child.hasType (IDs::AUDIOCLIP) || child.hasType (IDs::MIDICLIP) || child.hasType (IDs::MARKERCLIP))
            return i;
    }

    return -1;
}

Plugin::Ptr PluginList::insertPlugin (const Plugin::Ptr& plugin, int index)
{
    // Every refusal comes before the tree is touched, so a refused plug-in stays in its old list.
    if (plugin == nullptr || &plugin->edit != &edit || contains (plugin.get()) || ! canAddPlugin())
        return {};

    // The list adopts the object through the cache, so the cache must know it.
    edit.getPluginCache().addPlugin (plugin);

    auto* um = &edit.getUndoManager();
    auto pluginState = plugin->state;
    auto oldParent = pluginState.getParent();

    // An element can have one parent at a time, so it leaves the old one first. The insertion
    // index is worked out afterwards, when the children have their final positions.
    if (oldParent.isValid())
        oldParent.removeChild (pluginState, um);

    state.addChild (pluginState, childIndexForListPosition (index), um);
    return contains (plugin.get()) ? plugin : Plugin::Ptr();
}

Plugin::Ptr PluginList::insertPlugin (const juce::ValueTree& pluginState, int index)
{
    // Checked before creation, because createNewPlugin() can register a new object or change the
    // values of an existing one.
    if (! canAddPlugin())
        return {};

    if (auto p = edit.getPluginCache().createNewPlugin (pluginState))
        return insertPlugin (p, index);

    return {};
}

} // namespace qm::eng
