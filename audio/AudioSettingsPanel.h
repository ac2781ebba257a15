#pragma once

#include "engine/core/Engine.h"

#include <juce_audio_utils/juce_audio_utils.h>

namespace qm
{
/** The content of the "Audio Settings" dialog: the device selector over the engine's devices, the
    round-trip latency of the open device with a button that starts a measurement, the recording
    offset the user can type, and the input's mic level where the system offers a software gain.

    It stores nothing itself: the measurement and the offset belong to the owner, which connects the
    three functions after construction; one left unset disables what depends on it. Follows device
    changes for its whole life. Message thread only. */
class AudioSettingsPanel final : public juce::Component,
                                 private juce::ChangeListener
{
public:
    explicit AudioSettingsPanel (eng::Engine&);
    ~AudioSettingsPanel() override;

    /** Run by "Measure latency...". */
    std::function<void()> onMeasureLatency;
    /** The recording offset in milliseconds (positive moves takes earlier). */
    std::function<double()> getRecordingOffset;
    /** Receives an offset the user typed, in milliseconds. */
    std::function<void (double)> setRecordingOffset;

    /** The look of a typed recording offset: an editable, right-aligned number in a sunken field. */
    static void styleOffsetField (juce::Label&);

    void visibilityChanged() override;
    void resized() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void refreshLatency();
    void refreshMicLevel();
    void refreshOwnerControls();
    void showStoredOffset();
    void offsetTyped();
    juce::AudioDeviceManager& devices() const;

    eng::Engine& engine;
    juce::AudioDeviceSelectorComponent deviceSelector;
    juce::Viewport selectorView;   // the selector sizes its own height: it scrolls in its place
    juce::Label latencyLine;
    juce::TextButton measureButton { "Measure latency..." };
    juce::Label offsetCaption { {}, "Recording offset" }, offsetField, unitCaption { {}, "ms earlier" };
    juce::Label micCaption { {}, "Mic level" }, noteLine;
    juce::Slider micSlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
    juce::String inputName;

    JUCE_DECLARE_NON_COPYABLE (AudioSettingsPanel)
};
} // namespace qm
