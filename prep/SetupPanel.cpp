/*
 * Shows rows that each carry callbacks for whether they are ready, why they can't be offered and
 * how to start them. A click makes a shared progress record and hands it to the row's install
 * callback. From then on a timer drives refresh, which polls the record and the callbacks, ends
 * finished runs and stores the results in the row. Painting and the ready count work from that
 * stored state and the record's fraction, so they never call the callbacks themselves.
 */
#include "prep/SetupPanel.h"

#include "audio/MicrophoneConsent.h"
#include "look/Fonts.h"
#include "look/Palette.h"
#include "look/Stage.h"
#include "prep/LyricsListening.h"
#include "prep/VocalSeparator.h"
#include "prep/YtDlp.h"

namespace qm
{

namespace
{
    constexpr int itemHeight = 104;

    // An unknown fraction (-1) shows as a fixed 0.3, and a known one never drops below 0.04, so a
    // bar that has just started is still visible: 0.01 draws as 0.04, 0.5 as itself.
    float barFraction (const setup::Progress& progress)
    {
        // Read once, since a worker may change it between the test and the use.
        const float f = progress.fraction;
        return juce::jlimit (0.04f, 1.0f, f < 0.0f ? 0.3f : f);
    }
}

//==============================================================================
SetupPanel::Item::Item (const juce::String& t, const juce::String& d, const juce::String& b, const juce::String& i)
    : title (t), description (d), buttonText (b), icon (i)
{
    button.setButtonText (buttonText);
    stage::setStyle (button, "primary", "download");
    button.onClick = [this] { startInstall(); };
    addAndMakeVisible (button);
}

void SetupPanel::Item::startInstall()
{
    // A finished run still counts as running until refresh has taken its error and cleared the
    // record, so a click in between does nothing.
    if (running != nullptr || ! install)
        return;

    // Shared with whoever does the work: the record stays valid for a worker even when this row is
    // deleted before the install ends.
    running = std::make_shared<setup::Progress>();
    install (running);
}

void SetupPanel::Item::resized()
{
    // The 18 matches the inset of the card's contents in paint, so the button and the "Ready"
    // badge end at the same right edge.
    button.setBounds (getWidth() - 18 - 130, (getHeight() - 40) / 2, 130, 40);
}

void SetupPanel::Item::paint (juce::Graphics& g)
{
    // Six pixels off the top and bottom leave a gap of 12 between neighbouring cards, as the rows
    // themselves touch.
    const auto card = getLocalBounds().toFloat().withTrimmedTop (6.0f).withTrimmedBottom (6.0f);
    stage::paintCard (g, card, 16.0f);
    const auto inner = card.reduced (18.0f, 14.0f).toNearestInt();

    const auto tile = juce::Rectangle<int> (inner.getX(), inner.getCentreY() - 26, 52, 52).toFloat();

    if (ready)
        g.setGradientFill (stage::accentGradient (tile));
    else
        g.setColour (juce::Colours::white.withAlpha (0.1f));

    g.fillRoundedRectangle (tile, 14.0f);
    stage::drawIcon (g, icon, tile.reduced (15.0f), juce::Colours::white);

    // The text starts after the 52-pixel tile and a gap of 16. On the right it keeps clear of the
    // 130-pixel button by 20, or of the 96-pixel badge by 14.
    auto column = inner.withTrimmedLeft (52 + 16).withTrimmedRight (button.isVisible() ? 150 : 110);

    g.setColour (palette::text);
    g.setFont (uiFont (16.0f, 2));
    g.drawText (title, column.removeFromTop (24), juce::Justification::centredLeft, true);

    g.setColour (palette::dim);
    g.setFont (uiFont (13.0f, 0));
    g.drawFittedText (description, column.removeFromTop (36), juce::Justification::topLeft, 2);

    if (running != nullptr)
    {
        const auto bar = column.removeFromTop (6).toFloat();
        g.setColour (juce::Colours::white.withAlpha (0.1f));
        g.fillRoundedRectangle (bar, 3.0f);
        g.setGradientFill (stage::accentGradient (bar));
        g.fillRoundedRectangle (bar.withWidth (bar.getWidth() * barFraction (*running)), 3.0f);
        column.removeFromTop (4);
    }

    if (ready)
    {
        // Takes the place of the button, which refresh hides once the row is ready.
        const auto badge = juce::Rectangle<float> (96.0f, 28.0f)
                               .withPosition ((float) inner.getRight() - 96.0f, card.getCentreY() - 14.0f);
        g.setColour (palette::ok.withAlpha (0.16f));
        g.fillRoundedRectangle (badge, 14.0f);
        stage::drawIcon (g, "check", { badge.getX() + 9.0f, badge.getY() + 7.0f, 16.0f, 14.0f }, palette::ok);
        g.setColour (palette::ok);
        g.setFont (uiFont (13.0f, 2));
        g.drawText ("Ready", juce::Rectangle<float> (badge.getX() + 34.0f, badge.getY(), 50.0f, badge.getHeight()),
                    juce::Justification::centredLeft, false);
    }
    else if (message.isNotEmpty())
    {
        g.setColour (running != nullptr ? palette::text : palette::amber);
        g.setFont (uiFont (12.5f, 0));
        g.drawText (message, column, juce::Justification::topLeft, true);
    }
}

//==============================================================================
std::vector<std::unique_ptr<SetupPanel::Item>> SetupPanel::programItems (const setup::StartWorker& start, InputCheck hasInput)
{
    std::vector<std::unique_ptr<Item>> list;
    const juce::String here (thisComputer);

    // Allowed is not ready while there is nothing to hear.
    auto mic = std::make_unique<Item> ("Microphone access", "So Quillmere can hear your microphone or audio interface.", "Allow", "mic");
    // Permission is tested first, so hasInput is asked only once access is allowed. An empty
    // hasInput counts as having no input.
    mic->isReady = [hasInput] { return microphoneAllowed() && hasInput != nullptr && hasInput(); };
    // Looks only at the input, not at the permission: with no input the note appears, and the
    // button goes, even while access is still denied.
    mic->note = [hasInput]
    {
        return hasInput != nullptr && hasInput() ? juce::String()
                                                 : juce::String ("No microphone or audio interface is in use. Choose one in Audio Settings.");
    };
    // Runs on the calling thread and sets done before it returns, so the next refresh already
    // collects the result.
    mic->install = [] (std::shared_ptr<setup::Progress> p) { setup::requestMicrophone (*p); };
    list.push_back (std::move (mic));

    auto vocal = std::make_unique<Item> ("Vocal remover (for karaoke)",
                                         "Takes the singing out of a song, on " + here + ". About 170 MB.", "Install", "wave");
    vocal->isReady = [] { return VocalSeparator::isModelInstalled(); };
    vocal->note = [] { return juce::String(); };
    // Captures start by value, because the constructor's reference may be gone by the time of the
    // click.
    vocal->install = [start] (std::shared_ptr<setup::Progress> p) { setup::runInstall (p, setup::installVocalModel, "Vocal model install", start); };
    list.push_back (std::move (vocal));

    auto links = std::make_unique<Item> ("YouTube links (yt-dlp)",
                                         "Lets you sing songs from a link (YouTube) in Karaoke mode. For personal use only.", "Install", "link");
    links->isReady = [] { return ytdlp::find().has_value(); };
    links->install = [start] (std::shared_ptr<setup::Progress> p) { setup::runInstall (p, setup::installDownloader, "Downloader install", start); };
    list.push_back (std::move (links));

    auto whisper = std::make_unique<Item> ("Lyrics by listening (Whisper)",
                                           "Writes down the words for songs whose lyrics aren't online, such as Bengali songs. About 1.6 GB.",
                                           "Install", "lyrics");
    whisper->isReady = [] { return lyrics::listeningModelFile().existsAsFile(); };
    // A non-empty note hides the install button, so a build without this feature doesn't offer the
    // large download.
    whisper->note = [] { return lyrics::listeningAvailable() ? juce::String() : juce::String ("This build doesn't include lyrics by listening."); };
    whisper->install = [start] (std::shared_ptr<setup::Progress> p) { setup::runInstall (p, setup::installLyricsModel, "Lyrics model install", start); };
    list.push_back (std::move (whisper));

    return list;
}

SetupPanel::SetupPanel (const setup::StartWorker& start, InputCheck hasInput) : SetupPanel (programItems (start, std::move (hasInput))) {}

SetupPanel::SetupPanel (std::vector<std::unique_ptr<Item>> itemsToShow)
    : items (std::move (itemsToShow))
{
    setLookAndFeel (&look);

    for (auto& item : items)
        addAndMakeVisible (*item);

    stage::setStyle (done, "primary", "check");
    // onDone is looked up at the click, so the owner can set it after construction, as SetupWindow
    // does.
    done.onClick = [this] { if (onDone) onDone(); };
    addAndMakeVisible (done);

    // Rows and button must exist by now, as this call lays them out. Margins, header, button strip
    // and gap take 52 + 110 + 44 + 12 = 218 of the 236, which leaves 18 spare; four rows give a
    // height of 652.
    setSize (680, itemHeight * (int) items.size() + 236);
    // Fills in the rows at once instead of leaving them blank until the first tick, 200 ms later.
    refresh();
    startTimerHz (5);
}

SetupPanel::~SetupPanel()
{
    // The look is a member and is destroyed before the Component base that refers to it, so it has
    // to be detached first.
    setLookAndFeel (nullptr);
}

int SetupPanel::getNumReady() const
{
    return (int) std::count_if (items.begin(), items.end(), [] (const auto& item) { return item->ready; });
}

void SetupPanel::refresh()
{
    for (auto& itemPointer : items)
    {
        auto& item = *itemPointer;

        if (item.running != nullptr && item.running->done)
        {
            // Taken before the record is released. An error stays in later passes, since no branch
            // below touches message while the row is idle, not ready and without a note; an empty
            // one wipes the last status text.
            item.message = item.running->getError();
            item.running.reset();
        }

        // Asked afresh on each pass rather than inferred from an install's success, so changes
        // made elsewhere show too. These callbacks run on the message thread five times a second
        // and must be quick.
        item.ready = item.isReady && item.isReady();
        const auto noteText = item.note ? item.note() : juce::String();

        item.button.setVisible (! item.ready && noteText.isEmpty());
        item.button.setEnabled (item.running == nullptr);
        item.button.setButtonText (item.running != nullptr ? "Installing..." : item.buttonText);

        if (item.running != nullptr)
        {
            // One read serves both the test and the percentage: 0.456 adds "46%", and a negative
            // value adds nothing.
            const float fraction = item.running->fraction;
            item.message = item.running->getStatus();

            if (fraction >= 0.0f)
                item.message << "  " << juce::roundToInt (fraction * 100.0f) << "%";
        }
        else if (item.ready)
        {
            item.message = {};
        }
        else if (noteText.isNotEmpty())
        {
            item.message = noteText;
        }

        item.resized();
        item.repaint();
    }

    // The header's count and bar belong to the panel, not to a row.
    repaint();
}

void SetupPanel::resized()
{
    auto area = getLocalBounds().reduced (32, 26);
    // Leaves room for the 96-pixel header that paint draws from the same inset, plus a gap of 14.
    area.removeFromTop (110);
    auto buttons = area.removeFromBottom (44);
    done.setBounds (buttons.removeFromRight (130));
    area.removeFromBottom (12);

    for (auto& item : items)
        item->setBounds (area.removeFromTop (itemHeight));
}

void SetupPanel::paint (juce::Graphics& g)
{
    stage::paintBackdrop (g, getLocalBounds());

    const auto area = getLocalBounds().reduced (32, 26);
    auto header = area.withHeight (96);
    const auto logo = juce::Rectangle<int> (header.getX(), header.getY() + 22, 52, 52);

    juce::Path square;
    square.addRoundedRectangle (logo.toFloat(), 13.0f);
    // Drawn before the clip below, which would cut off the shadow outside the square.
    juce::DropShadow (palette::accent.withAlpha (0.6f), 20, {}).drawForPath (g, square);

    {
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (square);
        g.drawImage (logoImage(), logo.toFloat());
    }

    auto column = header.withLeft (logo.getRight() + 18);
    const auto numReady = getNumReady();
    const auto count = (int) items.size();

    g.setColour (palette::text);
    g.setFont (uiFont (24.0f, 3));
    g.drawText (numReady == count ? "Quillmere is ready" : "Get Quillmere ready",
                column.removeFromTop (34), juce::Justification::bottomLeft, true);

    g.setColour (palette::dim);
    g.setFont (uiFont (13.5f, 0));
    g.drawText (juce::String (numReady) + " of " + juce::String (count) + " ready on " + thisComputer
                    + ". Install what's missing; it's all in the menu later.",
                column.removeFromTop (24), juce::Justification::centredLeft, true);

    // With three of four rows ready, a 360-pixel track is filled to 270.
    const auto bar = juce::Rectangle<int> (column.getX(), column.getY() + 8, juce::jmin (360, column.getWidth()), 8).toFloat();
    g.setColour (juce::Colours::white.withAlpha (0.1f));
    g.fillRoundedRectangle (bar, 4.0f);

    if (numReady > 0)
    {
        g.setGradientFill (stage::accentGradient (bar));
        g.fillRoundedRectangle (bar.withWidth (bar.getWidth() * (float) numReady / (float) juce::jmax (1, count)), 4.0f);
    }
}

} // namespace qm
