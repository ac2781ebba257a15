#pragma once

#include "engine/plugins/Plugin.h"

namespace qm::eng::testing
{

/** Remembers every MIDI message it receives with its time from the start of the rendering, in
    samples. For tests only. */
class MidiRecorderPlugin : public Plugin
{
public:
    explicit MidiRecorderPlugin (const PluginCreationInfo&);
    ~MidiRecorderPlugin() override;

    static constexpr const char* xmlTypeName = "test.midirecorder";

    struct Event
    {
        juce::int64 samplePosition;
        juce::MidiMessage message;
    };

    juce::String getPluginType() override       { return xmlTypeName; }
    juce::String getName() const override       { return "MIDI Recorder"; }
    bool takesMidiInput() override              { return true; }

    void initialise (const PluginInitialisationInfo&) override;
    void reset() override;
    void applyToBuffer (const PluginRenderContext&) override;

    /** Audio-thread data; read once processing has stopped. */
    std::vector<Event> events;
    std::vector<juce::int64> allNotesOffPositions;

private:
    double sampleRate = 48000.0;
    juce::int64 samplesSoFar = 0;
};

} // namespace qm::eng::testing
