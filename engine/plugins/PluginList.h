#pragma once

#include "engine/model/ValueTreeObjectList.h"
#include "engine/plugins/Plugin.h"

namespace qm::eng
{


/** The plug-ins of a track, a clip or the master chain: the PLUGIN children of its element, in
    child order (moving a child in the tree moves the plug-in). */
class PluginList : private ValueTreeObjectList<Plugin>
{
public:
    struct Owner
    {
        Track* track = nullptr;
        Clip* clip = nullptr;
        bool master = false;

        static Owner forTrack (Track& t)    { return { &t, nullptr, false }; }
        static Owner forClip (Clip& c)      { return { nullptr, &c, false }; }
        static Owner forMaster()            { return { nullptr, nullptr, true }; }
        static Owner none()                 { return {}; }
    };

    PluginList (Edit&, const juce::ValueTree& parentState, Owner);
    ~PluginList() override;

    Edit& edit;
    juce::ValueTree state;      // the element whose PLUGIN children this list holds

    const Plugin::Array& getPlugins() const noexcept    { return objects; }
    int size() const noexcept                           { return objects.size(); }
    Plugin* operator[] (int index) const noexcept       { return objects[index].get(); }
    int indexOf (const Plugin* p) const noexcept        { return objects.indexOf (p); }
    bool contains (const Plugin* p) const noexcept      { return objects.contains (p); }
    Plugin* const* begin() const noexcept               { return objects.begin(); }
    Plugin* const* end() const noexcept                 { return objects.end(); }

    Track* getOwnerTrack() const noexcept               { return owner.track; }
    Clip* getOwnerClip() const noexcept                 { return owner.clip; }
    bool isMasterList() const noexcept                  { return owner.master; }

    /** The most plug-ins this list may hold (fixed plug-ins included); -1 when unlimited. */
    int getMaximumSize() const;
    bool canAddPlugin() const;

    /** Inserts at a list position (-1 or past the end: after the last plug-in), through the undo
        manager. A plug-in in another list moves here. Null when refused (limit, no plug-in). */
    Plugin::Ptr insertPlugin (const Plugin::Ptr&, int index);
    /** Makes the plug-in from the state through the edit's cache and inserts it. */
    Plugin::Ptr insertPlugin (const juce::ValueTree& pluginState, int index);

private:
    Owner owner;

    int childIndexForListPosition (int index) const;

    bool isSuitableType (const juce::ValueTree&) const override;
    juce::ReferenceCountedObjectPtr<Plugin> createNewObject (const juce::ValueTree&) override;
    void newObjectAdded (Plugin*) override;
    void objectRemoved (Plugin*) override;
};

} // namespace qm::eng
