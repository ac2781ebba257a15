/*
 * Runs a vocal separation on a worker thread and shows its progress in a dialog. The constructor
 * hands the worker a shared State; the worker writes its progress and result there, and a timer on
 * the dialog's side reads them until done is set, then passes the result on and closes the window.
 * Cancelling goes the other way, through a flag the worker checks between its steps and at each
 * progress report. Whichever side finds that the stems will not be used deletes them.
 */
#include "studio/KaraokeDialog.h"

#include "audio/ThreadPriority.h"
#include "look/Fonts.h"
#include "look/Palette.h"
#include "song/SongFolder.h"

namespace qm
{
namespace
{
// The constructor copies this hold into each worker, so setting another one later does not reach a
// worker that already runs.
std::function<void (KaraokeDialog::WorkerStep)>& workerHold()
{
    static std::function<void (KaraokeDialog::WorkerStep)> hold;
    return hold;
}

void separateInBackground (const std::shared_ptr<KaraokeDialog::State>& state, const juce::File& source,
                           const std::function<void (KaraokeDialog::WorkerStep)>& hold)
{
    using Step = KaraokeDialog::WorkerStep;
    const auto reach = [&hold] (Step step) { if (hold) hold (step); };

    lowerThreadPriority();
    SeparationResult result;

    // No exception may skip the lines after this block: without done being set, the dialog would
    // go on polling and never close by itself.
    try
    {
        reach (Step::beforeLoading);
        juce::String message;
        const auto separator = VocalSeparator::loadModel (VocalSeparator::modelFile(), message);

        if (separator == nullptr)
        {
            result = { false, message.isNotEmpty() ? message : juce::String ("The vocal model couldn't be loaded.") };
        }
        else if (! state->cancel.load())
        {
            // From here on the dialog shows a percentage instead of the loading text.
            state->modelLoaded.store (1);
            reach (Step::beforeSeparating);
            result = VocalSeparator::separate (source, state->backing, state->vocals, separator, [&state] (float fraction)
            {
                // This callback carries news both ways: the fraction goes to the dialog, and a
                // false answer tells the separator that a cancel was asked for.
                state->progress.store (fraction);
                return ! state->cancel.load();
            });
            reach (Step::afterSeparating);
        }
    }
    catch (...)
    {
        result = { false, "Something went wrong while separating the song." };
    }

    // Checked whatever the outcome was, so a cancel that comes just after the stems were finished
    // still counts as stopped, and the next step deletes them.
    if (state->cancel.load())
        result = { false, "Stopped." };

    if (! result.ok)
        state->deleteStems();

    // The result is a plain member, so it must be written before done: the dialog reads it only
    // after it has seen done set.
    state->result = result;
    state->done.store (true);

    // The dialog may have gone between the cancel check and now; then nobody takes these stems.
    if (state->abandoned.load())
        state->deleteStems();
}
} // namespace

void KaraokeDialog::State::deleteStems() const
{
    backing.deleteFile();
    vocals.deleteFile();
}

KaraokeDialog::KaraokeDialog (juce::File songFile, juce::File backingOut, juce::File vocalsOut, const StartWorker& startWorker)
    : source (std::move (songFile)),
      state (std::make_shared<State> (std::move (backingOut), std::move (vocalsOut)))
{
    progressBar.setColour (juce::ProgressBar::foregroundColourId, palette::accent);
    progressBar.setColour (juce::ProgressBar::backgroundColourId, palette::raised);
    addAndMakeVisible (progressBar);

    cancelButton.onClick = [this]
    {
        state->cancel.store (true);
        cancelButton.setEnabled (false);
    };
    addAndMakeVisible (cancelButton);

    setSize (460, 170);

    // Both lambdas hold the shared state and copies, not the dialog, so the worker can outlive it.
    // An empty startWorker counts as a failed start.
    const auto started = startWorker != nullptr
        && startWorker ("Karaoke separation",
                        [s = state, file = source, hold = workerHold()] { separateInBackground (s, file, hold); },
                        [s = state] { s->cancel.store (true); });

    // A failed start is reported like a finished run, at the first timer tick, so the owner has
    // time to set onFinished after construction.
    if (! started)
    {
        state->result = { false, "the separation couldn't be started." };
        state->done.store (true);
    }

    startTimerHz (10);
}

KaraokeDialog::~KaraokeDialog()
{
    if (handedOn)
        return;

    // Whatever the worker makes from now on, or has made, nobody will use.
    state->cancel.store (true);
    state->abandoned.store (true);

    // The worker sets done and then reads abandoned; here abandoned is set and then done is read.
    // So at least one side sees the other's flag and deletes the stems, and if both do, the second
    // finds nothing left.
    if (state->done.load())
        state->deleteStems();
}

std::pair<juce::File, juce::File> KaraokeDialog::stemFilesFor (const juce::File& audioFolder, const juce::String& songName)
{
    const auto base = songFolder::madeName (songName);
    const auto pair = [&] (const juce::String& name)
    {
        return std::pair { audioFolder.getChildFile (name + " (backing).wav"), audioFolder.getChildFile (name + " (vocals).wav") };
    };

    auto stems = pair (base);

    // Both names move on together: if only "Song (vocals).wav" exists, the pair becomes "Song 2
    // (backing).wav" and "Song 2 (vocals).wav".
    for (int n = 2; stems.first.exists() || stems.second.exists(); ++n)
        stems = pair (base + " " + juce::String (n));

    return stems;
}

void KaraokeDialog::setWorkerHoldForTesting (std::function<void (WorkerStep)> hold)
{
    workerHold() = std::move (hold);
}

juce::String KaraokeDialog::getStatusText() const
{
    if (state->modelLoaded.load() == 0)
        return "Loading the vocal model...";

    return "Separating: roughly a quarter to half of the song's length. "
           + juce::String (juce::roundToInt (state->progress.load() * 100.0f)) + "%";
}

void KaraokeDialog::timerCallback()
{
    // The progress bar keeps a reference to this member; a negative value makes it show activity
    // without an amount while the model loads.
    progress = state->modelLoaded.load() != 0 ? (double) state->progress.load() : -1.0;
    repaint();

    if (! state->done.load())
        return;

    // The timer stops and handedOn is set before the callback, so messages handled inside it
    // cannot deliver the result twice, and the destructor leaves the stems to whoever received
    // them.
    stopTimer();
    handedOn = true;

    if (onFinished != nullptr)
        onFinished (state->result);

    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
}

void KaraokeDialog::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    g.fillAll (palette::panel);

    // The title takes up to 22 pixels of what the 20 pixel margins leave. At 170 high that is 22
    // of 130, and the status text below gets its full 40.
    const auto t = juce::jmin (juce::jmax (0, h - 40), 22);
    g.setColour (palette::text);
    g.setFont (uiFont (14.0f, 2));
    g.drawText ("Taking the vocals out of " + source.getFileNameWithoutExtension(), 20, 20, juce::jmax (0, w - 40), t,
                juce::Justification::centredLeft, true);

    g.setColour (palette::dim);
    g.setFont (uiFont (12.0f, 0));
    g.drawFittedText (getStatusText(), 20, 20 + t, juce::jmax (0, w - 40), juce::jmin (juce::jmax (0, h - 40) - t, 40),
                      juce::Justification::topLeft, 2);
}

void KaraokeDialog::resized()
{
    auto area = getLocalBounds().reduced (20);
    auto buttonRow = area.removeFromBottom (juce::jmin (28, area.getHeight()));
    cancelButton.setBounds (buttonRow.removeFromRight (juce::jmin (90, buttonRow.getWidth())));
    // The bar ends 12 pixels above the button row: at 170 high the row starts at 122, so the bar
    // runs from 94 to 110.
    progressBar.setBounds (area.getX(), buttonRow.getY() - 12 - 16, area.getWidth(), 16);
}
} // namespace qm
