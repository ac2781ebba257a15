#pragma once

#include "drums/DrumKitPlayer.h"
#include "engine/plugins/Plugin.h"

namespace qm
{
    /** The instrument of a drum track: plays the lane notes of its drum clips on the kit named by
        its "kit" property, adding the drums to whatever audio reaches it. */
    class DrumKitPlugin : public eng::Plugin
    {
    public:
        static constexpr const char* xmlTypeName = "quillmere.drumkit";

        explicit DrumKitPlugin (const eng::PluginCreationInfo&);
        ~DrumKitPlugin() override;

        juce::String getPluginType() override               { return xmlTypeName; }
        juce::String getName() const override              { return "Drum Kit"; }

        void initialise (const eng::PluginInitialisationInfo&) override;
        void reset() override;
        void applyToBuffer (const eng::PluginRenderContext&) override;

        double getLatencySeconds() override                 { return 0.0; }
        double getTailLength() const override               { return 3.0; }
        bool takesMidiInput() override                      { return true; }
        bool isSynth() override                             { return true; }
        bool producesAudioWhenNoAudioInput() override       { return true; }
        int getNumOutputChannelsGivenInputs (int) override  { return 2; }

        /** Message thread: writes "kit" through the edit's undo manager; the change reloads the kit.
            Nothing happens when the id is the current one and the property exists. */
        void setKit (const juce::String& kitId);

        /** Message thread: auditions a hit at the start of the next block; never blocks. */
        void previewHit (int lane, int velocity) noexcept  { player.previewHit (lane, velocity); }

        /** The newest kit built for this plug-in (the audio thread may still be taking it over). */
        std::shared_ptr<const KitSamples> getKit() const   { return player.getPublishedKit(); }

        /** The kit id of the "kit" property, "classic" until one is chosen. */
        juce::CachedValue<juce::String> kitId;

        /** The voices and the kit hand-over, for tests and benchmarks to look at. */
        const DrumKitPlayer& getPlayerForTesting() const noexcept   { return player; }

    protected:
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    private:
        void reloadKit();

        DrumKitPlayer player;

        double sampleRate = 48000.0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrumKitPlugin)
    };
}
