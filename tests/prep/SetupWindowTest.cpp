/*
 * Checks the setup panel, its window and the decision to show them at start-up. Rows builds a
 * panel of four made-up items whose callbacks read and write arrays held by the test. A test
 * changes those arrays, calls refresh() and then looks at a row's message and button or at the
 * drawn picture. Other tests build the program's own panel from a worker starter and a function
 * that tells whether an audio input is in use. Clicks and closing travel through the message loop,
 * so it has to be pumped before their effects show.
 */
#include "app/QuillmereApplication.h"
#include "app/Workers.h"
#include "prep/SetupWindow.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace qm::test
{
namespace
{
    /** Four rows whose readiness and installs the test controls. */
    struct Rows
    {
        bool ready[4] = {};
        juce::String note[4];
        int installs[4] = {};
        // The progress object each row handed over at its latest install. The test plays the part
        // of the install by writing to it.
        std::shared_ptr<setup::Progress> last[4];

        // The items' callbacks capture this object by pointer, so a Rows must outlive its panel.
        // The tests declare it first for that reason.
        std::unique_ptr<SetupPanel> makePanel()
        {
            std::vector<std::unique_ptr<SetupPanel::Item>> items;

            for (int i = 0; i < 4; ++i)
            {
                auto item = std::make_unique<SetupPanel::Item> ("Row " + juce::String (i), "What row " + juce::String (i) + " is for.",
                                                                "Install", "wave");
                item->isReady = [this, i] { return ready[i]; };
                item->note = [this, i] { return note[i]; };
                // Only counts the call and keeps the progress, so the row goes on counting as
                // installing until the test sets done.
                item->install = [this, i] (std::shared_ptr<setup::Progress> p) { ++installs[i]; last[i] = p; };
                items.push_back (std::move (item));
            }

            return std::make_unique<SetupPanel> (std::move (items));
        }
    };

    // Drawn at a scale of 1, so a pixel in the image has the same coordinates as in the component.
    // barFilledAt depends on that.
    juce::Image snapshot (juce::Component& c)
    {
        return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    }

    /** Whether the header's bar is filled (accent) at a proportion of its width. */
    bool barFilledAt (const juce::Image& image, float proportion)
    {
        // Content area 32 px in; the text column starts after the 52 px logo and an 18 px gap; the
        // bar sits 8 px under the 34 + 24 px of title and subtitle.
        const int x = 32 + 52 + 18 + juce::roundToInt (359.0f * proportion);
        // The bar is 359 px wide and x is held to its last pixel. A proportion of 1.05 would be
        // 377 px in, so it samples at 358 instead, still inside the bar. The row sampled is y =
        // 96.
        const auto pixel = image.getPixelAt (juce::jmin (x, 32 + 52 + 18 + 358), 26 + 34 + 24 + 8 + 4);
        return pixel.getBrightness() > 0.6f;     // the accent gradient; the empty track is far darker
    }
}

TEST (SetupPanel, ShowsWhatIsReadyAndWhatCanBeInstalled)
{
    Rows rows;
    auto panel = rows.makePanel();
    EXPECT_EQ (panel->getWidth(), 680);
    EXPECT_EQ (panel->getHeight(), 652);

    // The bar shows the share of ready rows. With two of four ready it must be filled at 0.45 and
    // empty at 0.55.
    const struct { bool ready[4]; int numReady; float filledTo; } cases[] = {
        { { true, true, true, true }, 4, 1.0f },
        { { true, false, true, false }, 2, 0.5f },
        { { false, false, false, false }, 0, 0.0f },
    };

    for (const auto& c : cases)
    {
        std::copy (c.ready, c.ready + 4, rows.ready);
        panel->refresh();
        EXPECT_EQ (panel->getNumReady(), c.numReady);

        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (panel->getItem (i).button.isVisible(), ! c.ready[i]) << i;

        const auto image = snapshot (*panel);
        EXPECT_EQ (barFilledAt (image, 0.02f), c.numReady > 0);
        EXPECT_TRUE (c.filledTo <= 0.0f || barFilledAt (image, c.filledTo - 0.05f));
        // Just past the filled part the bar is empty, except when all rows are ready, where the
        // sample is held to the bar's end.
        EXPECT_EQ (barFilledAt (image, c.filledTo + 0.05f), c.filledTo >= 1.0f);
    }
}

TEST (SetupPanel, AnInstallRunsOnceAndItsLineFollowsIt)
{
    Rows rows;
    auto panel = rows.makePanel();
    auto& item = panel->getItem (1);

    // triggerClick only posts the click, so the loop has to run before the install is counted.
    item.button.triggerClick();
    pumpMessageLoop (50);
    item.button.triggerClick();
    // Calls the install directly as well, so the guard against a second run can't rest on the
    // button being disabled.
    item.startInstall();
    pumpMessageLoop (50);
    EXPECT_EQ (rows.installs[1], 1) << "a second click while it runs does nothing";

    auto progress = rows.last[1];
    progress->setStatus ("Downloading the vocal model from Hugging Face...");
    panel->refresh();
    EXPECT_FALSE (item.button.isEnabled());
    EXPECT_EQ (item.button.getButtonText(), "Installing...");
    EXPECT_EQ (item.message, "Downloading the vocal model from Hugging Face...") << "no size known: no percentage";

    // Once the fraction is 0 or more, it follows the status as a whole percentage after two
    // spaces: 0.42 gives 42%.
    progress->fraction = 0.42f;
    panel->refresh();
    EXPECT_EQ (item.message, "Downloading the vocal model from Hugging Face...  42%");

    // A failure stays, with the button back, until the row is ready.
    progress->setError ("The download from 127.0.0.1 didn't finish.");
    progress->done = true;
    panel->refresh();
    EXPECT_EQ (item.message, "The download from 127.0.0.1 didn't finish.");
    EXPECT_TRUE (item.button.isEnabled());
    EXPECT_EQ (item.button.getButtonText(), "Install");
    // A second refresh, because the first could show the error and the next one wipe it.
    panel->refresh();
    EXPECT_EQ (item.message, "The download from 127.0.0.1 didn't finish.");

    rows.ready[1] = true;
    panel->refresh();
    EXPECT_EQ (item.message, "");
    EXPECT_FALSE (item.button.isVisible());
}

TEST (SetupPanel, ARowThatCannotBeInstalledShowsItsNoteInsteadOfAButton)
{
    Rows rows;
    // A note marks a row that can't be installed. It has to be set before the panel is built,
    // since the checks below run without a refresh.
    rows.note[3] = "This build doesn't include lyrics by listening.";
    auto panel = rows.makePanel();
    EXPECT_FALSE (panel->getItem (3).button.isVisible());
    EXPECT_EQ (panel->getItem (3).message, "This build doesn't include lyrics by listening.");

    // The program's own lyrics row: this build listens, so the model can be installed.
    Workers workers;
    SetupPanel program (workers.starter(), [] { return true; });
    EXPECT_EQ (program.getItem (3).title, "Lyrics by listening (Whisper)");
    EXPECT_TRUE (program.getItem (3).button.isVisible());
    EXPECT_EQ (program.getItem (3).message, "");
}

// Microphone access is always allowed here: the row is ready when an input is there to hear, and
// says that none is otherwise, offering nothing to allow. It follows the device as it comes and goes.
TEST (SetupPanel, TheMicrophoneRowIsReadyOnlyWithAnInputInUse)
{
    Workers workers;
    bool input = false;
    // The function refers to the local variable, so each refresh() reads its current value. The
    // variable is declared first because it has to outlive the panel.
    SetupPanel program (workers.starter(), [&input] { return input; });
    auto& mic = program.getItem (0);
    ASSERT_EQ (mic.title, "Microphone access");
    // No refresh yet: the panel reads the state of its rows while it is being built.
    EXPECT_FALSE (mic.ready);
    EXPECT_FALSE (mic.button.isVisible());
    EXPECT_EQ (mic.message, "No microphone or audio interface is in use. Choose one in Audio Settings.");

    input = true;
    program.refresh();
    EXPECT_TRUE (mic.ready);
    EXPECT_EQ (mic.message, "");
    EXPECT_FALSE (mic.button.isVisible());

    input = false;
    program.refresh();
    EXPECT_FALSE (mic.ready);
    EXPECT_TRUE (mic.message.startsWith ("No microphone"));
}

TEST (SetupWindow, DoneAndCloseOnlyPostOnClose)
{
    Rows rows;
    SetupWindow window (rows.makePanel());
    EXPECT_EQ (window.getName(), "Quillmere Setup");
    EXPECT_EQ (window.getContentComponent()->getWidth(), 680);

    int closes = 0;
    window.closeButtonPressed();
    pumpMessageLoop (50);
    EXPECT_EQ (closes, 0) << "nothing set, nothing happens";

    // The owner may delete the window in this callback. Posting it lets closeButtonPressed return
    // before that happens.
    window.onClose = [&] { ++closes; };
    window.closeButtonPressed();
    EXPECT_EQ (closes, 0) << "posted, not called";
    pumpMessageLoop (50);
    EXPECT_EQ (closes, 1);

    window.getPanel().getDoneButton().triggerClick();
    // The click is posted and onClose is posted again after it, so this waits for the count with a
    // limit of two seconds.
    pumpUntil ([&] { return closes == 2; }, 2000);
    EXPECT_EQ (closes, 2);
    EXPECT_TRUE (window.isVisible()) << "the owner deletes the window";

    // One picture of the program's panel for people to look at.
    Workers workers;
    SetupPanel program (workers.starter(), [] { return true; });
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("qm-setup-panel.png");
    // A FileOutputStream appends to a file that exists, so an older picture has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (snapshot (program), out));
}

TEST (SetupWindow, StartUpShowsSetupUntilItIsCompleteOrHasBeenSeen)
{
    // Setup shows only when it is neither complete nor already seen. Either one alone is enough to
    // keep it away.
    const struct { bool complete, seen, shows; } cases[] = {
        { false, false, true }, { false, true, false }, { true, false, false }, { true, true, false },
    };

    for (const auto& c : cases)
    {
        juce::PropertySet settings;

        // When it hasn't been seen, the key is left out altogether, as in settings that have never
        // been written.
        if (c.seen)
            settings.setValue ("setupSeen", true);

        EXPECT_EQ (QuillmereApplication::shouldShowSetupAtStart (c.complete, settings), c.shows);
    }
}
} // namespace qm::test
