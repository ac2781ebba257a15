/*
 * Mirrors the song and the audio device into plain member fields on each poll, then paints from
 * those fields, so drawing never asks the Session for anything. resized() fills the cell
 * rectangles that painting, mouse handling, the cursor and the tooltip all share, which keeps a
 * click on the thing that is drawn. Buttons, menus and gestures send their changes to the Session
 * or to the owner's callbacks and leave the readout fields alone; the next poll brings the result
 * back. The tempo drag runs from mouseDown() to mouseUp(), and an open tempoDrag marks that it is
 * under way.
 */
#include "studio/TransportBar.h"

#include "audio/TimeTexts.h"
#include "engine/core/Engine.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/TempoSequence.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "look/Fonts.h"
#include "look/Icons.h"
#include "look/LookProperties.h"
#include "look/Palette.h"
#include "song/Session.h"

namespace qm
{
namespace
{
// Stands in for the loudness number while there is no usable reading.
const juce::String dash = juce::String::fromUTF8 ("\xe2\x80\x93");

juce::Path pauseIcon()
{
    return icons::roundedRectangles ({ { 4.0f, 3.0f, 3.0f, 10.0f, 1.0f }, { 9.0f, 3.0f, 3.0f, 10.0f, 1.0f } });
}

// The mode numbers don't run in order of length: 3 is two beats and 4 is one beat. clickMenu()
// lists the same numbers, so the two must change together. Mode 0 and unknown values read "no
// count".
juce::String countInBadge (int mode)
{
    switch (mode)
    {
        case 1:  return "1 bar";
        case 2:  return "2 bars";
        case 3:  return "2 beats";
        case 4:  return "1 beat";
        default: return "no count";
    }
}

juce::AudioDeviceManager& devicesOf (Session& s)
{
    return s.edit->engine.getDeviceManager().deviceManager;
}
} // namespace

//==============================================================================
TransportBar::TransportBar (Session& s)
    : toStart ("Return to start (Home)", icons::goToStart(), IconButton::Kind::plain),
      stop ("Stop", icons::stop(), IconButton::Kind::plain),
      play ("Play / pause (Space)", icons::play(), IconButton::Kind::primary),
      record ("Record on armed tracks (R)", icons::record(), IconButton::Kind::record),
      settings ("Audio settings", icons::settings(), IconButton::Kind::plain),
      loop ("Loop (L). Drag across the ruler to set the loop.", icons::loop(), IconButton::Kind::plain),
      punch ("Punch in/out (P): record only inside the loop region", icons::punch(), IconButton::Kind::plain),
      click ("Click", icons::metronome()),
      hear ("Hear yourself", icons::headphones()),
      session (s)
{
    toStart.onClick = [this] { session.setPosition (0.0); };
    // Stop also rewinds to zero, whereas toStart moves the position without stopping.
    stop.onClick = [this] { session.stop(); session.setPosition (0.0); };
    play.onClick = [this] { session.togglePlay(); };
    // The owner can assign the callback after construction, so it is tested at each click. Calling
    // an empty std::function would throw.
    record.onClick = [this] { if (onRecord) onRecord(); };
    settings.onClick = [this] { if (onAudioSettings) onAudioSettings(); };
    // Loop and punch flip what the session reports, not what the button shows, so a button that
    // lags behind by one poll can't send the wrong value.
    loop.onClick = [this] { session.setLooping (! session.isLooping()); };
    punch.onClick = [this] { session.setPunchInOut (! session.isPunchInOut()); };

    click.setTooltip ("Metronome (K). Click the count-in to change it, right-click for volume.");
    // A click may open the menu instead of switching the metronome, so the pill must not flip by
    // itself. poll() sets its state from the session.
    click.setClickingTogglesState (false);
    click.onClick = [this] { clicked(); };

    hear.setTooltip ("Hear your interface's inputs live while you play or sing, with or without a track. Armed tracks are heard "
                     "with their effects. Use headphones: on a computer's own speakers only armed tracks are heard, to avoid feedback.");
    hear.onClick = [this]
    {
        // Takes the toggle state as the new wish, which relies on the pill having flipped before
        // onClick runs, as JUCE does for buttons that toggle on a click.
        const auto on = hear.getToggleState();
        session.setHearYourself (on);

        if (onHearYourselfChanged)
            onHearYourselfChanged (on);
    };

    tap.setTooltip ("Tap in time to set the tempo");
    // Clicking TAP leaves the keyboard focus where it was.
    tap.setWantsKeyboardFocus (false);
    tap.getProperties().set (look::chip, true);
    tap.setColour (juce::TextButton::buttonColourId, palette::raisedHover);
    tap.setColour (juce::TextButton::textColourOffId, palette::dim);
    tap.onClick = [this] { tapTempo(); };

    for (auto* c : std::initializer_list<juce::Component*> { &toStart, &stop, &play, &record, &loop, &punch, &click, &hear,
                                                              &settings, &tap, &meter })
        addAndMakeVisible (c);

    hear.setToggleState (session.hearYourself, juce::dontSendNotification);

    // Without a master level meter in the session, the meter simply gets no measurer.
    if (auto* levels = session.masterLevelMeter())
        meter.setMeasurer (&levels->measurer, levels);

    // Fills the fields before the first paint instead of leaving them empty until the first clock
    // tick.
    poll();
}

TransportBar::~TransportBar() = default;

//==============================================================================
void TransportBar::poll()
{
    // Has to be taken before any field changes, since the end of this method compares it with the
    // new values to decide on a repaint.
    const auto shownBefore = shown();
    auto& tempoSequence = session.edit->getTempoSequence();
    const auto position = session.position();
    // Read at the playhead, so the readout follows tempo and signature changes along the song.
    const auto bpm = tempoSequence.getTempoAt (position).getBpm();
    const auto& sig = tempoSequence.getTimeSigAt (position);
    recording = session.isRecording();

    barText = barBeatTickText (position, bpm, sig.getNumerator());
    countingIn = false;

    if (recording)
    {
        // During a count-in the playhead is still before the time the recording starts from, and
        // that gap is what tells a count-in from normal recording.
        const auto start = session.edit->getTransport().getTimeWhenStarted();

        if (start > position)
        {
            countingIn = true;
            // Counts the beats left, rounded up. With the start at 4.0 s, the playhead at 2.2 s
            // and 120 bpm, 1.8 * 120 / 60 = 3.6 shows as 4. Because start is later than position,
            // the last beat shows 1 and not 0.
            barText = juce::String ((int) std::ceil ((start - position) * bpm / 60.0));
        }
    }

    timeText = minutesSecondsText (position);
    // Paused plug-ins count only while recording; otherwise the time cell keeps its normal
    // caption.
    pausedCount = recording ? session.pausedPluginNames().size() : 0;
    tempoText = juce::String (bpm, 2);
    sigText = juce::String (sig.getNumerator()) + "/" + juce::String (sig.getDenominator());
    songName = session.folder.folder.getFileNameWithoutExtension();
    unsaved = session.hasUnsavedChanges();

    const auto reading = session.loudness();
    momentary = reading.momentaryLufs;
    shortTerm = reading.shortTermLufs;
    integrated = reading.integratedLufs;
    // The integrated loudness appears only in this tooltip. Until it is a finite number, a fixed
    // text takes its place.
    loudnessTip = "Loudness of the last 3 seconds. Song so far: "
                + (std::isfinite (integrated) ? juce::String (integrated, 1) + " LUFS" : juce::String ("not measured yet"))
                + ". Instagram and streaming aim for about -14. Click to start the song reading again.";

    auto& devices = devicesOf (session);
    // The load goes into the tooltip only. It is left out of shown(), so a changing load doesn't
    // repaint the bar.
    cpuLoad = juce::jlimit (0.0f, 1.0f, (float) devices.getCpuUsage());
    deviceName = {};

    if (auto* device = devices.getCurrentAudioDevice())
    {
        const auto rate = device->getCurrentSampleRate();
        const auto kHz = rate / 1000.0;
        // Drops the decimal for whole rates: 48000 Hz gives "48", while 44100 Hz is 0.1 away from
        // 44 and gives "44.1". The tolerance absorbs small deviations in the reported rate.
        const auto whole = std::abs (kHz - std::round (kHz)) < 0.01;
        subtitle = (whole ? juce::String (juce::roundToInt (kHz)) : juce::String (kHz, 1)) + juce::String::fromUTF8 (" kHz \xc2\xb7 24-bit");
        const auto buffer = device->getCurrentBufferSizeSamples();
        latency = latencyText (roundTripLatency (device->getInputLatencyInSamples(), device->getOutputLatencyInSamples(), buffer), rate);
        deviceName = device->getName();
        deviceLine = deviceName + "   " + juce::String (buffer) + " smp   " + latency;
    }
    else
    {
        subtitle = "Quillmere";
        // An empty deviceLine is how isBluetooth(), the tooltip and paint() know that no device is
        // open, so it must not keep the text of the last one.
        deviceLine = {};
    }

    // The first match wins: while effects are paused for a recording, their list takes the place
    // of the Bluetooth warning and the device line.
    if (recording && pausedCount > 0)
        barTip = "Paused while recording so you hear yourself with no extra delay: "
               + session.pausedPluginNames().joinIntoString (", ") + ". They come back when you stop.";
    else if (isBluetooth())
        barTip = deviceLine + ". Bluetooth headphones add 150-250 ms of delay that no app can remove. "
                              "Record and listen through your audio interface instead.";
    else if (deviceLine.isNotEmpty())
        barTip = deviceLine + "   CPU " + juce::String (juce::roundToInt (cpuLoad * 100.0f)) + "%";
    else
        barTip = "No audio device. Click to choose one in the audio settings.";

    setTooltip (barTip);

    play.setIcon (session.isPlaying() ? pauseIcon() : icons::play());
    // None of these may notify. A notification would run onClick as if the user had clicked, and
    // the handlers for loop and punch would flip the session's state straight back.
    record.setToggleState (recording, juce::dontSendNotification);
    click.setToggleState (session.isMetronomeOn(), juce::dontSendNotification);
    loop.setToggleState (session.isLooping(), juce::dontSendNotification);
    punch.setToggleState (session.isPunchInOut(), juce::dontSendNotification);
    hear.setToggleState (session.hearYourself, juce::dontSendNotification);

    // These three are locked during a recording. The click pill stays enabled, because the
    // metronome and its volume can still be changed; its menu greys out the count-in instead.
    for (auto* b : std::initializer_list<juce::Button*> { &loop, &punch, &hear })
        b->setEnabled (! recording);

    click.setBadge (countInBadge (session.countIn()));

    // A new badge text can change the pill's ideal width. Hear yourself sits right after it and
    // the device readout takes what is left over, so the whole layout runs again.
    const auto relaidOut = click.idealWidth() != click.getWidth();

    if (relaidOut)
        resized();

    // Repainting the bar 30 times a second while nothing in it changes cost a stopped song most of its idle time.
    // A new layout moves the device readout, which only the bar paints.
    if (relaidOut || shown() != shownBefore)
        repaint();
}

// Collects what paint() draws from the polled fields, as text that can be compared in one go. A
// newly painted field must be added here, or the bar won't repaint when it changes.
juce::StringArray TransportBar::shown() const
{
    // Flags become fixed words so that they fit in the list. The loudness is rounded as it is
    // painted: a move from -14.23 to -14.21 stays "-14.2" and causes no repaint.
    return { songName, unsaved ? "unsaved" : "", subtitle, countingIn ? "counting in" : "", barText, recording ? "recording" : "",
             juce::String (pausedCount), timeText, tempoText, sigText, deviceName, latency, deviceLine,
             std::isfinite (shortTerm) ? juce::String (shortTerm, 1) : juce::String() };
}

bool TransportBar::isBluetooth() const
{
    return deviceLine.isNotEmpty() && isBluetoothDeviceName (deviceLine);
}

//==============================================================================
void TransportBar::resized()
{
    // Compact implies narrow: a width of 1100 is both, 1200 is only narrow, 1300 is neither.
    // Below, each removeFrom call shrinks content, so the order of the calls is the order on
    // screen, and the device readout, cut last, is the first to give way.
    const auto compact = getWidth() < 1180, narrow = getWidth() < 1280;
    click.setCompact (compact);
    hear.setCompact (compact);

    auto content = getLocalBounds().reduced (16, 0);

    cells.name = content.removeFromLeft (compact ? 112 : narrow ? 132 : 172);
    content.removeFromLeft (10);
    cells.transportWell = content.removeFromLeft (220).withSizeKeepingCentre (220, 40);
    content.removeFromLeft (12);

    const auto buttons = { &toStart, &stop, &play, &record, &loop, &punch };
    // Six buttons, 34 wide and 36 apart, fit the well exactly: 3 + 5 * 36 + 34 = 217, which leaves
    // the same margin of 3 on the right of 220. Another button needs a wider well.
    auto x = cells.transportWell.getX() + 3;

    for (auto* b : buttons)
    {
        b->setBounds (x, cells.transportWell.getY() + 3, 34, 34);
        x += 36;
    }

    // The cells must add up to the well: 146 + 100 + 110 + 54 = 410, or 118 + 0 + 110 + 54 = 282
    // when narrow, where the time cell has no width and isn't drawn.
    const auto readoutWidth = narrow ? 282 : 410;
    cells.readoutWell = content.removeFromLeft (readoutWidth).withSizeKeepingCentre (readoutWidth, 42);
    auto well = cells.readoutWell;
    cells.bar = well.removeFromLeft (narrow ? 118 : 146);
    cells.time = well.removeFromLeft (narrow ? 0 : 100);
    cells.tempo = well.removeFromLeft (110);
    cells.sig = well.removeFromLeft (54);
    // TAP lies over the right part of the tempo cell, ending 8 before its edge. As a child
    // component it receives its own clicks, so pressing it doesn't start a tempo drag.
    tap.setBounds (cells.tempo.getX() + 74, cells.tempo.getY() + 19, 28, 16);
    content.removeFromLeft (12);

    for (auto* toggle : { &click, &hear })
    {
        toggle->setBounds (content.removeFromLeft (toggle->idealWidth()).withSizeKeepingCentre (toggle->idealWidth(), 30));

        if (toggle == &click)
            content.removeFromLeft (8);
    }

    settings.setBounds (content.removeFromRight (32).withSizeKeepingCentre (32, 30));
    content.removeFromRight (compact ? 6 : 12);
    cells.loudness = content.removeFromRight (56);
    content.removeFromRight (10);
    meter.setBounds (content.removeFromRight (12).withSizeKeepingCentre (12, 30));
    content.removeFromRight (compact ? 4 : 12);
    // Takes what is left, less a gap of 4, up to 280: 100 left gives 96, 500 gives 280. The lower
    // limit keeps the width from going negative when less than 4 remains.
    cells.device = content.removeFromRight (juce::jlimit (0, 280, content.getWidth() - 4));
}

//==============================================================================
void TransportBar::drawReadout (juce::Graphics& g, juce::Rectangle<int> cell, const juce::String& caption,
                                const juce::String& value, const juce::Font& font, juce::Colour colour) const
{
    // Skips the time cell of a narrow bar; the text widths below would be negative for it.
    if (cell.getWidth() <= 0)
        return;

    g.setColour (palette::faint);
    g.setFont (capsFont (8.5f));
    g.drawText (caption.toUpperCase(), cell.getX() + 12, cell.getY() + 5, cell.getWidth() - 24, juce::jmin (11, cell.getHeight()),
                juce::Justification::centredLeft, false);

    g.setColour (colour);
    g.setFont (font);
    // The value starts where the caption's 11 pixels end, at 5 + 11 = 16. In the well of 42 it
    // gets 42 - 21 = 21 pixels, which leaves 5 below.
    g.drawText (value, cell.getX() + 12, cell.getY() + 16, cell.getWidth() - 24, cell.getHeight() - 21, juce::Justification::centredLeft, false);
}

void TransportBar::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight(), middle = h / 2;
    g.fillAll (palette::panel);
    g.setColour (palette::lineSoft);
    g.fillRect (0, h - 1, w, 1);

    // Logo and song name.
    const auto logo = juce::Rectangle<int> (cells.name.getX(), (h - 28) / 2, 28, 28).getIntersection (cells.name);
    {
        // Restores the clip region at the end of the block. Without it, everything painted
        // afterwards would be cut to the logo's rounded square.
        juce::Graphics::ScopedSaveState state (g);
        juce::Path rounded;
        rounded.addRoundedRectangle (logo.toFloat(), 7.0f);
        g.reduceClipRegion (rounded);
        g.drawImage (logoImage(), logo.toFloat(), juce::RectanglePlacement::stretchToFit);
    }

    // Limited to the cell's right edge, so a cell too small for logo and gap leaves an empty text
    // column instead of one that reaches outside it.
    auto textColumn = cells.name.withLeft (juce::jmin (cells.name.getRight(), logo.getRight() + 10));
    g.setColour (palette::text);
    g.setFont (uiFont (13.5f, 2));
    g.drawText (songName + (unsaved ? juce::String::fromUTF8 (" \xe2\x80\xa2") : juce::String()),
                textColumn.withTop (0).withBottom (middle + 1), juce::Justification::bottomLeft, true);
    g.setColour (palette::faint);
    g.setFont (uiFont (11.0f, 0));
    g.drawText (subtitle, textColumn.withTop (middle + 2).withBottom (h), juce::Justification::topLeft, true);

    for (auto well : { cells.transportWell, cells.readoutWell })
    {
        g.setColour (palette::well);
        g.fillRoundedRectangle (well.toFloat(), 9.0f);
        g.setColour (palette::lineSoft);
        g.drawRoundedRectangle (well.toFloat().reduced (0.5f), 9.0f, 1.0f);
    }

    g.setColour (palette::lineSoft);

    // Draws a divider at the left edge of a cell only if that edge lies strictly inside the well.
    // Before the first layout every rectangle is empty and no divider appears.
    for (auto cell : { cells.time, cells.tempo, cells.sig })
        if (cell.getX() > cells.readoutWell.getX() && cell.getX() < cells.readoutWell.getRight())
            g.fillRect (cell.getX(), cells.readoutWell.getY() + 1, 1, cells.readoutWell.getHeight() - 2);

    // countingIn is set only while recording, so it is tested first; otherwise a count-in would
    // get the recording colour.
    drawReadout (g, cells.bar, countingIn ? "Count-in" : "Bar", barText, monoFont (countingIn ? 15.0f : 19.0f, 2),
                 countingIn ? palette::accent : recording ? palette::record : palette::text);
    // The caption doubles as the notice of paused effects. In a narrow bar this cell is hidden and
    // only the tooltip tells.
    drawReadout (g, cells.time, pausedCount > 0 ? juce::String (pausedCount) + " fx paused" : juce::String ("Time"), timeText,
                 monoFont (13.5f, 1), palette::dim);
    drawReadout (g, cells.tempo, "Tempo", tempoText, monoFont (14.0f, 2), palette::text);
    drawReadout (g, cells.sig, "Sig", sigText, monoFont (14.0f, 2), palette::text);

    // The audio device.
    const auto deviceFont = uiFont (11.5f, 0);
    const auto hasDevice = deviceLine.isNotEmpty();
    auto deviceText = hasDevice ? deviceName + juce::String::fromUTF8 ("  \xc2\xb7  ") + latency : juce::String ("No audio device");

    // With a device open, the name is dropped when the full text doesn't fit, and the latency
    // stays. The extra 14 makes room for the dot, whose left edge sits 13 before the text.
    if ((float) cells.device.getWidth() < deviceFont.getStringWidthFloat (deviceText) + 14.0f)
        deviceText = latency;

    const auto dotColour = ! hasDevice ? palette::record : isBluetooth() ? palette::meterHot : palette::ok;
    const auto textWidth = juce::roundToInt (deviceFont.getStringWidthFloat (deviceText));

    // Above 40 pixels there is text with a dot, from 8 to 40 only the dot, and below 8 nothing.
    if (cells.device.getWidth() > 40)
    {
        g.setColour (dotColour);
        g.fillEllipse ((float) (cells.device.getRight() - textWidth - 13), (float) (middle - 3), 6.0f, 6.0f);
        g.setColour (isBluetooth() ? palette::meterHot : palette::dim);
        g.setFont (deviceFont);
        g.drawText (deviceText, cells.device, juce::Justification::centredRight, false);
    }
    else if (cells.device.getWidth() >= 8)
    {
        g.setColour (dotColour);
        g.fillEllipse ((float) (cells.device.getRight() - 6), (float) (middle - 3), 6.0f, 6.0f);
    }

    // The loudness of the last 3 seconds.
    const auto measured = std::isfinite (shortTerm) && shortTerm > -70.0;
    // Above -9 the number turns to the warning colour: -8.5 does, -9.0 doesn't. Readings of -70 or
    // less count as not measured, like those that aren't finite, and show the dash.
    g.setColour (measured && shortTerm > -9.0 ? palette::meterHot : palette::text);
    g.setFont (monoFont (16.0f, 2));
    g.drawText (measured ? juce::String (shortTerm, 1) : dash, cells.loudness.withTop (0).withBottom (middle + 4),
                juce::Justification::centredBottom, false);
    g.setColour (palette::faint);
    g.setFont (capsFont (8.5f));
    g.drawText ("LUFS", cells.loudness.withTop (middle + 5).withBottom (h), juce::Justification::centredTop, false);
}

//==============================================================================
void TransportBar::clicked()
{
    // onClick carries no mouse event, so the modifiers and the position come from the pill itself.
    // The position is relative to the pill, not to the bar.
    if (click.lastModifiers.isPopupMenu() || click.badgeArea().contains (click.getMouseXYRelative()))
        showClickMenu();
    else
        session.setMetronome (! session.isMetronomeOn());
}

juce::PopupMenu TransportBar::clickMenu() const
{
    juce::PopupMenu menu;
    const auto idle = ! session.isRecording();
    menu.addSectionHeader ("Count-in before recording");

    // Sorted by length, hence the jumbled mode numbers, which must match countInBadge(). The
    // actions run after this method has returned, so they copy the mode and hold the session by
    // reference, not the bar.
    for (auto [name, mode] : { std::pair<const char*, int> { "None", 0 }, { "1 beat", 4 }, { "2 beats", 3 }, { "1 bar", 1 }, { "2 bars", 2 } })
        menu.addItem (name, idle, session.countIn() == mode, [&s = session, m = mode] { s.setCountIn (m); });

    menu.addSectionHeader ("Click volume");

    // The tolerance ticks the nearest preset for a value that isn't exactly equal: 0.62 ticks
    // Medium, while 0.45 ticks none.
    for (auto [name, volume] : { std::pair<const char*, float> { "Quiet", 0.3f }, { "Medium", 0.6f }, { "Loud", 1.0f } })
        menu.addItem (name, true, std::abs (session.clickVolume() - volume) < 0.05f, [&s = session, v = volume] { s.setClickVolume (v); });

    return menu;
}

juce::PopupMenu TransportBar::timeSignatureMenu() const
{
    juce::PopupMenu menu;
    const auto& current = session.edit->getTempoSequence().getTimeSigAt (0.0);
    menu.addSectionHeader ("Time signature");

    // All entries are greyed while recording. A signature that isn't in the list, such as 9/8,
    // leaves every entry unticked.
    for (auto [n, d] : { std::pair { 4, 4 }, { 3, 4 }, { 2, 4 }, { 6, 8 }, { 5, 4 }, { 7, 8 }, { 12, 8 }, { 2, 2 } })
        menu.addItem (juce::String (n) + "/" + juce::String (d), ! session.isRecording(),
                      current.getNumerator() == n && current.getDenominator() == d,
                      [&s = session, n = n, d = d] { s.setTimeSignature (n, d); });

    return menu;
}

void TransportBar::showClickMenu()
{
    clickMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&click));
}

void TransportBar::showTimeSignatureMenu()
{
    // The signature cell is a painted rectangle and not a component, so the menu needs its
    // position in screen coordinates.
    timeSignatureMenu().showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (localAreaToGlobal (cells.sig)));
}

void TransportBar::editTempoAsText()
{
    auto* window = new juce::AlertWindow ("Tempo", "Beats per minute (30 to 300):", juce::MessageBoxIconType::NoIcon);
    window->addTextEditor ("bpm", juce::String (session.edit->getTempoSequence().getTempoAt (0.0).getBpm(), 2));
    window->addButton ("Set", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The final argument makes JUCE delete the window after it is dismissed and the callback has
    // run, so the raw pointer is still valid inside. The bar may be gone by then, hence the
    // SafePointer. Only "Set" returns 1.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([bar = juce::Component::SafePointer<TransportBar> (this), window] (int result)
    {
        if (result != 1 || bar == nullptr)
            return;

        const auto bpm = window->getTextEditorContents ("bpm").trim().getDoubleValue();

        // Text that doesn't start with a number reads as 0, so an empty or mistyped entry leaves
        // the tempo alone; "128 bpm" still reads as 128.
        if (bpm > 0.0)
            bar->session.setTempo (bpm);
    }), true);
}

void TransportBar::tapTempo()
{
    const auto now = tapClock();

    // A pause of more than 2 seconds starts a new series. Two seconds a beat is 30 bpm, so slower
    // tapping never collects enough taps.
    if (! taps.empty() && now - taps.back() > 2.0)
        taps.clear();

    taps.push_back (now);

    // Keeps the last five taps, that is four intervals, so the result follows a player who changes
    // speed.
    while (taps.size() > 5)
        taps.erase (taps.begin());

    // Averages over the whole span: taps at 0, 0.5 and 1.0 s give 2 * 60 / 1.0 = 120 bpm. Fewer
    // than three taps change nothing, and the second condition avoids dividing by zero when the
    // clock hasn't moved.
    if (taps.size() >= 3 && taps.back() > taps.front())
        session.setTempo ((double) (taps.size() - 1) * 60.0 / (taps.back() - taps.front()));
}

//==============================================================================
void TransportBar::mouseDown (const juce::MouseEvent& e)
{
    if (cells.name.contains (e.getPosition()))
    {
        if (onRenameSong)
            onRenameSong();
    }
    else if (cells.loudness.contains (e.getPosition()))
    {
        session.resetLoudness();
    }
    else if (cells.tempo.contains (e.getPosition()) && ! session.isRecording())
    {
        // The drag works from this starting value and the total distance, so rounding errors don't
        // add up from one mouse event to the next.
        dragStartTempo = session.edit->getTempoSequence().getTempoAt (0.0).getBpm();
        tempoDrag.begin ("Tempo");
    }
}

void TransportBar::mouseDrag (const juce::MouseEvent& e)
{
    // Closed when the press landed outside the tempo cell or during a recording, so those drags do
    // nothing.
    if (! tempoDrag.isOpen())
        return;

    const auto step = e.mods.isShiftDown() ? 0.05 : 0.5;
    // Upward distance is negative, so dragging up raises the tempo: 20 pixels up from 120 gives
    // 130, or 121 with Shift. Rounded to the two decimals that the readout shows.
    session.setTempo (std::round ((dragStartTempo - e.getDistanceFromDragStartY() * step) * 100.0) / 100.0);
}

void TransportBar::mouseUp (const juce::MouseEvent& e)
{
    // Tested first, so a tempo drag released over the device or signature cell only ends the drag
    // and opens nothing.
    if (tempoDrag.isOpen())
        tempoDrag.end();
    else if (cells.device.contains (e.getPosition()))
    {
        if (onAudioSettings)
            onAudioSettings();
    }
    else if (cells.sig.contains (e.getPosition()))
        showTimeSignatureMenu();
}

void TransportBar::mouseDoubleClick (const juce::MouseEvent& e)
{
    // JUCE calls this after the second mouseUp(), so the tempoDrag opened by the press is already
    // closed when the window appears.
    if (cells.tempo.contains (e.getPosition()))
        editTempoAsText();
}

void TransportBar::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();

    // Follows the cells that mouseDown() and mouseUp() react to; a new clickable cell needs an
    // entry here too.
    if (cells.tempo.contains (p))
        setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    else if (cells.sig.contains (p) || cells.device.contains (p) || cells.loudness.contains (p) || cells.name.contains (p))
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    else
        setMouseCursor (juce::MouseCursor::NormalCursor);
}

juce::String TransportBar::getTooltip()
{
    // The cells aren't components with tooltips of their own, so the bar chooses the text by where
    // the mouse is.
    const auto p = getMouseXYRelative();

    if (cells.loudness.contains (p))
        return loudnessTip;

    if (cells.name.contains (p))
        return "Click to rename the song";

    return barTip;
}
} // namespace qm
