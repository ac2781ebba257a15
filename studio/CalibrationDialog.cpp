/*
 * Measures how long a sound takes from a chosen output back to a chosen input, and offers the part
 * the device does not report as the recording offset. startMeasuring checks the device and
 * channels, switches hearing yourself off and starts a probe; its callback reaches showResult,
 * which fills the value field, and apply hands that field to the session and closes the window.
 * Two optionals carry the state between these steps: result holds the last successful round trip
 * in samples, and hearingBeforeMeasuring holds the setting to put back. A typed value needs no
 * measurement, so apply then stores no latency.
 */
#include "studio/CalibrationDialog.h"

#include "audio/AudioSettingsPanel.h"
#include "audio/TimeTexts.h"
#include "engine/core/Engine.h"
#include "engine/devices/DeviceManager.h"
#include "look/Fonts.h"
#include "look/Palette.h"
#include "song/Session.h"

namespace qm
{
namespace
{
/** The channel's place among the active ones, or -1 when it is not active. */
int activeChannelIndex (const juce::BigInteger& active, int channel)
{
    // The negative test covers a box with nothing selected, which gives channel -1. A channel past
    // the highest set bit reads as not active.
    if (channel < 0 || ! active[channel])
        return -1;

    int below = 0;

    // With channels 0, 2 and 3 active, channel 3 gives 2 and channel 1 has already given -1.
    for (int i = 0; i < channel; ++i)
        if (active[i])
            ++below;

    return below;
}

// Ids are the channel number plus one, because a combo box uses id 0 for "nothing selected".
// startMeasuring takes the one off again. With no names there is no item 1, so the selected id
// stays 0.
void fillChannels (juce::ComboBox& box, const juce::String& prefix, const juce::StringArray& names)
{
    for (int i = 0; i < names.size(); ++i)
        box.addItem (prefix + juce::String (i + 1) + "  " + names[i], i + 1);

    box.setSelectedId (1, juce::dontSendNotification);
}
} // namespace

CalibrationDialog::CalibrationDialog (Session& s, std::function<void (const juce::String&)> n)
    : session (s), notice (std::move (n))
{
    auto* device = devices().getCurrentAudioDevice();

    if (device != nullptr)
    {
        fillChannels (outputBox, "Output ", device->getOutputChannelNames());
        fillChannels (inputBox, "Input ", device->getInputChannelNames());
    }

    for (auto* c : std::initializer_list<juce::Component*> { &outputBox, &inputBox, &measureButton, &applyButton, &caption, &value })
        addAndMakeVisible (c);

    AudioSettingsPanel::styleOffsetField (value);
    value.setText (juce::String (session.recordingOffsetMs(), 1), juce::dontSendNotification);
    value.setTooltip ("Filled in by measuring. You can also type your own value and press Apply.");
    // Typing gets here, but the setText calls in this class do not, as they send no notification.
    // Showing the current offset therefore leaves Apply off.
    value.onTextChange = [this] { applyButton.setEnabled (true); };

    measureButton.onClick = [this] { startMeasuring(); };
    applyButton.onClick = [this] { apply(); };
    applyButton.setEnabled (false);
    measureButton.setEnabled (device != nullptr);

    status = "Connect one of the two ways below, then press Measure.";
    setSize (480, 370);
}

CalibrationDialog::~CalibrationDialog()
{
    // Gone mid-measurement: no result will come to turn hearing yourself back on.
    probe.reset();
    // Does nothing if showResult has already put the setting back.
    restoreHearing();
}

juce::AudioDeviceManager& CalibrationDialog::devices() const
{
    return session.edit->engine.getDeviceManager().deviceManager;
}

void CalibrationDialog::startMeasuring()
{
    auto* device = devices().getCurrentAudioDevice();

    if (device == nullptr || session.isPlaying() || session.isRecording())
    {
        status = "Stop playback first, and make sure an audio interface is selected.";
        repaint();
        return;
    }

    const auto output = outputBox.getSelectedId() - 1, input = inputBox.getSelectedId() - 1;

    // The boxes list all the channels the device names, switched on or not, so the choice is
    // checked here. Returning before anything is changed keeps an earlier result and its Apply
    // button as they were.
    if (activeChannelIndex (device->getActiveOutputChannels(), output) < 0
        || activeChannelIndex (device->getActiveInputChannels(), input) < 0)
    {
        status = "That input or output is turned off in Audio Settings.";
        repaint();
        return;
    }

    // apply stores whatever result holds, so an old round trip must not survive into a measurement
    // that may fail.
    result.reset();
    applyButton.setEnabled (false);
    measureButton.setEnabled (false);
    status = "Measuring... you'll hear five short chirps.";
    repaint();

    // Saved once per measurement. On a second call before the result arrives, hearYourself is
    // already false, and saving it again would lose the user's setting.
    if (! hearingBeforeMeasuring.has_value())
        hearingBeforeMeasuring = session.hearYourself;

    session.setHearYourself (false);

    // The probe finds the device's buffers from device channel numbers itself.
    probe.reset();
    probe = std::make_unique<LatencyProbe> (devices(), output, input, device->getCurrentSampleRate());
    // The safe pointer turns null when the dialog is deleted, so a late result is dropped. The
    // callback is set before start so that no result can come without a receiver.
    probe->onResult = [safe = SafePointer<CalibrationDialog> (this)] (std::optional<int> roundTrip)
    {
        if (safe != nullptr)
            safe->showResult (roundTrip);
    };
    probe->start();
}

// The exchange empties the saved setting while reading it, so showResult and the destructor can
// both call this and the second call changes nothing.
void CalibrationDialog::restoreHearing()
{
    if (const auto before = std::exchange (hearingBeforeMeasuring, std::nullopt))
        session.setHearYourself (*before);
}

void CalibrationDialog::showResult (std::optional<int> roundTrip)
{
    // Success and failure both give back the hearing setting and the Measure button. After a
    // failure result is empty and Apply stays as it was.
    restoreHearing();
    measureButton.setEnabled (true);
    result = roundTrip;

    auto* device = devices().getCurrentAudioDevice();
    // If the device has gone, 48000 keeps the divisions below away from zero, and the whole round
    // trip counts as unreported.
    const auto rate = device != nullptr ? device->getCurrentSampleRate() : 48000.0;
    const auto reported = device != nullptr ? device->getInputLatencyInSamples() + device->getOutputLatencyInSamples() : 0;

    if (roundTrip.has_value())
    {
        const auto d = *roundTrip;
        status = "Measured " + latencyText (d, rate) + ". Your interface reports " + latencyText (reported, rate)
                 + ", so Quillmere will correct the other " + latencyText (d - reported, rate) + ".";
        applyButton.setEnabled (true);
        // At 48000 Hz, 1056 samples measured and 576 reported leave 480, shown as 10.0 ms. A
        // device that reports more than was measured gives a negative offset.
        value.setText (juce::String ((d - reported) * 1000.0 / rate, 1), juce::dontSendNotification);
    }
    else
    {
        status = "Couldn't hear the chirps clearly. Check the cable or hold the headphones closer to the mic, then try again.";
    }

    repaint();
}

void CalibrationDialog::apply()
{
    const auto before = session.recordingOffsetMs();

    // Stores the measured samples under the device's name, even if the field was edited
    // afterwards. The field's value is set after this, so it has the last word on the offset.
    if (result.has_value())
    {
        auto* device = devices().getCurrentAudioDevice();
        session.storeMeasuredLatency (device != nullptr ? device->getName() : juce::String(), *result);
    }

    // Units typed after the number are dropped: "12.5 ms" becomes 12.5. An empty field gives 0.
    session.setRecordingOffsetMs (value.getText().retainCharacters ("-0123456789.").getDoubleValue());

    const auto after = session.recordingOffsetMs();
    const auto recordings = session.recordingCount();

    // Going from 12.0 to 12.4 ms asks nothing; going to 12.5 asks.
    if (recordings > 0 && std::abs (after - before) >= 0.5)
    {
        // The answer comes after this dialog has gone: it finds the song again, if it is still there.
        const auto text = "New recordings will now land " + juce::String (std::abs (after - before), 1) + " ms "
                          + (after > before ? "earlier" : "later") + ". Shift your " + juce::String (recordings)
                          + " earlier recording(s) the same way so everything lines up? You can undo this.";

        // Raising the offset from 10 to 22 ms gives -0.012 seconds, which moves old recordings
        // earlier, as the text says. The finder is copied into the answer's lambda because the
        // dialog closes below.
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (juce::MessageBoxIconType::QuestionIcon)
                                          .withTitle ("Line up earlier recordings?")
                                          .withMessage (text)
                                          .withButton ("Shift")
                                          .withButton ("Not now"),
                                      [find = findSongLater, seconds = (before - after) / 1000.0] (int answer)
        {
            if (answer != 1 || find == nullptr)
                return;

            if (auto* song = find())
                song->shiftRecordings (seconds);
        });
    }

    if (notice != nullptr)
        notice ("Latency calibrated. New recordings now line up with what you heard.");

    // Comes last, since closing the window may take this dialog with it.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (1);
}

void CalibrationDialog::resized()
{
    // The dialog has one size; a window that frames it a pixel wider must not move its controls.
    outputBox.setBounds (20, 104, 214, 26);
    inputBox.setBounds (246, 104, 214, 26);
    measureButton.setBounds (20, 144, 120, 30);
    caption.setBounds (20, 288, 238, 30);
    value.setBounds (258, 291, 70, 24);
    applyButton.setBounds (340, 288, 120, 30);
}

void CalibrationDialog::paint (juce::Graphics& g)
{
    g.fillAll (palette::panel);

    g.setColour (palette::text);
    g.setFont (uiFont (16.0f, 2));
    g.drawText ("Measure your real latency", 20, 20, 440, 24, juce::Justification::centredLeft);

    g.setColour (palette::dim);
    g.setFont (uiFont (12.5f, 0));
    g.drawFittedText ("Either connect a cable from an output of your interface to an input, or put your headphones right "
                      "against a microphone plugged into the interface. Turn the volume to a comfortable level.",
                      20, 50, 440, 54, juce::Justification::topLeft, 3);

    g.setColour (palette::raised);
    g.fillRoundedRectangle (20.0f, 196.0f, 440.0f, 78.0f, 6.0f);

    // Bright text marks a successful measurement; instructions, progress and errors stay dim.
    g.setColour (result.has_value() ? palette::text : palette::dim);
    g.setFont (uiFont (12.5f, 1));
    g.drawFittedText (status, 32, 204, 416, 62, juce::Justification::centredLeft, 4);
}
} // namespace qm
