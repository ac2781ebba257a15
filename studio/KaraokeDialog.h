#pragma once

#include "prep/VocalSeparator.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace qm
{
/** The content of the "Karaoke" dialog: takes the vocals out of a song file into a backing and a
    vocal stem on a worker thread, shows how far it got and offers Cancel. When the worker is done,
    onFinished gets the outcome once and the dialog's window closes.

    Stems are never left behind unused: a run that fails or stops deletes them, and so does a dialog
    that goes before it has handed a finished run to onFinished. The worker shares only State with
    the dialog; the dialog polls it 10 times a second on the message thread. */
class KaraokeDialog final : public juce::Component,
                            private juce::Timer
{
public:
    /** Starts a named worker thread with a stop function; false when no thread could start. */
    using StartWorker = std::function<bool (const juce::String& name, std::function<void()> work, std::function<void()> stop)>;

    /** What the worker and the dialog share. */
    struct State
    {
        std::atomic<float> progress { 0.0f };
        /** Set by Cancel, by a stop of the worker helper and when the dialog goes. */
        std::atomic<bool> cancel { false };
        /** Set as the worker's last act; result is complete by then. */
        std::atomic<bool> done { false };
        /** 0 while the model loads, 1 once the separation has begun. */
        std::atomic<int> modelLoaded { 0 };
        SeparationResult result;
        /** Set when the dialog goes without having handed the result on. */
        std::atomic<bool> abandoned { false };
        const juce::File backing, vocals;

        State (juce::File b, juce::File v) : backing (std::move (b)), vocals (std::move (v)) {}
        void deleteStems() const;
    };

    /** Where the worker can be held in tests, on its own thread. */
    enum class WorkerStep { beforeLoading, beforeSeparating, afterSeparating };

    /** Builds the dialog at 460 x 170 and starts the worker and the timer. */
    KaraokeDialog (juce::File source, juce::File backingOut, juce::File vocalsOut, const StartWorker&);
    ~KaraokeDialog() override;

    /** Called once, on the message thread, when the worker is done. */
    std::function<void (const SeparationResult&)> onFinished;

    /** The stems of a song name in an "Audio" folder: "Name (backing).wav" and "Name (vocals).wav",
        or with the first number from 2 that neither of the pair uses ("Name 2 (backing).wav"). The
        name is made safe for file names and cut to songFolder::longestMadeName bytes. */
    static std::pair<juce::File, juce::File> stemFilesFor (const juce::File& audioFolder, const juce::String& songName);

    /** Runs at each step of every worker started afterwards, on the worker's thread; empty: none. */
    static void setWorkerHoldForTesting (std::function<void (WorkerStep)>);

    juce::String getStatusText() const;
    double getShownProgress() const noexcept        { return progress; }
    /** Whether the worker has set its done flag, whether or not the dialog has seen it yet. */
    bool isWorkerDoneForTesting() const noexcept    { return state->done.load(); }

    juce::TextButton cancelButton { "Cancel" };

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    const juce::File source;
    const std::shared_ptr<State> state;
    double progress = 0.0;
    juce::ProgressBar progressBar { progress };
    bool handedOn = false;

    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (KaraokeDialog)
};
} // namespace qm
