/*
 * Clicks through the export dialog like a user, then checks its settings, its status line and the
 * files on disk. The fixture makes a two-track song; `show` builds the dialog and its window,
 * `aimAt` sets the target file and `exportAndWait` pumps messages until the dialog is idle. These
 * helpers dereference `dialog`, so it has to exist before they are called. Starting a worker is a
 * function passed to the dialog, which lets one test hold the work back and another refuse it.
 */
#include "tests/studio/StudioTestKit.h"

#include "app/Workers.h"
#include "export/ExportPreset.h"
#include "studio/ExportDialog.h"
#include "tests/support/FileSizeLimit.h"

namespace qm::test
{

/** The dialog in a window of its own over a generated two-track song, exporting into a temp folder
    through real workers. */
class ExportDialogTest : public StudioTest
{
protected:
    // Declared before the dialog, so it is destroyed after it: the dialog's starter comes from
    // here.
    Workers workers;
    std::unique_ptr<ExportDialog> dialog;
    std::unique_ptr<HostWindow> host;
    // `temp` belongs to the base class and exists by the time this initialiser runs. The folder
    // itself is made in SetUp.
    juce::File out = temp.getChildFile ("out");

    void SetUp() override
    {
        StudioTest::SetUp();
        const auto a = temp.getChildFile ("a.wav"), b = temp.getChildFile ("b.wav");
        ASSERT_TRUE (qm::test::writeWav (a, tone (220.0, 0.3f, 3.0), 48000.0, 24));
        ASSERT_TRUE (qm::test::writeWav (b, tone (330.0, 0.2f, 3.0), 48000.0, 24));

        for (auto [name, file] : { std::pair { "Guitar", a }, { "Bass", b } })
        {
            s->beginEdit ("Add");
            ASSERT_NE (s->addTrack (name, false), nullptr);
            ASSERT_NE (s->importAudio (s->trackCount() - 1, file, 0.0), nullptr);
        }

        out.createDirectory();
        // Adding the tracks left undo steps behind; a test starts without them.
        clearUndo();
    }

    void TearDown() override
    {
        // The window refers to the dialog and the dialog to the song, so they go in that order.
        // Workers are waited for before the base class takes the song and the temp folder down.
        host.reset();
        dialog.reset();
        workers.stopAndWait();
        StudioTest::TearDown();
    }

    void show (ExportDialog::StartWorker start = {})
    {
        // An empty std::function compares equal to nullptr, so `show()` without an argument gets
        // the real workers.
        if (start == nullptr)
            start = workers.starter();

        dialog = std::make_unique<ExportDialog> (*s, start);
        host = std::make_unique<HostWindow> (*dialog, 520, 420);
    }

    /** Points the export at a file through the chooser seam. */
    void aimAt (const juce::File& file)
    {
        // Ignores the file it is passed and answers within the same call, so no chooser window
        // opens and no waiting is needed.
        dialog->setChooserForTesting ([file] (const juce::File&, std::function<void (const juce::File&)> answer) { answer (file); });
        mouse.click (dialog->change);
    }

    // For exports that raise no replace question, since nothing here would answer one. A failed
    // ASSERT leaves just this helper, and the test goes on to its own checks.
    void exportAndWait()
    {
        mouse.click (dialog->exportButton);
        ASSERT_TRUE (pumpUntil ([this] { return ! dialog->isBusy(); }, 60000)) << dialog->getStatus();
    }

    // Gives null when nothing modal appears within two seconds or when the modal component isn't
    // an AlertWindow, so callers check the pointer before using it.
    static juce::AlertWindow* question()
    {
        pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }, 2000);
        return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    }

    /** Answers the question and waits until its answer has run (the window goes after that). */
    static void answer (juce::AlertWindow& window, int result)
    {
        // exitModalState lets the callback run later from the message loop. The SafePointer turns
        // null once the window is deleted, which marks the moment when the answer has been dealt
        // with.
        juce::Component::SafePointer<juce::Component> asked (&window);
        window.exitModalState (result);
        EXPECT_TRUE (pumpUntil ([asked] { return asked == nullptr; }));
    }
};

TEST_F (ExportDialogTest, PresetsAndControlsFollowEachOther)
{
    // Set before the dialog is built, so that the loop entry of the range box can be chosen below.
    s->setLoopRange ({ 0.5, 2.5 });
    show();
    const auto& settings = dialog->getSettings();

    EXPECT_EQ (dialog->preset.getText(), exportPresets()[0].name);
    EXPECT_EQ (dialog->range.getText(), "Whole song");
    EXPECT_FALSE (dialog->stems.getToggleState());
    EXPECT_EQ (settings.file, exportFolder().getChildFile ("Song.wav"));
    EXPECT_EQ (dialog->quality.getSelectedId(), 24);

    // The synchronous notification runs the dialog's handler before the call returns, so the next
    // lines can check its effect without pumping.
    dialog->range.setSelectedId (2, juce::sendNotificationSync);
    mouse.click (dialog->stems);
    EXPECT_EQ (dialog->preset.getSelectedId(), 100) << "any change shows Custom";
    // Picking Custom by hand changes no setting: the loop choice made above is still there.
    dialog->preset.setSelectedId (100, juce::sendNotificationSync);
    EXPECT_TRUE (settings.loopRegionOnly);

    // A preset leaves the loop choice as it was, and the file's extension follows the format, from
    // Song.wav to Song.flac.
    dialog->preset.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_TRUE (settings.loopRegionOnly);
    EXPECT_TRUE (settings.stems);
    EXPECT_EQ (settings.format, ExportFormat::flac);
    EXPECT_EQ (settings.file.getFileName(), "Song.flac");

    // One change of format, starting from a given format and quality. Quality ids are the numbers
    // in the labels, such as 24 for "24-bit" or 320 for "320 kbps".
    struct Row
    {
        int fromFormat, fromQuality, toFormat, expectedQuality;
        juce::StringArray choices;
    };

    // A quality that the new format also offers is kept, as 16 is in the last two rows. Otherwise
    // a default is chosen: 24 isn't among the kbps entries, so 128 is selected, and 320 is no bit
    // depth, so 24 is.
    const Row rows[] {
        { 1, 24, 2, 128, { "128 kbps", "192 kbps", "256 kbps", "320 kbps" } },
        { 2, 320, 3, 24, { "16-bit", "24-bit" } },
        { 1, 16, 3, 16, { "16-bit", "24-bit" } },
        { 3, 16, 1, 16, { "16-bit", "24-bit", "32-bit float" } },
    };

    for (const auto& row : rows)
    {
        // Both ids in one number: a change from format 1 to format 2 is traced as 12.
        SCOPED_TRACE (row.fromFormat * 10 + row.toFormat);
        dialog->format.setSelectedId (row.fromFormat, juce::sendNotificationSync);
        dialog->quality.setSelectedId (row.fromQuality, juce::sendNotificationSync);
        dialog->format.setSelectedId (row.toFormat, juce::sendNotificationSync);
        EXPECT_EQ (dialog->quality.getSelectedId(), row.expectedQuality);
        juce::StringArray shown;

        for (int i = 0; i < dialog->quality.getNumItems(); ++i)
            shown.add (dialog->quality.getItemText (i));

        EXPECT_EQ (shown, row.choices);
        EXPECT_EQ (dialog->preset.getText(), "Custom");
    }

    // No loop: the range can't be the loop.
    s->setLoopRange ({ 0.0, 0.0 });
    show();
    EXPECT_FALSE (dialog->range.isItemEnabled (2));

    // The host is 520 wide with a margin of 20, so the right-hand controls end at 500: 130 + 370
    // for the preset, 410 + 90 for the buttons.
    EXPECT_EQ (dialog->preset.getBounds(), juce::Rectangle<int> (130, 16, 370, 28));
    EXPECT_EQ (dialog->range.getBounds(), juce::Rectangle<int> (130, 180, 200, 28));
    EXPECT_EQ (dialog->stems.getBounds(), juce::Rectangle<int> (20, 242, 480, 24));
    EXPECT_EQ (dialog->fileLabel.getBounds(), juce::Rectangle<int> (130, 278, 272, 28));
    EXPECT_EQ (dialog->change.getBounds(), juce::Rectangle<int> (410, 278, 90, 28));
    EXPECT_EQ (dialog->showInFolder.getBounds(), juce::Rectangle<int> (20, 372, 130, 32));
    EXPECT_EQ (dialog->exportButton.getBounds(), juce::Rectangle<int> (292, 372, 110, 32));
    EXPECT_EQ (dialog->close.getBounds(), juce::Rectangle<int> (410, 372, 90, 32));
}

TEST_F (ExportDialogTest, AnExportWithStemsSavesTheMixAndOneFilePerTrackAtTheTargetLoudness)
{
    show();
    aimAt (out.getChildFile ("Mix.wav"));
    mouse.click (dialog->stems);
    exportAndWait();

    const auto mix = out.getChildFile ("Mix.wav");
    ASSERT_TRUE (mix.existsAsFile()) << dialog->getStatus();
    // Stems go into a folder named after the mix, each under its track's name.
    EXPECT_TRUE (out.getChildFile ("Mix stems/Guitar.wav").existsAsFile());
    EXPECT_TRUE (out.getChildFile ("Mix stems/Bass.wav").existsAsFile());
    EXPECT_EQ (readAudio (mix).getNumChannels(), 2);

    const auto status = dialog->getStatus();
    ASSERT_TRUE (status.startsWith ("Saved Mix.wav and 2 stems.  Loudness ")) << status;
    // Cuts out the number between "Loudness " and " LUFS", so that it can be compared with a
    // tolerance and not as text.
    const auto lufs = status.fromFirstOccurrenceOf ("Loudness ", false, false).upToFirstOccurrenceOf (" LUFS", false, false);
    EXPECT_NEAR (lufs.getDoubleValue(), -14.0, 0.2) << status;
    EXPECT_TRUE (status.fromFirstOccurrenceOf (" LUFS, peak ", false, false).endsWith (" dB.")) << status;
    EXPECT_TRUE (dialog->showInFolder.isVisible());
    EXPECT_GT (countPixels (snapshot (*dialog), { 20, 328, 480, 30 }, palette::accent), 20) << "a success reads in the accent";
    saveScreenshot (*dialog, "export-dialog.png");

    // A silent song measures nothing.
    for (int i = 0; i < 2; ++i)
        s->track (i)->setMute (true);

    // The second click turns stems off again, so the status names the mix alone. The new file name
    // avoids the replace question.
    mouse.click (dialog->stems);
    aimAt (out.getChildFile ("Silent.wav"));
    exportAndWait();
    EXPECT_EQ (dialog->getStatus(), "Saved Silent.wav.  Loudness silent, peak none.");
}

TEST_F (ExportDialogTest, AnExistingMixOrStemsAreReplacedOnlyAfterAsking)
{
    show();
    const auto mix = out.getChildFile ("Mix.wav");
    ASSERT_TRUE (mix.replaceWithText ("old mix"));
    aimAt (mix);

    mouse.click (dialog->exportButton);
    auto* ask = question();
    ASSERT_NE (ask, nullptr);
    EXPECT_EQ (ask->getName(), "Replace Mix.wav?");
    // Result 0 declines: the dialog is idle again, says nothing and leaves the file alone.
    answer (*ask, 0);
    EXPECT_FALSE (dialog->isBusy());
    EXPECT_EQ (dialog->getStatus(), "");
    EXPECT_EQ (mix.loadFileAsString(), "old mix");

    // Stems alone: earlier stems would go without a word.
    ASSERT_TRUE (mix.deleteFile());
    const auto oldStem = out.getChildFile ("Mix stems/Guitar.wav");
    // create also makes the missing "Mix stems" folder, which has to be there before the text is
    // written.
    ASSERT_TRUE (oldStem.create().wasOk());
    ASSERT_TRUE (oldStem.replaceWithText ("old stem"));
    mouse.click (dialog->stems);
    mouse.click (dialog->exportButton);
    ask = question();
    ASSERT_NE (ask, nullptr) << "stems alone ask too";
    EXPECT_EQ (ask->getName(), "Replace Mix.wav?");
    answer (*ask, 0);
    EXPECT_EQ (oldStem.loadFileAsString(), "old stem");

    ASSERT_TRUE (mix.replaceWithText ("old mix"));
    mouse.click (dialog->exportButton);
    ask = question();
    ASSERT_NE (ask, nullptr);
    answer (*ask, 1);
    ASSERT_TRUE (pumpUntil ([this] { return ! dialog->isBusy(); }, 60000));
    EXPECT_TRUE (dialog->getStatus().startsWith ("Saved Mix.wav and 2 stems.")) << dialog->getStatus();
    // "old stem" is plain text, so finding samples in the file proves that it was replaced by
    // audio.
    EXPECT_GT (readAudio (oldStem).getNumSamples(), 0);
}

TEST_F (ExportDialogTest, AWriteThatFailsShowsTheExportsSentenceAndKeepsOlderFiles)
{
    show();
    const auto mix = out.getChildFile ("Mix.wav");
    ASSERT_TRUE (mix.replaceWithText ("old mix"));
    aimAt (mix);

    {
        // The block keeps the limit alive until the export has ended and drops it before the test
        // writes files again.
        FileSizeLimit limit (4096);
        mouse.click (dialog->exportButton);
        auto* ask = question();
        ASSERT_NE (ask, nullptr);
        // Replacing is agreed to, so the old mix surviving below is due to the failed write and
        // not to a refusal.
        answer (*ask, 1);
        ASSERT_TRUE (pumpUntil ([this] { return ! dialog->isBusy(); }, 60000));
    }

    EXPECT_FALSE (dialog->getStatus().startsWith ("Saved")) << dialog->getStatus();
    EXPECT_TRUE (dialog->getStatus().isNotEmpty());
    EXPECT_EQ (mix.loadFileAsString(), "old mix");
    EXPECT_FALSE (dialog->showInFolder.isVisible());

    // A folder that can't be made: its parent is a file.
    const auto notAFolder = temp.getChildFile ("notes.txt");
    ASSERT_TRUE (notAFolder.replaceWithText ("notes"));
    aimAt (notAFolder.getChildFile ("Mix.wav"));
    exportAndWait();
    EXPECT_EQ (dialog->getStatus(), "Couldn't create the folder " + notAFolder.getFullPathName()
                                    + ". Something else has that name there. Move it away or choose another name.");
    EXPECT_EQ (notAFolder.loadFileAsString(), "notes");
}

TEST_F (ExportDialogTest, ClosingWhileFinishingStillWritesTheFiles)
{
    juce::WaitableEvent gate;
    const auto start = workers.starter();
    // Holds the work at the gate, so the dialog stays at "Finishing..." until the test signals.
    // The 60-second limit keeps a failing test from hanging.
    dialog = std::make_unique<ExportDialog> (*s, [&gate, start] (const juce::String& name, std::function<void()> work, std::function<void()> stop)
    {
        return start (name, [&gate, work] { gate.wait (60000); work(); }, stop);
    });

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Export";
    // Non-owned content stays with the unique_ptr, so the test decides when the dialog is deleted.
    options.content.setNonOwned (dialog.get());
    auto* window = options.launchAsync();
    ASSERT_NE (window, nullptr);

    aimAt (out.getChildFile ("Mix.wav"));
    mouse.click (dialog->stems);
    mouse.click (dialog->exportButton);
    ASSERT_TRUE (pumpUntil ([this] { return dialog->getStatus() == "Finishing..."; }, 60000)) << dialog->getStatus();
    EXPECT_EQ (workers.running(), juce::StringArray ({ "Export" }));

    mouse.click (dialog->close);
    ASSERT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
    // Gives the closed window time to delete itself before its content is freed.
    pumpMessageLoop (20);
    // Gone while the work is still waiting at the gate, so the files have to be written without
    // the dialog.
    dialog.reset();

    gate.signal();
    workers.stopAndWait();
    pumpMessageLoop (20);
    EXPECT_TRUE (out.getChildFile ("Mix.wav").existsAsFile());
    EXPECT_TRUE (out.getChildFile ("Mix stems/Bass.wav").existsAsFile());
    // Finished exports leave no ".part" files beside them.
    EXPECT_FALSE (fileNamesIn (out).joinIntoString ("|").contains (".part"));
}

TEST_F (ExportDialogTest, AWorkerThatCannotStartIsSaid)
{
    // A starter that returns false must still bring the dialog back to idle, or exportAndWait
    // would time out.
    show ([] (const juce::String&, std::function<void()>, std::function<void()>) { return false; });
    aimAt (out.getChildFile ("Mix.wav"));
    exportAndWait();
    EXPECT_EQ (dialog->getStatus(), "Couldn't start the export. Try again.");
    EXPECT_FALSE (out.getChildFile ("Mix.wav").exists());
}

} // namespace qm::test
