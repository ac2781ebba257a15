#pragma once

#include "look/DisplayClock.h"
#include "look/LevelMeter.h"
#include "look/Palette.h"
#include "look/Toggle.h"
#include "song/UndoGesture.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm
{
class Session;

namespace eng
{
class VolumeAndPanPlugin;
}

/** The mixer page: a scrolling row of channel strips, one per song track, then the return buses that
    exist and the master. Volume and pan write the tracks' volume plug-ins directly, each drag as an
    unnamed undo step of its own; a send drag is one "Send level" step. Polls the song 5 times a
    second; a control under the mouse button is left alone. Message thread only. */
class MixerPanel : public juce::Component
{
public:
    /** One channel strip: a song track (index 0 and up), the master (-1) or a return bus (-2 Reverb,
        -3 Delay). */
    class Strip : public juce::Component
    {
    public:
        Strip (Session&, int index);

        /** Sets the controls from the song, without change notifications. */
        void refresh();

        /** The plug-in volume and pan go to; null once the track has gone. */
        eng::VolumeAndPanPlugin* volumePlugin() const;

        const int index;
        juce::Slider pan, reverbSend, delaySend, fader;
        LevelMeter meter { 1, 2 };
        Toggle arm { "R", palette::record, juce::Colours::white };

        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        Session& session;
        UndoGesture drag { session };
        juce::Rectangle<int> nameArea, scaleArea, valueArea, readoutArea;
        juce::String loudnessText, peakText;
        juce::StringArray shownLast;

        bool isSongTrack() const noexcept   { return index >= 0; }
        void setUpKnob (juce::Slider&, double min, double max, double step, double reset, const juce::String& tooltip);
        void setUpSend (juce::Slider&, int bus, juce::Colour, const juce::String& tooltip);
        juce::String name() const;
        juce::StringArray shown() const;
        juce::Colour colour() const;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Strip)
    };

    explicit MixerPanel (Session&);
    ~MixerPanel() override;

    /** Makes the strips anew for the song's tracks and return buses. */
    void rebuildStrips();

    int getNumTrackStrips() const noexcept          { return trackStrips.size(); }
    Strip* getTrackStrip (int i) const noexcept     { return trackStrips[i]; }
    int getNumBusStrips() const noexcept            { return busStrips.size(); }
    Strip* getBusStrip (int i) const noexcept       { return busStrips[i]; }
    Strip& getMasterStrip() noexcept                { return master; }
    juce::Viewport& getViewport() noexcept          { return viewport; }

    /** Runs one poll now, as the clock does. */
    void tickForTesting()                           { poll(); }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    Session& session;
    juce::OwnedArray<Strip> trackStrips, busStrips;
    Strip master { session, -1 };
    juce::Viewport viewport;
    juce::Component content;

    int existingBusCount() const;
    void poll();

    DisplayClock::Periodic polling { *this, 5, [this] { poll(); } };   // last: the first to go

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerPanel)
};
} // namespace qm
