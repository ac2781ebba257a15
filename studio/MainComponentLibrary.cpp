/*
 * Adds effects, chain presets and plugins to a track, and opens the plugin manager. An item's
 * prefix picks the route: "plugin:" goes through the catalogue, "chain:" adds a preset, and
 * anything else is taken as an effect name. Each route wraps its own add in a function for
 * addThroughChosenChain(), which picks the chain and then updates the selection and the bottom
 * tab. A null result means nothing was added, and the caller decides whether to say why.
 */
#include "studio/MainComponent.h"

#include "engine/plugins/Plugin.h"
#include "plugins/PluginCatalogue.h"
#include "plugins/PluginManagerPanel.h"
#include "studio/EffectsRack.h"
#include "studio/StudioContext.h"

namespace qm
{
void MainComponent::addFromLibrary (const juce::String& item, int track)
{
    if (session == nullptr)
        return;

    if (session->isRecording())
    {
        banner.show ("Effects can't be added while recording.");
        return;
    }

    if (item.startsWith ("plugin:"))
    {
        addPlugin (item.fromFirstOccurrenceOf ("plugin:", false, false), track, -1);
        return;
    }

    const bool isChain = item.startsWith ("chain:");
    const auto chainName = item.fromFirstOccurrenceOf ("chain:", false, false);

    const auto added = addThroughChosenChain (track, [this, isChain, &chainName, &item] (Session::ChainRef chain) -> eng::Plugin*
    {
        if (! isChain)
            return session->addEffect (chain, item, -1);

        if (! session->addChain (chain, chainName))
            return nullptr;

        // The last effect stands for the whole preset, so the caller has one plugin to judge the
        // result by.
        return session->effectsOf (chain).getLast();
    });

    // A chain preset that added nothing says nothing: each of its effects may have had its reason.
    if (added == nullptr && ! isChain)
        banner.show (session->whyCannotAddEffect ({ track, {} }));
}

void MainComponent::addPlugin (const juce::String& identifier, int track, int index)
{
    if (session == nullptr)
        return;

    const auto type = pluginCatalogue.typeForIdentifier (identifier);

    if (type.fileOrIdentifier.isEmpty())
    {
        banner.show ("That plugin is no longer installed. Scan again in the Plugins tab.");
        return;
    }

    auto* added = addThroughChosenChain (track, [this, &type, index] (Session::ChainRef chain)
    {
        return session->addPlugin (chain, type, index);
    });

    // The load came back, so it did not crash the program.
    pluginCatalogue.clearLoadingMarker();

    if (added == nullptr)
        banner.show (session->whyCannotAddEffect ({ track, {} }));
    else
        openPluginWindow (*added);
}

eng::Plugin* MainComponent::addThroughChosenChain (int track, const std::function<eng::Plugin* (Session::ChainRef)>& add)
{
    const Session::ChainRef chain { track, {} };
    // An empty range, such as one that starts and ends at 4, doesn't count, and neither does a
    // range on another track.
    const bool rangeOnTrack = selection.rangeStart < selection.rangeEnd && selection.track == track;
    auto* added = rangeOnTrack ? addToChosenChain (*session, selection, chain, add) : add (chain);

    if (added != nullptr)
    {
        // An effect that landed on a clip leaves the selection alone, and a negative track has
        // nothing to select.
        if (track >= 0 && added->getOwnerClip() == nullptr)
            selection.selectTrack (track);

        showBottomTab (1);
    }

    return added;
}

void MainComponent::showPluginManager()
{
    if (pluginManager != nullptr)
    {
        pluginManager->toFront (true);
        return;
    }

    pluginManager = PluginManagerPanel::showDialog (pluginCatalogue, pluginScanJob);
}
} // namespace qm
