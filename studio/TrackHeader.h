#pragma once

#include "look/IconButton.h"
#include "look/LevelMeter.h"
#include "look/Palette.h"
#include "look/Toggle.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm
{
class Session;
class Selection;

/** The panel left of a track's lane: name, input, arm, solo and mute, the input light, the playback
    meter, the volume as text, the effect count and, on a drum track, its kit. What needs the window
    goes out through the callbacks. Message thread only; the arrange view remakes it when tracks come
    or go, so its track index never changes. */
class TrackHeader : public juce::Component
{
public:
    TrackHeader (Session&, Selection&, int track);
    ~TrackHeader() override;

    std::function<void (int track)> onDelete, onNeedInput, onMenu, onShowEffects;
    std::function<void (int track, juce::Component& anchor)> onTuner;

    /** The input's level light: class 0 silent, 1 signal, 2 loud, 3 clipping. */
    class InputLightDot : public juce::Component,
                          public juce::SettableTooltipClient
    {
    public:
        int levelClass = 0;
        /** Milliseconds on the header's clock until which red is held. */
        double redUntil = 0.0;

        void paint (juce::Graphics&) override;
    };

    juce::Label& nameLabel() noexcept           { return name; }

    /** Reads the track's state into the header. */
    void refresh();
    /** Reads the input's peak into the light. */
    void updateInputLight();

    const juce::String& getVolumeText() const noexcept          { return volumeText; }
    juce::Rectangle<int> getVolumeTextArea() const noexcept     { return volumeArea; }

    /** Milliseconds for the light's red hold; tests replace it. */
    std::function<double()> lightClock = [] { return juce::Time::getMillisecondCounterHiRes(); };

    const int track;
    juce::Label name;
    Toggle arm { "R", palette::record, juce::Colours::white };
    Toggle solo { "S", palette::solo, juce::Colours::black };
    Toggle mute { "M", palette::mute, juce::Colours::black };
    IconButton deleteButton;
    juce::ComboBox inputChooser;
    IconButton tunerButton;
    juce::TextButton fxButton, kitButton;
    LevelMeter meter { 0, 1 };
    InputLightDot inputLight;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

private:
    /** Sees presses and the pointer on the children, which take them from the header. */
    struct ChildEvents : public juce::MouseListener
    {
        explicit ChildEvents (TrackHeader& h) : header (h) {}
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        TrackHeader& header;
    };

    Session& session;
    Selection& selection;
    juce::StringArray inputNames;
    juce::Rectangle<int> secondRow, volumeArea;
    juce::String volumeText;
    juce::StringArray shownLast;
    bool pointerOver = false;
    ChildEvents childEvents { *this };

    void layoutSecondRow();
    /** Asks where the pointer is (a round trip to the window system): on its moves only. */
    void pointerMoved();
    void updateDeleteButton();
    bool isSelected() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackHeader)
};
} // namespace qm
