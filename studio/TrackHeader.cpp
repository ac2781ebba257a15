/*
 * Shows one track's state as a strip of controls and turns clicks on them into session changes or
 * callbacks. State flows one way through refresh, which reads the session, sets texts, toggles and
 * visibility, lays out the second row and repaints only when something painted has changed; the
 * handlers that change the track call it afterwards. The input light has its own path through
 * updateInputLight, apart from refresh. Children receive the mouse in place of the header, so a
 * listener passes on their pointer moves and the presses on the name.
 */
#include "studio/TrackHeader.h"

#include "audio/InputPeaks.h"
#include "drums/DrumKitPlugin.h"
#include "drums/DrumSynth.h"
#include "drums/panels/DrumTrackFunctions.h"
#include "engine/model/AudioTrack.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "look/Fonts.h"
#include "look/Icons.h"
#include "look/LookProperties.h"
#include "song/Selection.h"
#include "song/Session.h"
#include "song/UndoGesture.h"
#include "studio/FaderLaw.h"

namespace qm
{
TrackHeader::TrackHeader (Session& s, Selection& sel, int trackIndex)
    : track (trackIndex),
      deleteButton ("Delete track", icons::cross(), IconButton::Kind::plain),
      tunerButton ("Tuner", icons::tuningFork(), IconButton::Kind::plain),
      session (s), selection (sel)
{
    name.setFont (uiFont (12.5f, 2));
    // A double click starts editing, a single click doesn't, and losing the focus keeps the typed
    // text.
    name.setEditable (false, true, false);
    name.setMinimumHorizontalScale (1.0f);
    name.setTooltip ("Double-click to rename");
    name.onTextChange = [this] { session.renameTrack (track, name.getText()); };

    arm.setTooltip ("Arm for recording");
    solo.setTooltip ("Solo");
    mute.setTooltip ("Mute");

    inputChooser.getProperties().set (look::chip, true);
    inputChooser.setWantsKeyboardFocus (false);
    inputChooser.setTooltip ("Which input of your audio interface this track records");

    fxButton.getProperties().set (look::chip, true);
    fxButton.setColour (juce::TextButton::buttonColourId, palette::accent.withAlpha (0.16f));
    fxButton.setColour (juce::TextButton::textColourOffId, palette::accent);
    fxButton.setWantsKeyboardFocus (false);
    fxButton.setTooltip ("Show this track's effects");

    kitButton.getProperties().set (look::chip, true);
    kitButton.setColour (juce::TextButton::buttonColourId, palette::raisedHover);
    kitButton.setColour (juce::TextButton::textColourOffId, palette::dim);
    kitButton.setWantsKeyboardFocus (false);
    kitButton.setTooltip ("This drum track's kit");

    // Without a track or a level meter plugin, the meter is left with no measurer.
    if (auto* t = session.track (track))
        if (auto* levels = t->getLevelMeterPlugin())
            meter.setMeasurer (&levels->measurer, levels);

    inputLight.setTooltip ("Your input's level as it arrives. Green is good, amber is loud, and red means it is "
                           "clipping, which sounds like crackling: turn the gain knob on your interface down.");

    for (auto* c : std::initializer_list<juce::Component*> { &name, &arm, &solo, &mute, &deleteButton, &inputChooser, &tunerButton, &meter })
        addAndMakeVisible (c);

    // Added hidden: refresh shows them once the track has a kit, an input or effects.
    for (auto* c : std::initializer_list<juce::Component*> { &kitButton, &inputLight, &fxButton })
        addChildComponent (c);

    deleteButton.setVisible (false);
    addMouseListener (&childEvents, true);

    arm.onClick = [this]
    {
        // A track without an input isn't armed. The owner is told instead, so it can ask for one.
        if (session.inputName (track).isNotEmpty())
        {
            session.setArmed (track, ! session.isArmed (track));
            refresh();
        }
        else if (onNeedInput != nullptr)
        {
            onNeedInput (track);
        }
    };

    // Solo and mute share this through pointers to their getter and setter. The track is looked up
    // at each click, so a missing one is left alone, and refresh then shows what the track really
    // holds.
    const auto flip = [this] (bool (eng::Track::*get)() const, void (eng::Track::*set) (bool))
    {
        if (auto* t = session.track (track))
            UndoGesture::directWrite (session, [t, get, set] { (t->*set) (! (t->*get)()); });

        refresh();
    };
    solo.onClick = [flip] { flip (&eng::Track::isSolo, &eng::Track::setSolo); };
    mute.onClick = [flip] { flip (&eng::Track::isMuted, &eng::Track::setMute); };

    inputChooser.onChange = [this]
    {
        const auto id = inputChooser.getSelectedId();
        // Id 1 is "No input" and the inputs start at 2, so id 3 picks inputNames[1]. Id 0, nothing
        // selected, also clears the input.
        session.setInput (track, id < 2 ? juce::String() : inputNames[id - 2]);
        refresh();
    };

    deleteButton.onClick = [this] { if (onDelete != nullptr) onDelete (track); };
    tunerButton.onClick = [this] { if (onTuner != nullptr) onTuner (track, tunerButton); };
    fxButton.onClick = [this] { if (onShowEffects != nullptr) onShowEffects (track); };
    kitButton.onClick = [this] { drumui::showKitMenu (session, track, kitButton); };

    refresh();
}

TrackHeader::~TrackHeader()
{
    // The listener is a member and is destroyed before the Component base, which would otherwise
    // keep a pointer to it.
    removeMouseListener (&childEvents);
}

bool TrackHeader::isSelected() const
{
    return selection.track == track;
}

void TrackHeader::refresh()
{
    auto* t = session.track (track);

    if (t == nullptr)
        return;

    // A refresh during a rename must not overwrite what the user is typing.
    if (! name.isBeingEdited())
        name.setText (t->getName(), juce::dontSendNotification);

    const auto names = session.inputNames();

    // Rebuilt only when the inputs changed. The item count covers the first call, when both lists
    // can be empty and "No input" still has to be added.
    if (names != inputNames || inputChooser.getNumItems() == 0)
    {
        inputNames = names;
        inputChooser.clear (juce::dontSendNotification);
        inputChooser.addItem ("No input", 1);

        for (int i = 0; i < names.size(); ++i)
            inputChooser.addItem (names[i], i + 2);
    }

    const auto input = session.inputName (track);
    // An input that the session names but the list lacks shows as "No input". The session keeps
    // its name, because the selection is set without a notification and onChange doesn't run.
    const auto inputIndex = input.isEmpty() ? -1 : inputNames.indexOf (input);
    inputChooser.setSelectedId (inputIndex < 0 ? 1 : inputIndex + 2, juce::dontSendNotification);

    arm.setToggleState (session.isArmed (track), juce::dontSendNotification);
    solo.setToggleState (t->isSolo(), juce::dontSendNotification);
    mute.setToggleState (t->isMuted(), juce::dontSendNotification);

    const auto recording = session.isRecording();
    const auto hasInput = input.isNotEmpty();
    // Arming, the input and deletion are locked while recording, since each would change the track
    // being recorded.
    arm.setEnabled (! recording);
    inputChooser.setEnabled (! recording);
    deleteButton.setEnabled (! recording);
    tunerButton.setEnabled (hasInput);

    const auto effects = session.effectsOf ({ track, {} }).size();
    fxButton.setButtonText ("FX " + juce::String (effects));
    fxButton.setVisible (effects > 0);

    updateDeleteButton();

    // A drum track has no input to choose or arm, so the kit button takes the chooser's place in
    // the second row.
    const auto drums = session.hasDrumKit (track);
    inputChooser.setVisible (! drums);
    arm.setVisible (! drums);
    kitButton.setVisible (drums);

    if (auto* kit = drums ? session.drumKitOf (track) : nullptr)
        if (const auto kitName = drums::kitDisplayName (kit->kitId.get()); kitButton.getButtonText() != kitName)
            kitButton.setButtonText (kitName);

    tunerButton.setVisible (hasInput && ! drums);
    inputLight.setVisible (hasInput && ! drums);

    if (auto* volume = t->getVolumePlugin())
        volumeText = dbText (volume->getVolumeDb(), false);

    // Comes after the visibility and button texts are set, because the layout reads both and a
    // change in them doesn't call resized.
    layoutSecondRow();

    // Its buttons and labels repaint themselves; the header only when its stripe or volume changed.
    if (const auto now = juce::StringArray { t->getColour().toString(), volumeText, volumeArea.toString() }; now != shownLast)
    {
        shownLast = now;
        repaint();
    }
}

void TrackHeader::updateInputLight()
{
    // A hidden light counts as silence, so the session isn't asked for a level.
    const auto level = inputLight.isVisible() ? session.inputLevel (track) : 0.0f;
    auto c = levelClass (level);
    const auto now = lightClock();

    // Clipping holds red for three seconds, and each new clip starts the hold again. A clip at
    // 10000 ms keeps the light red for a class 1 signal at 11000; from 13000 on, the signal's own
    // class shows.
    if (c == 3)
        inputLight.redUntil = now + 3000.0;
    else if (now < inputLight.redUntil)
        c = 3;

    if (c != inputLight.levelClass)
    {
        inputLight.levelClass = c;
        inputLight.repaint();
    }
}

void TrackHeader::pointerMoved()
{
    // Passing true counts the children as part of the header. Moving onto a button sends the
    // header an exit, and the delete button would otherwise vanish as the pointer reached it.
    pointerOver = isMouseOverOrDragging (true);
    updateDeleteButton();
}

void TrackHeader::updateDeleteButton()
{
    deleteButton.setVisible (pointerOver && ! session.isRecording());
}

//==============================================================================
void TrackHeader::resized()
{
    const auto w = getWidth(), h = getHeight();
    // Lack of height costs the meter first, then the second row, then the top row. At 90 px they
    // get 3, 22 and 22; at 60 px the meter gets 0, the second row 7 and the top row still 22.
    const auto innerHeight = juce::jmax (0, h - 21);
    const auto top = juce::jmin (22, innerHeight);
    const auto rowHeight = juce::jmin (22, juce::jmax (0, innerHeight - top - 10));
    const auto meterHeight = juce::jmin (3, juce::jmax (0, innerHeight - top - 10 - rowHeight));

    // Placed from the right edge leftwards, and the name takes what is left. At a width of 240,
    // the buttons start at 210, 182, 155 and 128, and the name is 107 wide. The delete button
    // keeps its place while hidden, so nothing shifts when the pointer enters.
    deleteButton.setBounds (w - 30, 12, 18, 18);
    mute.setBounds (deleteButton.getX() - 6 - 22, 10, 22, top);
    solo.setBounds (mute.getX() - 5 - 22, 10, 22, top);
    arm.setBounds (solo.getX() - 5 - 22, 10, 22, top);
    name.setBounds (12, 10, juce::jmax (0, arm.getX() - 21), top);
    secondRow = { 16, 10 + top + 10, juce::jmax (0, w - 28), rowHeight };
    meter.setBounds (16, 10 + innerHeight - meterHeight, juce::jmax (0, w - 28), meterHeight);
    layoutSecondRow();
}

void TrackHeader::layoutSecondRow()
{
    auto row = secondRow;
    const auto drums = kitButton.isVisible();
    auto& chooser = drums ? static_cast<juce::Component&> (kitButton) : static_cast<juce::Component&> (inputChooser);
    const auto textWidth = drums ? monoFont (10.5f, 2).getStringWidth (kitButton.getButtonText()) + 18
                                 : uiFont (11.0f, 1).getStringWidth (inputChooser.getText()) + 26;
    // The chooser gives way to what follows it, so that a long input name never puts the FX button
    // under the tuner button or the volume text.
    const auto light = inputLight.isVisible() ? 14 : 0;
    const auto fx = fxButton.isVisible() ? 38 + 6 : 0;
    const auto right = juce::jmin (row.getWidth(), 56) + (tunerButton.isVisible() ? 22 : 0);
    // In a row 212 wide with light, FX and tuner all shown, the chooser gets at most 212 - 14 - 6
    // - 44 - 78 = 70.
    const auto room = juce::jmax (0, row.getWidth() - light - 6 - fx - right);
    // The text asks for 60 to 118 px, but the room has the last word and can push the width below
    // 60.
    chooser.setBounds (row.removeFromLeft (juce::jmin (room, juce::jlimit (60, 118, textWidth))));

    if (inputLight.isVisible())
        inputLight.setBounds (row.removeFromLeft (light));

    row.removeFromLeft (6);

    if (fxButton.isVisible())
    {
        fxButton.setBounds (row.removeFromLeft (38));
        row.removeFromLeft (6);
    }

    volumeArea = row.removeFromRight (juce::jmin (juce::jmax (0, row.getWidth()), 56));

    // Its 22 px aren't taken from the row here. They were counted in right above, so the space
    // left of the volume text is free.
    if (tunerButton.isVisible())
        tunerButton.setBounds (volumeArea.getX() - 22, volumeArea.getCentreY() - 11, 22, 22);
}

void TrackHeader::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    const auto selected = isSelected();
    g.fillAll (selected ? palette::raised : palette::panel);

    if (auto* t = session.track (track))
    {
        g.setColour (t->getColour());
        // One pixel short of the height, which leaves the bottom line whole. The selection frame
        // starts at x = 3 for the same reason, so the track's colour stays uncovered.
        g.fillRect (0, 0, 3, h - 1);
    }

    g.setColour (palette::lineSoft);
    g.fillRect (0, h - 1, w, 1);

    if (selected)
    {
        g.setColour (palette::accent.withAlpha (0.7f));
        g.drawRect (3, 0, w - 3, h - 1, 1);
    }

    g.setColour (palette::faint);
    g.setFont (monoFont (10.5f, 1));
    g.drawText (volumeText, volumeArea, juce::Justification::centredRight, true);
}

void TrackHeader::InputLightDot::paint (juce::Graphics& g)
{
    const auto centre = getLocalBounds().toFloat().getCentre();
    const auto disc = [&g, centre] (float d) { g.fillEllipse (juce::Rectangle<float> (d, d).withCentre (centre)); };

    // Silence is a thin ring, so the light can still be found when there is no signal.
    if (levelClass <= 0)
    {
        g.setColour (palette::lineSoft);
        g.drawEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre (centre), 1.0f);
        return;
    }

    // Anything above 2 is drawn as red.
    const auto colour = levelClass == 1 ? palette::ok : levelClass == 2 ? palette::amber : palette::record;
    g.setColour (colour.withAlpha (0.3f));
    disc (12.0f);
    g.setColour (colour);
    disc (8.0f);
}

//==============================================================================
void TrackHeader::mouseDown (const juce::MouseEvent&)
{
    // Selects on the press with any button, so a menu opened on release belongs to the track that
    // is already selected.
    selection.selectTrack (track);
}

void TrackHeader::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() && onMenu != nullptr)
        onMenu (track);
}

// Enter and exit do the same thing: neither tells whether the pointer is still over the header or
// a child, so pointerMoved asks.
void TrackHeader::mouseEnter (const juce::MouseEvent&)  { pointerMoved(); }
void TrackHeader::mouseExit (const juce::MouseEvent&)   { pointerMoved(); }

void TrackHeader::ChildEvents::mouseEnter (const juce::MouseEvent&)    { header.pointerMoved(); }
void TrackHeader::ChildEvents::mouseExit (const juce::MouseEvent&)     { header.pointerMoved(); }

void TrackHeader::ChildEvents::mouseDown (const juce::MouseEvent& e)
{
    // Only the name acts as part of the header. The other controls keep their presses, so clicking
    // mute doesn't change the selection.
    if (e.eventComponent == &header.name)
        header.selection.selectTrack (header.track);
}

void TrackHeader::ChildEvents::mouseUp (const juce::MouseEvent& e)
{
    // The same limit as for presses: a right click on a button or the chooser doesn't open the
    // track's menu from here.
    if (e.eventComponent == &header.name && e.mods.isPopupMenu() && header.onMenu != nullptr)
        header.onMenu (header.track);
}
} // namespace qm
