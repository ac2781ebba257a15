#pragma once

#include "audio/LatencyProbe.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace qm
{
class Session;

/** The content of the "Measure Latency" dialog: plays chirps on an output, listens on an input, and
    proposes the part of the round trip the interface does not report as the recording offset, which
    "Apply" gives the song. While a measurement runs hearing yourself is off; it is put back when
    the result arrives or the dialog goes. Fixed at 480 x 370. Message thread only; the song must
    outlive the dialog. */
class CalibrationDialog final : public juce::Component
{
public:
    /** notice gets the confirmation sentence after "Apply"; it may be empty. */
    CalibrationDialog (Session&, std::function<void (const juce::String&)> notice);
    ~CalibrationDialog() override;

    /** The "Measure" click. */
    void startMeasuring();
    /** The "Apply" click: sets the offset, asks about shifting earlier recordings and closes. */
    void apply();

    const juce::String& getStatus() const noexcept      { return status; }

    /** Finds the song for an answer that comes after the dialog has gone (the question about
        earlier recordings); null once that song has gone too. Unset, such answers do nothing. */
    std::function<Session*()> findSongLater;

    juce::ComboBox outputBox, inputBox;
    juce::TextButton measureButton { "Measure" }, applyButton { "Apply" };
    juce::Label caption { {}, "Recording offset (ms earlier)" }, value;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    Session& session;
    const std::function<void (const juce::String&)> notice;
    std::unique_ptr<LatencyProbe> probe;
    juce::String status;
    std::optional<int> result;
    /** Whether hearing yourself was on when the running measurement turned it off. */
    std::optional<bool> hearingBeforeMeasuring;

    juce::AudioDeviceManager& devices() const;
    void showResult (std::optional<int> roundTrip);
    void restoreHearing();

    JUCE_DECLARE_NON_COPYABLE (CalibrationDialog)
};
} // namespace qm
