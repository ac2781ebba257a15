/*
 * Takes a song from a form of choices to written files. The controls and one settings value are
 * kept in step both ways: applyPreset pushes a preset into the controls, readControls pulls the
 * controls back into the settings, and changing the format, quality, rate, range or a toggle by
 * hand turns the preset box to Custom. startExport refuses or asks before replacing files,
 * runExport renders and hands the writing to the worker, and showResult ends the run. The busy
 * flag goes up in runExport and comes down in showResult, so every way out of a run must reach
 * showResult while the dialog lives.
 */
#include "studio/ExportDialog.h"

#include "export/ExportNames.h"
#include "export/ExportPreset.h"
#include "look/Fonts.h"
#include "look/Palette.h"
#include "song/RenderExport.h"
#include "song/Session.h"

namespace qm
{
namespace
{
// The presets take the ids from 1 upwards (index + 1), so this must stay above their number, or
// "Custom" would share an id with a preset.
constexpr int customId = 100;
}

ExportDialog::ExportDialog (Session& s, StartWorker start) : session (s), startWorker (std::move (start))
{
    settings = defaultExportSettings (session);

    // Ids start at 1 because a combo box reports id 0 when nothing is selected; applyPreset gets
    // the id less one.
    for (int i = 0; i < (int) exportPresets().size(); ++i)
        preset.addItem (exportPresets()[(size_t) i].name, i + 1);

    preset.addItem ("Custom", customId);
    // Picking "Custom" changes no setting: the values of the preset shown before stay as the
    // starting point.
    preset.onChange = [this]
    {
        if (preset.getSelectedId() != customId)
            applyPreset (preset.getSelectedId() - 1);
    };

    // The order of the items must follow the values of ExportFormat, since applyPreset and
    // readControls convert by adding or taking off one.
    format.addItemList ({ "WAV", "MP3", "FLAC" }, 1);
    format.onChange = [this]
    {
        // Two reads are needed. The first takes the new format, which decides the list that
        // refreshQualityChoices builds; the second stores the quality that list ended up with.
        // From MP3 at 320 kbps to WAV, the first read puts 320 in bitDepth, the new list has no
        // such item and falls back to 24, and the second read stores 24.
        readControls();
        refreshQualityChoices();
        readControls();
        preset.setSelectedId (customId, juce::dontSendNotification);
        repaint();
    };

    rate.addItem ("44.1 kHz", 1);
    rate.addItem ("48 kHz", 2);
    range.addItem ("Whole song", 1);
    range.addItem ("Loop region", 2);
    // Tested once, here: a loop with next to no length can't be picked, and a loop changed while
    // the dialog is open doesn't alter the choice.
    range.setItemEnabled (2, session.loopRange().getLength() > 0.01);

    // The format box is left out because its own handler must also rebuild the quality list.
    for (auto* combo : { &quality, &rate, &range })
        combo->onChange = [this] { settingChanged(); };

    for (auto* toggle : { &loudness, &stems })
        toggle->onClick = [this] { settingChanged(); };

    fileLabel.setColour (juce::Label::backgroundColourId, palette::well);
    fileLabel.setColour (juce::Label::outlineColourId, palette::lineSoft);
    fileLabel.setFont (uiFont (12.0f, 0));
    fileLabel.setMinimumHorizontalScale (0.6f);

    change.onClick = [this] { chooseFile(); };
    exportButton.setColour (juce::TextButton::buttonColourId, palette::accent);
    exportButton.onClick = [this] { startExport(); };
    showInFolder.onClick = [this]
    {
        // The file may have been moved or deleted since it was saved.
        if (lastExported.exists())
            lastExported.revealToUser();
    };
    close.onClick = [this]
    {
        if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState (0);
    };

    progressBar.setColour (juce::ProgressBar::foregroundColourId, palette::accent);
    progressBar.setColour (juce::ProgressBar::backgroundColourId, palette::well);

    for (auto* c : std::initializer_list<juce::Component*> { &preset, &format, &quality, &rate, &range, &loudness, &stems, &fileLabel,
                                                              &change, &exportButton, &showInFolder, &close, &progressBar })
    {
        c->setWantsKeyboardFocus (false);
        addAndMakeVisible (c);
    }

    // These two are hidden again because addAndMakeVisible has just shown them; runExport shows
    // the bar and a successful showResult the button.
    showInFolder.setVisible (false);
    progressBar.setVisible (false);

    setSize (520, 420);
    // Must come last: the synchronous notification runs applyPreset (0), which sets the other
    // controls and needs their items to be there already.
    preset.setSelectedId (1, juce::sendNotificationSync);
}

ExportDialog::~ExportDialog() = default;

void ExportDialog::setChooserForTesting (std::function<void (const juce::File&, std::function<void (const juce::File&)>)> chooseFor)
{
    testChooser = std::move (chooseFor);
}

//==============================================================================
void ExportDialog::applyPreset (int index)
{
    // Also catches the -1 that comes from a preset box with nothing selected.
    if (! juce::isPositiveAndBelow (index, (int) exportPresets().size()))
        return;

    // The range, the stems and the file belong to this export and not to a preset, so they survive
    // the assignment of the whole settings value. The file only changes its extension to suit the
    // new format.
    const auto keptLoop = settings.loopRegionOnly, keptStems = settings.stems;
    const auto keptFile = settings.file;
    settings = exportPresets()[(size_t) index].settings;
    settings.loopRegionOnly = keptLoop;
    settings.stems = keptStems;
    settings.file = keptFile.withFileExtension (exportExtension (settings.format));

    // The controls are set silently, since a notification would run their change handlers and turn
    // the preset just picked into "Custom".
    format.setSelectedId ((int) settings.format + 1, juce::dontSendNotification);
    // There are only two rates to show, parted at 46000: 44100 selects the first, 48000 or more
    // the second. The readControls call below then stores the rate shown.
    rate.setSelectedId (settings.sampleRate < 46000.0 ? 1 : 2, juce::dontSendNotification);
    range.setSelectedId (settings.loopRegionOnly ? 2 : 1, juce::dontSendNotification);
    loudness.setToggleState (settings.normalise, juce::dontSendNotification);
    stems.setToggleState (settings.stems, juce::dontSendNotification);

    refreshQualityChoices();
    readControls();
    repaint();
}

// Rebuilds the quality list for settings.format, with the kbps or the bit depth itself as the item
// id, so that readControls can store the id as the value. Call it after the format is set and
// before the controls are read.
void ExportDialog::refreshQualityChoices()
{
    quality.clear (juce::dontSendNotification);

    switch (settings.format)
    {
        case ExportFormat::mp3:
            for (auto kbps : { 128, 192, 256, 320 })
                quality.addItem (juce::String (kbps) + " kbps", kbps);

            quality.setSelectedId (settings.mp3Kbps, juce::dontSendNotification);
            // Returns before the 24-bit fallback below, as 24 is no item of this list.
            return;

        case ExportFormat::flac:
            quality.addItem ("16-bit", 16);
            quality.addItem ("24-bit", 24);
            // FLAC has no 32-bit float choice here, so a depth of 32 left over from WAV becomes
            // 24.
            quality.setSelectedId (juce::jlimit (16, 24, settings.bitDepth), juce::dontSendNotification);
            break;

        case ExportFormat::wav:
            quality.addItem ("16-bit", 16);
            quality.addItem ("24-bit", 24);
            quality.addItem ("32-bit float", 32);
            quality.setSelectedId (settings.bitDepth, juce::dontSendNotification);
            break;
    }

    // An id that isn't in the list reads back as 0, so a depth that matches no item ends as
    // 24-bit.
    if (quality.getSelectedId() == 0)
        quality.setSelectedId (24, juce::dontSendNotification);
}

// Copies the controls into the settings and renews the file's extension and label. It notifies
// nobody, so the change handlers can call it freely.
void ExportDialog::readControls()
{
    settings.format = (ExportFormat) juce::jmax (0, format.getSelectedId() - 1);

    // An empty quality box gives id 0: MP3 then takes 128 kbps, while the other formats keep the
    // depth they had.
    if (settings.format == ExportFormat::mp3)
        settings.mp3Kbps = juce::jmax (128, quality.getSelectedId());
    else if (quality.getSelectedId() > 0)
        settings.bitDepth = quality.getSelectedId();

    settings.sampleRate = rate.getSelectedId() == 1 ? 44100.0 : 48000.0;
    settings.loopRegionOnly = range.getSelectedId() == 2;
    settings.normalise = loudness.getToggleState();
    settings.stems = stems.getToggleState();
    settings.file = settings.file.withFileExtension (exportExtension (settings.format));

    // A file inside the song's folder is shown by its path from there, any other by its full path;
    // the tooltip has the full path either way.
    const auto& songFolder = session.folder.folder;
    fileLabel.setText (settings.file.isAChildOf (songFolder) ? settings.file.getRelativePathFrom (songFolder)
                                                              : settings.file.getFullPathName(),
                       juce::dontSendNotification);
    fileLabel.setTooltip (settings.file.getFullPathName());
}

void ExportDialog::settingChanged()
{
    readControls();
    preset.setSelectedId (customId, juce::dontSendNotification);
    repaint();
}

//==============================================================================
void ExportDialog::chooseFile()
{
    // Brings the extension up to date and makes the folder exist before the chooser opens on it.
    readControls();
    settings.file.getParentDirectory().createDirectory();

    // The answer comes later, perhaps after the dialog has closed, so it holds only a weak
    // pointer. An empty file means the chooser was cancelled and leaves the settings alone.
    juce::Component::SafePointer<ExportDialog> safe (this);
    const auto answer = [safe] (const juce::File& chosen)
    {
        if (safe != nullptr && chosen != juce::File())
            safe->useChosenFile (chosen);
    };

    if (testChooser != nullptr)
        return testChooser (settings.file, answer);

    // Kept in a member because a FileChooser must outlive its asynchronous launch; a local one
    // would be destroyed when this method returns.
    chooser = std::make_unique<juce::FileChooser> ("Export as", settings.file, "*" + exportExtension (settings.format), true);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [answer] (const juce::FileChooser& c) { answer (c.getResult()); });
}

// The format box has the last word on the extension: "Song.mp3" chosen while WAV is selected
// becomes "Song.wav".
void ExportDialog::useChosenFile (const juce::File& chosen)
{
    settings.file = chosen;
    readControls();
}

// Builds the question to ask before writing target, or an empty string when nothing would be
// replaced. For "Song.wav" it looks for the file itself and, with stems on, for each stem name
// with the same extension in the folder "Song stems" beside it.
juce::String ExportDialog::replaceQuestion (const juce::File& target) const
{
    // Earlier stems would be replaced as well as the mix: say so, and ask for them alone too.
    const auto stemsFolder = target.getParentDirectory().getChildFile (target.getFileNameWithoutExtension() + " stems");
    bool stemExists = false;

    if (settings.stems)
        for (const auto& name : stemNames (session))
            stemExists = stemExists || stemsFolder.getChildFile (name + exportExtension (settings.format)).exists();

    const auto stemsSentence = "The stems in \"" + stemsFolder.getFileName() + "\" will be replaced";

    if (target.exists())
        return "A file with this name is already in that folder." + (stemExists ? " " + stemsSentence + " too." : juce::String());

    return stemExists ? stemsSentence + "." : juce::String();
}

void ExportDialog::startExport()
{
    // A second run would share the progress value and the status line with the first.
    if (busy)
        return;

    readControls();

    if (session.isRecording())
    {
        status = "Stop recording before exporting.";
        succeeded = false;
        repaint();
        return;
    }

    const auto extension = exportExtension (settings.format);
    const auto target = settings.file.getParentDirectory().getChildFile (safeFileName (settings.file.getFileNameWithoutExtension()) + extension);
    const auto question = replaceQuestion (target);

    // With nothing to replace, the export starts at once.
    if (question.isEmpty())
        return runExport();

    juce::Component::SafePointer<ExportDialog> safe (this);
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Replace " + target.getFileName() + "?", question,
                                        "Replace", "Cancel", nullptr,
                                        juce::ModalCallbackFunction::create ([safe] (int result)
                                        {
                                            // 1 is the "Replace" button; a cancel leaves the
                                            // dialog as it was, since busy is not yet set.
                                            if (result == 1 && safe != nullptr)
                                                safe->runExport();
                                        }));
}

// Expects startExport's checks to have been made. It returns at once; the work goes on in the
// delayed callback, then on the worker, and ends in showResult back on the message thread.
void ExportDialog::runExport()
{
    busy = true;
    exportButton.setEnabled (false);
    showInFolder.setVisible (false);
    progress->store (0.0f);
    shownProgress = 0.0;
    progressBar.setVisible (true);
    status = "Rendering...";
    succeeded = false;
    repaint();
    startTimerHz (20);

    // A moment first, so "Rendering..." paints before the render holds the message thread.
    juce::Component::SafePointer<ExportDialog> safe (this);
    juce::Timer::callAfterDelay (30, [safe]
    {
        if (safe == nullptr)
            return;

        auto& dialog = *safe;
        auto job = std::make_shared<ExportJob>();
        const auto shared = dialog.progress;
        // Captures the shared progress value and not the dialog, so the worker can still report
        // after the dialog has gone.
        const auto report = [shared] (float p) { shared->exchange (p); };

        // When the render fails there is nothing to write, and the job's result already holds what
        // to show.
        if (! renderExport (dialog.session, dialog.settings, *job, report))
            return dialog.showResult (job->result);

        dialog.status = "Finishing...";
        dialog.repaint();

        // The worker carries the weak pointer but doesn't look at it; only the callback posted to
        // the message thread does, as components belong to that thread.
        const auto started = dialog.startWorker != nullptr && dialog.startWorker ("Export", [job, report, safe]
        {
            // Nothing the writing throws may leave the thread.
            try
            {
                job->finish (report);
            }
            catch (...)
            {
                job->result.ok = false;
                job->result.error = "Something went wrong.";
            }

            juce::MessageManager::callAsync ([job, safe]
            {
                if (safe != nullptr)
                    safe->showResult (job->result);
            });
        }, {});

        // Without a worker no callback will ever come, so the run is ended here; otherwise the
        // dialog would stay busy.
        if (! started)
        {
            ExportResult failed;
            failed.error = "Couldn't start the export. Try again.";
            dialog.showResult (failed);
        }
    });
}

// Ends a run, good or bad: first puts the controls back, then words the status line.
void ExportDialog::showResult (const ExportResult& result)
{
    busy = false;
    stopTimer();
    progressBar.setVisible (false);
    exportButton.setEnabled (true);

    if (result.ok)
    {
        // The first file is taken as the mix and the rest as stems, so five files read "Saved
        // Song.wav and 4 stems".
        lastExported = result.files.isEmpty() ? juce::File() : result.files.getFirst();
        showInFolder.setVisible (true);
        const auto& l = result.loudness;
        status = "Saved " + lastExported.getFileName()
               + (result.files.size() > 1 ? " and " + juce::String (result.files.size() - 1) + " stems" : juce::String())
               + ".  Loudness " + (std::isfinite (l.integratedLufs) ? juce::String (l.integratedLufs, 1) + " LUFS" : juce::String ("silent"))
               + ", peak " + (std::isfinite (l.truePeakDb) ? juce::String (l.truePeakDb, 1) + " dB" : juce::String ("none")) + ".";

        if (result.note.isNotEmpty())
            status << "\n" << result.note;

        // A note keeps the status in the plain text colour instead of the accent, although the
        // files were saved.
        succeeded = result.note.isEmpty();
    }
    else
    {
        status = result.error;
        succeeded = false;
    }

    repaint();
}

void ExportDialog::timerCallback()
{
    // The progress bar reads shownProgress by reference on the message thread, so the value that
    // other threads write is copied over here.
    shownProgress = progress->load();
}

//==============================================================================
void ExportDialog::resized()
{
    // The rows here and the labels drawn in paint use the same numbers (first row at 78, then
    // every 34), so change both together.
    const auto w = getWidth(), h = getHeight();
    preset.setBounds (130, 16, w - 150, 28);

    int y = 78;

    for (auto* combo : { &format, &quality, &rate, &range })
    {
        combo->setBounds (130, y, 200, 28);
        y += 34;
    }

    loudness.setBounds (20, 218, w - 40, 24);
    stems.setBounds (20, 242, w - 40, 24);
    change.setBounds (w - 20 - 90, 278, 90, 28);
    fileLabel.setBounds (130, 278, change.getX() - 8 - 130, 28);
    progressBar.setBounds (20, 358, w - 40, 6);

    const auto bottom = h - 16 - 32;
    showInFolder.setBounds (20, bottom, 130, 32);
    close.setBounds (w - 20 - 90, bottom, 90, 32);
    exportButton.setBounds (close.getX() - 8 - 110, bottom, 110, 32);
}

void ExportDialog::paint (juce::Graphics& g)
{
    g.fillAll (palette::panel);

    g.setColour (palette::dim);
    g.setFont (uiFont (12.0f, 1));
    g.drawText ("Preset", 20, 16, 110, 28, juce::Justification::centredLeft, false);

    int y = 78;

    for (auto* label : { "Format", "Quality", "Sample rate", "Range" })
    {
        g.drawText (label, 20, y, 110, 28, juce::Justification::centredLeft, false);
        y += 34;
    }

    g.drawText ("Save as", 20, 278, 110, 28, juce::Justification::centredLeft, false);

    // "Custom" and an empty box both fall outside the presets' ids and get the general text.
    const auto id = preset.getSelectedId();
    const auto description = id >= 1 && id <= (int) exportPresets().size()
                                 ? exportPresets()[(size_t) id - 1].description : juce::String ("Your own settings");
    g.setColour (palette::faint);
    g.setFont (uiFont (11.5f, 0));
    g.drawText (description, 130, 48, getWidth() - 150, 20, juce::Justification::centredLeft, false);

    g.setColour (succeeded ? palette::accent : palette::text);
    g.setFont (uiFont (12.0f, 0));
    g.drawFittedText (status, 20, 328, getWidth() - 40, 36, juce::Justification::centredLeft, 2);
}
} // namespace qm
