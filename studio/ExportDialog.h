#pragma once

#include "export/ExportJob.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm
{
class Session;

/** The content of the Export dialog: a preset or custom settings, the file, and the export itself.
    The render runs on the message thread; loudness processing and writing run on a worker, which
    holds the job and the progress through shared pointers and the dialog only through a weak
    reference, so closing the dialog mid-export still writes the files. Message thread only. */
class ExportDialog : public juce::Component,
                     private juce::Timer
{
public:
    /** Starts a named worker thread (with an optional stop); false when no thread could start. */
    using StartWorker = std::function<bool (const juce::String& name, std::function<void()> work, std::function<void()> stop)>;

    ExportDialog (Session&, StartWorker);
    ~ExportDialog() override;

    void applyPreset (int index);
    void refreshQualityChoices();
    void readControls();
    void chooseFile();
    void startExport();
    void runExport();
    void showResult (const ExportResult&);

    const ExportSettings& getSettings() const noexcept  { return settings; }
    const juce::String& getStatus() const noexcept      { return status; }
    bool isBusy() const noexcept                        { return busy; }

    /** Answers "Change..." in place of the system's chooser: given the current file, it calls back
        with the chosen one (or an empty file for a cancel). */
    void setChooserForTesting (std::function<void (const juce::File&, std::function<void (const juce::File&)>)>);

    juce::ComboBox preset, format, quality, rate, range;
    juce::ToggleButton loudness { "Make it as loud as Instagram and streaming expect (-14 LUFS)" };
    juce::ToggleButton stems { "Also save each track on its own (stems)" };
    juce::Label fileLabel;
    juce::TextButton change { "Change..." }, exportButton { "Export" }, showInFolder { "Show in Folder" }, close { "Close" };

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    Session& session;
    StartWorker startWorker;
    ExportSettings settings;
    juce::String status;
    bool succeeded = false, busy = false;
    std::unique_ptr<juce::FileChooser> chooser;
    std::function<void (const juce::File&, std::function<void (const juce::File&)>)> testChooser;
    juce::File lastExported;
    double shownProgress = 0.0;
    std::shared_ptr<std::atomic<float>> progress = std::make_shared<std::atomic<float>> (0.0f);
    juce::ProgressBar progressBar { shownProgress };

    void timerCallback() override;
    void settingChanged();
    void useChosenFile (const juce::File&);
    juce::String replaceQuestion (const juce::File& target) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExportDialog)
};
} // namespace qm
