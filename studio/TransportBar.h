#pragma once

#include "look/DisplayClock.h"
#include "look/IconButton.h"
#include "look/LevelMeter.h"
#include "look/PillToggle.h"
#include "song/UndoGesture.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm
{
class Session;

/** The strip across the top of a studio window: song name, transport buttons, position, tempo and
    time signature with TAP, the Click and Hear yourself toggles, the audio device, a master meter and
    the song's loudness. Every change of the song goes through a Session operation; the actions that
    need the window go to the owner through the callbacks. Polls the song on each tick of the
    DisplayClock, 30 times a second, and repaints when what it shows changed. Message thread only. */
class TransportBar : public juce::Component,
                     public juce::SettableTooltipClient,
                     private DisplayClock::Listener
{
public:
    explicit TransportBar (Session&);
    ~TransportBar() override;

    std::function<void()> onRecord, onAudioSettings, onRenameSong;
    std::function<void (bool)> onHearYourselfChanged;

    /** Seconds for the tap tempo; tests replace it. */
    std::function<double()> tapClock = [] { return juce::Time::getMillisecondCounterHiRes() / 1000.0; };

    void tapTempo();
    void showTimeSignatureMenu();
    void showClickMenu();
    void editTempoAsText();

    /** The menus as they would open now. */
    juce::PopupMenu timeSignatureMenu() const;
    juce::PopupMenu clickMenu() const;

    juce::String getTooltip() override;

    /** Runs one poll now, as the clock does. */
    void tickForTesting()                   { poll(); }

    struct Cells
    {
        juce::Rectangle<int> name, transportWell, readoutWell, bar, time, tempo, sig, device, loudness;
    };
    const Cells& getCells() const noexcept  { return cells; }

    IconButton toStart, stop, play, record, settings, loop, punch;
    PillToggle click, hear;
    juce::TextButton tap { "TAP" };
    LevelMeter meter { 1, 2 };

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;

private:
    Session& session;
    std::vector<double> taps;
    double dragStartTempo = 120.0;
    UndoGesture tempoDrag { session };
    Cells cells;

    juce::String barText, timeText, tempoText, sigText, songName, subtitle, deviceName, latency, deviceLine, loudnessTip, barTip;
    bool unsaved = false, countingIn = false, recording = false;
    int pausedCount = 0;
    float cpuLoad = 0.0f;
    double momentary = 0.0, shortTerm = 0.0, integrated = 0.0;
    DisplayClock::Ticking ticking { *this, *this };   // last: the first to go

    void poll();
    void displayTick (double) override      { poll(); }
    void clicked();
    bool isBluetooth() const;
    juce::StringArray shown() const;
    void drawReadout (juce::Graphics&, juce::Rectangle<int> cell, const juce::String& caption, const juce::String& value,
                      const juce::Font&, juce::Colour) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransportBar)
};
} // namespace qm
