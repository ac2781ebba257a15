/*
 * Shows the song as a mixer: track strips in a scrolling view, with the return buses and the
 * master fixed to their right. A strip keeps only an index and looks its track up in the session
 * when needed: 0 and up are song tracks, -1 is the master, -2 and -3 are the return buses. Moving
 * a control writes to the session, while poll() brings session changes back to the controls
 * without notifying, so the two directions don't feed each other. When the number of tracks or
 * buses changes, poll() builds the strips anew.
 */
#include "studio/MixerPanel.h"

#include "engine/model/AudioTrack.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "look/Fonts.h"
#include "look/LookProperties.h"
#include "song/Session.h"
#include "studio/FaderLaw.h"

namespace qm
{
namespace
{
// The pitch is one strip plus its gap, 104 + 8 = 112 pixels.
constexpr int stripWidth = 104, masterWidth = 168, stripGap = 8, stripPitch = stripWidth + stripGap;
constexpr int margin = 10, top = 11, bottom = 10, scrollBarRoom = 10;

/** Sends at -59.9 dB and below are off. */
float sendGain (double knobValue)
{
    // The knob stops at -60, but off is written as -100. A value of -59.8 passes through
    // unchanged.
    return knobValue <= -59.9 ? -100.0f : (float) knobValue;
}

// Leaves a control alone while the mouse holds it, so a refresh can't pull it away from the user.
// Without dontSendNotification, each refresh would write the value back to the song.
void setUnlessHeld (juce::Slider& s, double value)
{
    if (! s.isMouseButtonDown())
        s.setValue (value, juce::dontSendNotification);
}
} // namespace

//==============================================================================
MixerPanel::Strip::Strip (Session& s, int stripIndex) : index (stripIndex), session (s)
{
    setUpKnob (pan, -1.0, 1.0, 0.01, 0.0, "Pan (double-click to centre)");
    pan.getProperties().set (look::bipolar, true);
    pan.onValueChange = [this]
    {
        if (auto* plugin = volumePlugin())
            UndoGesture::directWrite (session, [plugin, value = (float) pan.getValue()] { plugin->setPan (value); });
    };

    // On the other strips the sends and the arm button are never added, so they stay invisible and
    // paint() leaves out the send captions.
    if (isSongTrack())
    {
        setUpSend (reverbSend, 0, palette::teal, "Reverb send (double-click for off)");
        setUpSend (delaySend, 1, palette::amber, "Delay send (double-click for off)");

        arm.setTooltip ("Arm for recording");
        // The new state comes from the session, not from the button. The refresh then makes the
        // button show what the session holds, also when a track without an input was left unarmed.
        arm.onClick = [this]
        {
            if (session.inputName (index).isNotEmpty())
                session.setArmed (index, ! session.isArmed (index));

            refresh();
        };
        addAndMakeVisible (arm);
    }

    fader.setSliderStyle (juce::Slider::LinearVertical);
    fader.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The fader holds a position from 0 to 1; dbToFader() and faderToDb() translate between that
    // and decibels.
    fader.setRange (0.0, 1.0);
    // Moved by dragging, never by a click: the first click of a double-click leaves it where it is.
    fader.setSliderSnapsToMousePosition (false);
    fader.setDoubleClickReturnValue (true, dbToFader (0.0f));
    fader.setTooltip ("Volume (double-click for 0 dB)");
    fader.setWantsKeyboardFocus (false);
    fader.onDragStart = [this] { drag.begin ({}); };
    fader.onDragEnd = [this] { drag.end(); };
    fader.onValueChange = [this]
    {
        // The reset position is 0 dB exactly, whatever the rounding of the law.
        const auto position = (float) fader.getValue();
        // The exact comparison works because both sides are the same float: the double-click value
        // came from this very call and the range has no step to round it.
        const auto db = position == dbToFader (0.0f) ? 0.0f : faderToDb (position);

        if (auto* plugin = volumePlugin())
            UndoGesture::directWrite (session, [plugin, db] { plugin->setVolumeDb (db); });

        // The decibel text is painted by the strip, not by the slider, so it has to be redrawn
        // here.
        repaint();
    };
    addAndMakeVisible (fader);

    addAndMakeVisible (meter);

    // Return buses count down from -2, so -2 - index gives the bus number: -2 is bus 0 and -3 is
    // bus 1.
    if (index == -1)
    {
        if (auto* levels = session.masterLevelMeter())
            meter.setMeasurer (&levels->measurer, levels);
    }
    else if (auto* t = index >= 0 ? session.track (index) : session.returnBusTrack (-2 - index))
    {
        if (auto* levels = t->getLevelMeterPlugin())
            meter.setMeasurer (&levels->measurer, levels);
    }

    refresh();
}

void MixerPanel::Strip::setUpKnob (juce::Slider& knob, double min, double max, double step, double reset, const juce::String& tooltip)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    knob.setRange (min, max, step);
    knob.setDoubleClickReturnValue (true, reset);
    knob.setTooltip (tooltip);
    knob.setWantsKeyboardFocus (false);
    knob.onDragStart = [this] { drag.begin ({}); };
    knob.onDragEnd = [this] { drag.end(); };
    addAndMakeVisible (knob);
}

void MixerPanel::Strip::setUpSend (juce::Slider& knob, int bus, juce::Colour arc, const juce::String& tooltip)
{
    setUpKnob (knob, -60.0, 6.0, 0.1, -60.0, tooltip);
    // Stored as 64 bits because the value of an opaque colour is too large for a signed 32-bit
    // integer.
    knob.getProperties().set (look::arcColour, (juce::int64) arc.getARGB());
    // Replaces the unnamed start that setUpKnob() installed; its onDragEnd stays and closes this
    // drag too.
    knob.onDragStart = [this] { drag.begin ("Send level"); };
    // Holding the knob by reference is fine as long as it is a member of this strip, since the
    // callback lives inside the knob. A double-click resets to -60, which sendGain() turns into
    // off.
    knob.onValueChange = [this, &knob, bus] { session.setSendLevel (index, bus, sendGain (knob.getValue())); };
}

// Null when the track has gone or has no volume plugin, so callers must check. It is looked up on
// each use, and no strip keeps the pointer.
eng::VolumeAndPanPlugin* MixerPanel::Strip::volumePlugin() const
{
    if (index == -1)
        return session.edit->getMasterVolumePlugin().get();

    auto* t = isSongTrack() ? session.track (index) : session.returnBusTrack (-2 - index);
    return t != nullptr ? t->getVolumePlugin() : nullptr;
}

void MixerPanel::Strip::refresh()
{
    if (isSongTrack())
    {
        arm.setToggleState (session.isArmed (index), juce::dontSendNotification);
        arm.setEnabled (! session.isRecording());
        // A send that is off reads far below the knob's range, so it is raised to -60, the knob's
        // lowest stop.
        setUnlessHeld (reverbSend, juce::jmax (-60.0f, session.sendLevel (index, 0)));
        setUnlessHeld (delaySend, juce::jmax (-60.0f, session.sendLevel (index, 1)));
    }

    // The pan follows the song as the fader does, so an undone pan shows.
    const auto* plugin = volumePlugin();
    // Without a volume plugin the fader rests at the bottom and the pan in the centre.
    setUnlessHeld (fader, plugin != nullptr ? dbToFader (plugin->getVolumeDb()) : 0.0);
    setUnlessHeld (pan, plugin != nullptr ? plugin->getPan() : 0.0);

    if (index == -1)
    {
        const auto shortTerm = session.loudness().shortTermLufs;
        // Infinite or undefined readings, and those at -70 or below, show a placeholder. A reading
        // of -14.26 shows as -14.3.
        loudnessText = std::isfinite (shortTerm) && shortTerm > -70.0 ? juce::String (shortTerm, 1) : juce::String::fromUTF8 ("\xe2\x80\x93");
        // One figure covers both channels: the louder of the two held peaks.
        const auto peak = juce::jmax (meter.heldPeakDb (0), meter.heldPeakDb (1));
        peakText = peak > -99.0f ? juce::String (peak, 1) : juce::String::fromUTF8 ("\xe2\x80\x93");
    }

    // The knobs and buttons repaint themselves; the strip only when what it draws itself changed.
    if (const auto now = shown(); now != shownLast)
    {
        shownLast = now;
        repaint();
    }
}

// The changing values that paint() draws, as text, for refresh() to compare. Anything new that
// paint() draws must be added here, or a change to it won't trigger a repaint.
juce::StringArray MixerPanel::Strip::shown() const
{
    return { name(), colour().toString(), loudnessText, peakText, juce::String (fader.getValue()) };
}

juce::String MixerPanel::Strip::name() const
{
    switch (index)
    {
        case -1: return "Master";
        case -2: return "Reverb";
        case -3: return "Delay";
        default: break;
    }

    auto* t = session.track (index);
    // The track can be gone until the next poll() rebuilds the strips, hence the null check.
    return t != nullptr ? t->getName() : juce::String();
}

juce::Colour MixerPanel::Strip::colour() const
{
    if (index == -1)
        return palette::accent;

    if (! isSongTrack())
        return palette::line.brighter (0.2f);

    auto* t = session.track (index);
    // A transparent colour counts as none chosen and falls back to the dim one.
    return t != nullptr && ! t->getColour().isTransparent() ? t->getColour() : palette::dim;
}

void MixerPanel::Strip::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto m = index == -1 ? 16 : 13;
    // In a strip too small for the layout, parts are cut at its edge, and those wholly outside
    // become empty.
    const auto clip = [this] (juce::Rectangle<int> r) { return r.getIntersection (getLocalBounds()); };

    // Song tracks give up 18 pixels for the arm button: in a strip 104 wide the name ends at 76,
    // where the button starts.
    nameArea = clip ({ 10, 11, w - 20 - (isSongTrack() ? 18 : 0), 20 });
    arm.setBounds (clip ({ w - 28, 12, 18, 18 }));
    pan.setBounds (clip ({ 10, 37, 26, 26 }));
    reverbSend.setBounds (clip ({ 39, 37, 26, 26 }));
    delaySend.setBounds (clip ({ 68, 37, 26, 26 }));
    readoutArea = index == -1 ? clip ({ 50, 33, w - 60, 40 }) : juce::Rectangle<int>();
    scaleArea = clip ({ 10, 81, 20, h - 109 });
    // What is left between the scale and the meter. At a width of 104 the fader runs from 30 to
    // 77, and the meter from 81 to 94 after a gap of 4.
    fader.setBounds (clip ({ 30, 81, w - 20 - m - 4 - 20, h - 109 }));
    // Starts 4 pixels below the fader's top and ends 4 above its bottom.
    meter.setBounds (clip ({ w - 10 - m, 85, m, h - 117 }));
    valueArea = clip ({ 10, h - 24, w - 20, 16 });
}

void MixerPanel::Strip::paint (juce::Graphics& g)
{
    // Half a pixel in, so the outline, one pixel wide, falls inside the bounds instead of being
    // cut in half.
    const auto body = getLocalBounds().toFloat().reduced (0.5f);
    juce::Path shape;
    shape.addRoundedRectangle (body, 8.0f);

    g.setColour (palette::raised);
    g.fillPath (shape);
    {
        // Limits the clip to this block: the coloured band follows the rounded corners, while the
        // outline and text below are drawn unclipped.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (shape);
        g.setColour (colour());
        g.fillRect (getLocalBounds().removeFromTop (3));
    }
    g.setColour (index == -1 ? palette::accent.withAlpha (0.45f) : palette::lineSoft);
    g.strokePath (shape, juce::PathStrokeType (1.0f));

    g.setColour (palette::text);
    g.setFont (uiFont (12.0f, 2));
    g.drawText (name(), nameArea, juce::Justification::centredLeft, true);

    g.setColour (palette::faint);
    g.setFont (capsFont (8.0f));
    const auto caption = [&g] (const juce::Slider& knob, const char* text)
    {
        if (knob.isVisible())
            g.drawText (text, knob.getBounds().withY (knob.getBottom() + 1).withHeight (11).expanded (8, 0), juce::Justification::centredTop, false);
    };
    caption (pan, "PAN");
    caption (reverbSend, "REV");
    caption (delaySend, "DLY");

    if (index == -1)
    {
        auto readout = readoutArea;
        g.setColour (palette::text);
        g.setFont (monoFont (20.0f, 2));
        g.drawText (loudnessText, readout.removeFromTop (24), juce::Justification::bottomLeft, false);
        g.setColour (palette::faint);
        g.setFont (capsFont (8.0f));
        g.drawText (juce::String::fromUTF8 ("LUFS  \xc2\xb7  PEAK ") + peakText, readout.removeFromTop (14), juce::Justification::centredLeft, false);
    }

    g.setColour (palette::faint);
    g.setFont (monoFont (8.5f, 1));
    const auto travel = (float) fader.getHeight();

    for (auto mark : { 6, 0, -6, -12, -24, -48 })
    {
        // Positions 0 and 1 lie 6 pixels inside the fader's ends, and the text box is 10 high, so
        // its centre is at y + 5. With a travel of 212 and a position of 0.5, y is 101 below the
        // fader's top and the centre 106, halfway down.
        const auto y = (float) fader.getY() - 11.0f + travel - (travel - 12.0f) * dbToFader ((float) mark);
        g.drawText (mark > 0 ? "+" + juce::String (mark) : juce::String (mark),
                    juce::Rectangle<float> ((float) scaleArea.getX(), y, (float) scaleArea.getWidth(), 10.0f),
                    juce::Justification::centredLeft, false);
    }

    // The same exact test as in onValueChange, so the text agrees with the level that was written.
    const auto db = (float) fader.getValue() == dbToFader (0.0f) ? 0.0f : faderToDb ((float) fader.getValue());
    g.setColour (palette::dim);
    g.setFont (monoFont (11.0f, 1));
    // The unit is cut off here because it is drawn on its own at the right edge.
    g.drawText (dbText (db).upToLastOccurrenceOf (" dB", false, false), valueArea, juce::Justification::centredLeft, false);
    g.setColour (palette::faint);
    g.setFont (monoFont (10.0f, 1));
    g.drawText ("dB", valueArea, juce::Justification::centredRight, false);
}

//==============================================================================
MixerPanel::MixerPanel (Session& s) : session (s)
{
    // The viewport must not delete the content, which is a member of this panel.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (false, true);
    viewport.setScrollBarThickness (8);
    addAndMakeVisible (viewport);
    addAndMakeVisible (master);
    rebuildStrips();
}

MixerPanel::~MixerPanel()
{
    // The strips end any drag before the song can go.
    trackStrips.clear();
    busStrips.clear();
}

int MixerPanel::existingBusCount() const
{
    return (session.returnBusTrack (0) != nullptr ? 1 : 0) + (session.returnBusTrack (1) != nullptr ? 1 : 0);
}

// Old strips go before new ones are made. The new ones have no bounds yet, so the layout must run
// again at the end.
void MixerPanel::rebuildStrips()
{
    trackStrips.clear();
    busStrips.clear();

    for (int i = 0; i < session.trackCount(); ++i)
        content.addAndMakeVisible (trackStrips.add (std::make_unique<Strip> (session, i)));

    for (int bus = 0; bus < 2; ++bus)
        if (session.returnBusTrack (bus) != nullptr)
            addAndMakeVisible (busStrips.add (std::make_unique<Strip> (session, -2 - bus)));

    resized();
    repaint();
}

void MixerPanel::poll()
{
    // Compared before any refresh, so the strips match the session's counts when they read from
    // it.
    if (trackStrips.size() != session.trackCount() || busStrips.size() != existingBusCount())
        rebuildStrips();

    for (auto* strip : trackStrips)
        strip->refresh();

    for (auto* strip : busStrips)
        strip->refresh();

    master.refresh();
}

// Lays out from right to left: master, buses, then the viewport in what remains. At a width of
// 1000 with two buses, the master starts at 822, the buses at 710 and 598, and the viewport gets
// 580 pixels.
void MixerPanel::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto stripHeight = juce::jmax (0, h - top - bottom);
    const auto masterW = juce::jmax (0, juce::jmin (w - 2 * margin, masterWidth));
    master.setBounds (w - margin - masterW, top, masterW, stripHeight);

    auto right = master.getX() - stripGap;

    // Counts down because it places from the right, which leaves bus 0 to the left of bus 1.
    for (int i = busStrips.size(); --i >= 0;)
    {
        busStrips[i]->setBounds (right - stripWidth, top, stripWidth, stripHeight);
        right -= stripWidth + stripGap;
    }

    viewport.setBounds (margin, top, juce::jmax (0, right - margin), stripHeight);

    // With 580 pixels, five tracks need 560 and fit; six need 672 and scroll.
    const auto overflow = trackStrips.size() * stripPitch > viewport.getWidth();
    // Shorter strips make room for the scroll bar, which would otherwise cover their lower edge.
    const auto contentHeight = juce::jmax (0, stripHeight - (overflow ? scrollBarRoom : 0));
    content.setSize (juce::jmax (viewport.getWidth(), trackStrips.size() * stripPitch), contentHeight);

    for (int i = 0; i < trackStrips.size(); ++i)
        trackStrips[i]->setBounds (i * stripPitch, 0, stripWidth, contentHeight);
}

void MixerPanel::paint (juce::Graphics& g)
{
    g.fillAll (palette::panel);
    g.setColour (palette::lineSoft);
    g.fillRect (0, 0, getWidth(), 1);

    if (trackStrips.isEmpty())
    {
        g.setColour (palette::faint);
        g.setFont (uiFont (12.0f, 0));
        g.drawText ("Each track gets a channel strip here.", viewport.getBounds(), juce::Justification::centred, true);
    }
}
} // namespace qm
