/*
 * Builds the audio settings dialog and keeps its read-outs in step with the open device. A change
 * message from the device manager refreshes the latency and mic lines, while a change of
 * visibility refreshes what depends on the owner's functions. A typed offset goes to the owner and
 * is then read back. Values the panel sets itself are sent without notification, so they don't run
 * the edit handlers and come back as user input.
 */
#include "audio/AudioSettingsPanel.h"

#include "audio/InputGain.h"
#include "engine/devices/DeviceManager.h"
#include "look/Fonts.h"
#include "look/Palette.h"
#include "audio/TimeTexts.h"

namespace qm
{
// The selector accepts 0 to 256 channels each way, with MIDI options, stereo pairing and the
// advanced-options button turned off.
AudioSettingsPanel::AudioSettingsPanel (eng::Engine& e)
    : engine (e),
      deviceSelector (e.getDeviceManager().deviceManager, 0, 256, 0, 256, false, false, false, false)
{
    // False leaves ownership here: the selector is a member, so the viewport must not delete it.
    selectorView.setViewedComponent (&deviceSelector, false);
    selectorView.setScrollBarsShown (true, false);
    addAndMakeVisible (selectorView);

    latencyLine.setFont (uiFont (14.0f, 2));
    latencyLine.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (latencyLine);

    measureButton.setTooltip ("Measure the real round trip with a loopback cable or headphones against a mic");
    measureButton.onClick = [this]
    {
        if (onMeasureLatency != nullptr)
            onMeasureLatency();
    };
    addAndMakeVisible (measureButton);

    offsetCaption.setTooltip ("Extra correction for every new recording, on top of what the interface reports. "
                              "Positive moves takes earlier. Measure it, or type it yourself.");
    addAndMakeVisible (offsetCaption);

    styleOffsetField (offsetField);
    offsetField.onTextChange = [this] { offsetTyped(); };
    addAndMakeVisible (offsetField);

    addAndMakeVisible (unitCaption);

    micCaption.setTooltip ("How loud your input reaches Quillmere. If takes crackle on loud notes, turn it down.");
    addAndMakeVisible (micCaption);

    micSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    micSlider.setRange (0.0, 100.0, 1.0);
    micSlider.setTextValueSuffix (" %");
    micSlider.onValueChange = [this]
    {
        // An empty name means there is no input to set. The percentage becomes a fraction: 75 sets
        // a gain of 0.75.
        if (inputName.isNotEmpty())
            setInputGain (inputName, micSlider.getValue() / 100.0);
    };
    addAndMakeVisible (micSlider);

    noteLine.setFont (uiFont (12.0f, 0));
    noteLine.setColour (juce::Label::textColourId, palette::textDim);
    addAndMakeVisible (noteLine);

    devices().addChangeListener (this);
    refreshLatency();
    refreshMicLevel();
    // The owner's functions are still unset at this point, so the button and the offset field
    // start disabled until visibilityChanged looks again.
    refreshOwnerControls();
    // Setting the size runs resized, so it comes after the children are in place.
    setSize (560, 600);
}

void AudioSettingsPanel::styleOffsetField (juce::Label& field)
{
    // One click opens the editor, and leaving the field keeps the typed text instead of discarding
    // it.
    field.setEditable (true, true, false);
    field.setJustificationType (juce::Justification::centredRight);
    field.setColour (juce::Label::backgroundColourId, palette::well);
    field.setColour (juce::Label::outlineColourId, palette::lineSoft);
    field.setFont (monoFont (13.0f, 2));
}

AudioSettingsPanel::~AudioSettingsPanel()
{
    // The device manager holds a plain pointer to this listener, which must be gone before the
    // panel is.
    devices().removeChangeListener (this);
}

juce::AudioDeviceManager& AudioSettingsPanel::devices() const
{
    return engine.getDeviceManager().deviceManager;
}

void AudioSettingsPanel::visibilityChanged()
{
    // Opening the dialog again shows what the owner holds now.
    refreshOwnerControls();
    showStoredOffset();
}

void AudioSettingsPanel::resized()
{
    // Rows are cut from the bottom up: offset, note, mic level, latency. The selector's view takes
    // what remains, so it absorbs a change of height.
    const auto area = getLocalBounds().reduced (12);
    auto rest = area;

    auto offsetRow = rest.removeFromBottom (28);
    offsetCaption.setBounds (offsetRow.removeFromLeft (140));
    offsetField.setBounds (offsetRow.removeFromLeft (70).reduced (0, 2));
    offsetRow.removeFromLeft (6);
    unitCaption.setBounds (offsetRow);

    rest.removeFromBottom (4);
    noteLine.setBounds (rest.removeFromBottom (18).withTrimmedLeft (140));

    auto micRow = rest.removeFromBottom (28);
    micCaption.setBounds (micRow.removeFromLeft (140));
    micSlider.setBounds (micRow);

    rest.removeFromBottom (4);
    auto latencyRow = rest.removeFromBottom (30);
    measureButton.setBounds (latencyRow.removeFromRight (150));
    latencyLine.setBounds (latencyRow);

    selectorView.setBounds (rest);
    // The width follows the view, which has to be placed first. Passing the current height back
    // leaves the selector's own height alone.
    deviceSelector.setSize (selectorView.getMaximumVisibleWidth(), deviceSelector.getHeight());
}

void AudioSettingsPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshLatency();
    refreshMicLevel();
}

void AudioSettingsPanel::refreshLatency()
{
    auto* device = devices().getCurrentAudioDevice();

    if (device == nullptr)
    {
        latencyLine.setText ("No audio device", juce::dontSendNotification);
        return;
    }

    const auto samples = roundTripLatency (device->getInputLatencyInSamples(), device->getOutputLatencyInSamples(),
                                           device->getCurrentBufferSizeSamples());
    latencyLine.setText ("Round-trip latency: " + latencyText (samples, device->getCurrentSampleRate()),
                         juce::dontSendNotification);
}

void AudioSettingsPanel::refreshMicLevel()
{
    // Without an open device the name is empty, which also stops the slider's handler from setting
    // a gain.
    inputName = devices().getCurrentAudioDevice() != nullptr ? devices().getAudioDeviceSetup().inputDeviceName
                                                             : juce::String();

    // A gain of 0.8 shows as 80. With no gain to show, the slider rests disabled at 0 and the note
    // tells a chosen input from none.
    if (const auto gain = inputGainOf (inputName))
    {
        micSlider.setEnabled (true);
        micSlider.setValue (*gain * 100.0, juce::dontSendNotification);
        noteLine.setText ("Loud notes crackling? Turn this down a little and record again.", juce::dontSendNotification);
        return;
    }

    micSlider.setEnabled (false);
    micSlider.setValue (0.0, juce::dontSendNotification);
    noteLine.setText (inputName.isNotEmpty() ? "Use the gain knob on your interface to set this input's level."
                                             : "No input selected.",
                      juce::dontSendNotification);
}

void AudioSettingsPanel::refreshOwnerControls()
{
    measureButton.setEnabled (onMeasureLatency != nullptr);
    offsetField.setEnabled (setRecordingOffset != nullptr);
}

void AudioSettingsPanel::showStoredOffset()
{
    // One decimal is shown: an offset of 12.34 reads 12.3.
    if (getRecordingOffset != nullptr)
        offsetField.setText (juce::String (getRecordingOffset(), 1), juce::dontSendNotification);
}

void AudioSettingsPanel::offsetTyped()
{
    // Whatever was typed, the field ends up showing the value the owner kept.
    if (setRecordingOffset != nullptr)
        setRecordingOffset (offsetField.getText().retainCharacters ("-0123456789.").getDoubleValue());

    showStoredOffset();
}
} // namespace qm
