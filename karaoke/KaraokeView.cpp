/*
 * Builds and wires the controls of the karaoke window's content, then keeps them in step with the
 * open song. The constructor ties each control to a method of the view and starts the poll last;
 * from then on each tick delivers finished jobs and, on the song page, brings lyrics, slider,
 * labels, take bar and level dot up to date from the Session, repainting as little as it can.
 * Keys, menu picks, dropped files and sheet answers come in between ticks on the same thread.
 * Closing a song goes through goHome, which stops and saves before it lets the Session go and
 * advances songToken so that late answers for that song are dropped.
 */
#include "karaoke/KaraokeView.h"

#include "audio/InputPeaks.h"
#include "karaoke/EffectsSheet.h"
#include "karaoke/KaraokeLibraryList.h"
#include "karaoke/KaraokeLyricsView.h"
#include "look/Fonts.h"
#include "look/Palette.h"
#include "look/Sheet.h"
#include "look/Stage.h"
#include "prep/LyricsListening.h"
#include "prep/Romanise.h"
#include "song/Session.h"
#include "song/UndoGesture.h"
#include "studio/FailedSaveQuestion.h"

namespace qm
{
namespace
{
// The key under which the choice is stored; renaming it would forget what users have chosen.
const char* const englishLettersSetting = "lyricsInEnglishLetters";
// In the milliseconds of clock(), which poll compares them with.
constexpr double noticeMilliseconds = 7000.0, clipHoldMilliseconds = 3000.0;

/** The name of the song's script for the letters button: Bengali when any line uses one of its
    common letters, else Devanagari. */
juce::String scriptName (const std::vector<LyricLine>& lines)
{
    // Made once and kept. The letters are UTF-8 in the source, which juce::String must be told, as
    // its plain constructor expects ASCII.
    static const juce::String bengaliLetters = juce::String::fromUTF8 ("অআইউএওকখগচজটডতদনপবমরলসহ");

    // The first line with one of the letters decides, so a song that mixes scripts counts as
    // Bengali.
    for (const auto& line : lines)
        if (line.text.containsAnyOf (bengaliLetters))
            return juce::String::fromUTF8 ("বাংলা");

    // Also the answer for no lines at all and for lines in any other script.
    return juce::String::fromUTF8 ("हिन्दी");
}

void makeLabel (juce::Label& label, const juce::String& text, juce::Font font, juce::Colour colour, juce::Justification justification)
{
    // Set silently, so that filling a label never looks like an edit by the user.
    label.setText (text, juce::dontSendNotification);
    label.setFont (font);
    label.setColour (juce::Label::textColourId, colour);
    label.setJustificationType (justification);
}
} // namespace

juce::String karaokeTimeText (double seconds)
{
    // Fractions are cut, not rounded, and times below zero count as zero: 65.9 gives 65 and so
    // "1:05", -3 gives "0:00". There are no hours, so 3600 gives "60:00".
    const auto s = juce::jmax<juce::int64> (0, (juce::int64) seconds);
    return juce::String (s / 60) + ":" + juce::String (s % 60).paddedLeft ('0', 2);
}

// The worker starter is read from the member, not from the parameter, which has been moved from by
// then. That relies on context being declared before jobs in the class.
KaraokeView::KaraokeView (KaraokeContext c)
    : context (std::move (c)),
      jobs (context.startWorker)
{
    setLookAndFeel (&look);
    setOpaque (true);   // the backdrop covers it: the window need not paint beneath each frame
    setWantsKeyboardFocus (true);
    // Read before the poll starts, since the first key that poll makes for the lyrics depends on
    // it.
    englishLetters = context.settings.getBoolValue (englishLettersSetting, false);
    listeningInBuild = [] { return lyrics::listeningAvailable(); };

    // Adds a child without showing it, for controls that belong to one page only or to a passing
    // state.
    const auto addHidden = [this] (juce::Component& child) { addChildComponent (child); };

    newSongButton.setButtonText ("New song");
    stage::setStyle (newSongButton, "glass", "plus");
    newSongButton.onClick = [this] { showNewSongMenu(); };
    addAndMakeVisible (newSongButton);

    studioButton.setButtonText ("Studio");
    stage::setStyle (studioButton, "glass", "external");
    studioButton.setTooltip ("Opens Studio in its own window");
    studioButton.onClick = [this] { if (onOpenStudio) onOpenStudio(); };
    addAndMakeVisible (studioButton);

    // The home page's actions come with the home page itself.
    chooseButton.setButtonText ("Choose a song");
    stage::setStyle (chooseButton, "primary", "note");
    chooseButton.onClick = [this] { chooseSong(); };
    addHidden (chooseButton);
    linkButton.setButtonText ("From a link");
    stage::setStyle (linkButton, "glass", "link");
    linkButton.onClick = [this] { pasteLink(); };
    addHidden (linkButton);

    stage::setStyle (noticeButton, "primary", {});
    noticeButton.setAlwaysOnTop (true);
    // The action is taken out and the notice cleared before the action runs, as it may well show a
    // notice of its own: clearing afterwards would wipe that one. The local copy also keeps the
    // function alive while it runs.
    noticeButton.onClick = [this]
    {
        auto action = std::exchange (noticeAction, nullptr);
        notice = {};
        actionNotice = {};
        updateNoticeButton();
        repaint();

        if (action)
            action();
    };
    addHidden (noticeButton);

    cancelButton.setButtonText ("Cancel");
    stage::setStyle (cancelButton, "glass", {});
    // Only raises a flag for the job to see. workJob stays set, so poll goes on showing the work
    // until the job's end is delivered.
    cancelButton.onClick = [this] { if (workJob != nullptr) workJob->cancel.store (true); };
    addHidden (cancelButton);

    search.setFont (uiFont (14.0f, 0));
    search.setTextToShowWhenEmpty ("Search your songs", palette::dim);
    search.setIndents (14, 9);
    search.setColour (juce::TextEditor::backgroundColourId, juce::Colours::white.withAlpha (0.06f));
    search.setColour (juce::TextEditor::outlineColourId, juce::Colours::white.withAlpha (0.12f));
    search.setColour (juce::TextEditor::focusedOutlineColourId, palette::accent);
    search.setColour (juce::TextEditor::textColourId, palette::text);
    // Filters the songs of the last scan rather than reading the disk, then lays the page out
    // again for the rows that are left.
    search.onTextChange = [this]
    {
        filterLibrary();
        resized();
        repaint();
    };
    addHidden (search);

    libraryList = std::make_unique<LibraryList>();
    libraryList->onOpen = [this] (const juce::File& songFolder) { openSong (songFolder); };
    // False leaves ownership with libraryList. It is declared before the viewport, so the viewport
    // is destroyed first and never holds a dangling list.
    libraryViewport.setViewedComponent (libraryList.get(), false);
    libraryViewport.setScrollBarsShown (true, false);
    libraryViewport.setScrollBarThickness (6);
    addHidden (libraryViewport);

    playButton.setTooltip ("Play or pause (Space)");
    playButton.onClick = [this] { playPause(); };
    addHidden (playButton);
    recordButton.setTooltip ("Record your voice (R)");
    recordButton.onClick = [this] { toggleRecord(); };
    addHidden (recordButton);

    const auto textButton = [&] (juce::TextButton& b, const char* text, const char* style, const char* icon, const char* tip)
    {
        b.setButtonText (text);
        stage::setStyle (b, style, icon);
        b.setTooltip (tip);
        addHidden (b);
    };
    textButton (exportButton, "Export", "primary", "export", "");
    textButton (matchButton, "Sound like the record", "glass", "sparkle",
                "Sets your voice's level, EQ, compression, reverb and echo to match the original singer");
    textButton (findLyricsButton, "Find lyrics", "glass", "lyrics", "");
    textButton (pasteLyricsButton, "Paste lyrics", "glass", "lyrics", "");
    textButton (earlierButton, "Earlier", "glass", "earlier", "Move the lyrics a quarter second earlier");
    textButton (laterButton, "Later", "glass", "later", "Move the lyrics a quarter second later");
    textButton (lettersButton, "English letters", "glass", "lyrics", "Show the lyrics in English letters, or in the song's own script");
    lettersButton.setAlwaysOnTop (true);
    exportButton.onClick = [this] { exportSong(); };
    matchButton.onClick = [this] { matchLastTake(); };
    findLyricsButton.onClick = [this] { searchLyricsDialog(); };
    pasteLyricsButton.onClick = [this] { pasteLyrics(); };
    earlierButton.onClick = [this] { moveLyrics (-0.25); };
    laterButton.onClick = [this] { moveLyrics (0.25); };
    lettersButton.onClick = [this] { switchEnglishLetters(); };

    inputBox.getProperties().set ("icon", "mic");
    inputBox.setTooltip ("Your microphone or audio interface");
    inputBox.onChange = [this] { useDevice (true, inputBox.getText()); };
    addHidden (inputBox);
    channelBox.setTextWhenNothingSelected ("Choose input");
    channelBox.setTooltip ("Which input of the device your microphone is plugged into");
    // A choice counts only with a song open, a voice track present and no take running. The input
    // is set before the track is armed, so that arming finds the chosen one.
    channelBox.onChange = [this]
    {
        if (session != nullptr && voiceTrack >= 0 && ! session->isRecording())
        {
            session->setInput (voiceTrack, channelBox.getText());
            session->setArmed (voiceTrack, true);
        }
    };
    addHidden (channelBox);
    outputBox.getProperties().set ("icon", "headphones");
    outputBox.setTooltip ("Where you hear the song: headphones, speakers or your interface");
    outputBox.onChange = [this] { useDevice (false, outputBox.getText()); };
    addHidden (outputBox);

    for (auto* slider : { &positionSlider, &originalSlider, &musicSlider })
    {
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        addHidden (*slider);
    }

    // An interval of 0 leaves the slider without steps. The maximum also serves as the song's
    // length: poll reads it for the length label and the take's bar.
    positionSlider.setRange (0.0, 1.0, 0.0);
    // The song jumps once, on release. Poll leaves the thumb alone while the mouse button is down,
    // so playback doesn't pull it away during the drag.
    positionSlider.onDragEnd = [this]
    {
        if (session != nullptr && ! session->isRecording())
            session->setPosition (positionSlider.getValue());
    };

    originalSlider.setRange (0.0, 100.0, 1.0);
    // Set silently: there is no song yet whose level could change.
    originalSlider.setValue (0.0, juce::dontSendNotification);
    originalSlider.setTooltip ("Hear the original singer quietly, to sing along with");
    originalSlider.onValueChange = [this] { originalLevelChanged(); };

    musicSlider.setRange (-30.0, 6.0, 0.5);
    // A single click with Alt held resets the level too; naming that key alone replaces JUCE's
    // default set of modifiers.
    musicSlider.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
    musicSlider.setTooltip ("How loud the music is (double-click for 0 dB)");
    musicSlider.onValueChange = [this] { musicLevelChanged(); };

    // A press on a level slider is one undo step; releasing the music saves it.
    for (auto* slider : { &originalSlider, &musicSlider })
    {
        // The slider's pointer is captured by value, as the loop variable is gone by the time the
        // user presses. The gesture refers to the session, so it must end before the session does;
        // goHome sees to that.
        slider->onDragStart = [this, slider]
        {
            if (session != nullptr)
            {
                levelGesture = std::make_unique<UndoGesture> (*session);
                levelGesture->begin (slider == &musicSlider ? "Music level" : "Original voice level");
            }
        };
        slider->onDragEnd = [this, slider]
        {
            // The step is closed first, so that the save comes after the whole gesture. During a
            // take nothing is saved here.
            levelGesture.reset();

            if (slider == &musicSlider && session != nullptr && ! session->isRecording())
                session->save();
        };
    }

    makeLabel (timeLabel, {}, monoFont (13.0f, 2), palette::dim, juce::Justification::centredRight);
    makeLabel (lengthLabel, {}, monoFont (13.0f, 2), palette::dim, juce::Justification::centredLeft);
    makeLabel (originalLabel, "Original voice", uiFont (13.5f, 1), palette::text, juce::Justification::centredLeft);
    makeLabel (musicLabel, "Music", uiFont (13.5f, 1), palette::text, juce::Justification::centredLeft);

    for (auto* label : { &timeLabel, &lengthLabel, &originalLabel, &musicLabel })
        addHidden (*label);

    lyricsView = std::make_unique<LyricsView>();
    addHidden (*lyricsView);
    addHidden (takesPanel);
    takesPanel.onEffects = [this] (int track) { openEffects (track); };
    takesPanel.onRename = [this] (int track) { renameTakeAsk (track); };
    takesPanel.onDelete = [this] (int track) { deleteTakeAsk (track); };
    takesPanel.onMatch = [this] (int track) { matchToRecord (track); };
    takesPanel.onAudible = [this] (int track, bool on) { setTakeAudible (track, on); };
    takesPanel.onVolume = [this] (int track, float gainDb) { setTakeVolume (track, gainDb); };
    // The take's volume bar shares levelGesture with the two sliders, and its release ends the
    // step and saves as the music slider's does.
    takesPanel.onVolumeDone = [this]
    {
        levelGesture.reset();

        if (session != nullptr && ! session->isRecording())
            session->save();
    };

    // The receiver can be called after the view has gone, so it holds a safe pointer. The returned
    // handle is kept, since dropping it hands the notices back.
    if (context.installNoticeReceiver)
        noticeReceiver = context.installNoticeReceiver ([safe = juce::Component::SafePointer<KaraokeView> (this)] (const juce::String& text)
        {
            if (safe != nullptr)
                safe->showNotice (text);
        });

    refreshHome();
    // Last, because poll uses lyricsView and the other controls and must not find them half made.
    polling.emplace (*this, 30, [this] { poll(); });
}

// The order matters: the poll stops first so that no tick meets a view being taken apart, then the
// jobs are cancelled and notices handed back, and only then is the song closed. The look is
// detached at the end, as JUCE requires before a LookAndFeel is destroyed.
KaraokeView::~KaraokeView()
{
    polling.reset();
    jobs.cancelAll();
    noticeReceiver.reset();

    if (! goHome() && session != nullptr)
    {
        // The song could not be saved; it still goes with the view.
        if (context.forgetSong)
            context.forgetSong (*session);

        session.reset();
    }

    sheet.reset();
    setLookAndFeel (nullptr);
}

void KaraokeView::showNotice (const juce::String& text)
{
    // Only the pill changes: a notice comes with every take's start and end, when painting the whole
    // page again would hold up the next press.
    const auto before = noticeBounds();
    // The old bounds were taken above because they follow the notice's text; repainting the union
    // of both wipes a longer old pill as well as drawing the new one.
    notice = text;
    noticeTime = clock();
    updateNoticeButton();
    repaint (before.getUnion (noticeBounds()));
}

void KaraokeView::showNotice (const juce::String& text, const juce::String& buttonText, std::function<void()> action)
{
    // Text, action and caption are in place before the plain showNotice runs, since that one
    // updates the button from them.
    actionNotice = text;
    noticeAction = std::move (action);
    noticeButton.setButtonText (buttonText);
    showNotice (text);
}

bool KaraokeView::keyPressed (const juce::KeyPress& key)
{
    // Both keys toggle: a held key's repeats would undo its press. There is no Stop here, so
    // Space, the key that stops, ends a take as R does.
    if (key.getKeyCode() == juce::KeyPress::spaceKey)
    {
        if (keyRepeats.isFirstPress (key))
        {
            if (session != nullptr && session->isRecording())
                toggleRecord();
            else
                playPause();
        }

        // A repeat is swallowed as well, so that a held key isn't passed on as if nobody wanted
        // it.
        return true;
    }

    if (key.getTextCharacter() == 'R' || key.getTextCharacter() == 'r')
    {
        if (keyRepeats.isFirstPress (key))
            toggleRecord();

        return true;
    }

    return false;
}

bool KaraokeView::keyStateChanged (bool)
{
    // Lets the filter notice keys that have been let go, so that the next press counts as a first
    // one. False leaves the event to others.
    keyRepeats.keysChanged();
    return false;
}

// A key let go while another window has the keyboard is never seen here.
void KaraokeView::focusLost (FocusChangeType)
{
    // True asks about the children too: focus moving from the view to its search field keeps the
    // held keys, focus leaving for another window forgets them.
    if (! hasKeyboardFocus (true))
        keyRepeats.forget();
}

void KaraokeView::focusOfChildComponentChanged (FocusChangeType)
{
    if (! hasKeyboardFocus (true))
        keyRepeats.forget();
}

// Also true when no song was open. It changes state only, so a caller who stays in the window
// refreshes the home page itself. After a failed save the session, its tracks, the lyrics and the
// page are as before, but playback has stopped and the effects sheet is closed.
bool KaraokeView::goHome()
{
    effectsSheet.reset();
    levelGesture.reset();   // a level slider held while the song closes ends its step on this song

    if (session != nullptr)
    {
        session->stop();

        // A take being recorded is written and placed before the song is saved with it.
        session->reportNow();

        if (! session->save())
        {
            showNotice (failedSave::sentence (session->lastFileError()));
            return false;
        }

        // Told while the session still exists, as it is passed by reference.
        if (context.forgetSong)
            context.forgetSong (*session);

        session.reset();
        // Completions and sheet answers that captured the old number now find it changed and do
        // nothing.
        ++songToken;
    }

    voiceTrack = originalTrack = backingTrack = -1;
    lyrics.clear();
    page = 0;
    return true;
}

void KaraokeView::poll()
{
    // First, so that the checks below already see what a completion changed in workJob, the page
    // or the session.
    jobs.deliver();
    updateNoticeButton();

    // While a song is being fetched or prepared only the progress moves; the rest of the tick is
    // skipped.
    if (workJob != nullptr)
    {
        workProgress = workJob->progress.load();
        repaint();
        return;
    }

    // The count advances on the home page only and passes 150 after about five seconds at 30 ticks
    // a second.
    if (page == 0 && ++homeTicks > 150)
    {
        homeTicks = 0;
        rescanLibrary();
    }

    if (page != 2 || session == nullptr)
        return;

    // Read once, so that lyrics, slider, time label and take bar all show the same moment of this
    // tick.
    const double position = session->position();

    if (lyricsJob != nullptr && lyrics.empty() && lyricsJob->progress.load() > 0.0f)
        lyricsView->emptyText = "Listening for the lyrics... " + juce::String (juce::roundToInt (lyricsJob->progress.load() * 100.0f)) + "%";

    // Stands for the lyrics shown: how many, in which letters, and the first and last line's text,
    // so 40 lines in English letters start it with "40e". Times are left out on purpose: moving
    // the lyrics earlier or later then needs no new romanising.
    const auto key = juce::String ((int) lyrics.size()) + (englishLetters ? "e" : "o")
                   + (lyrics.empty() ? juce::String() : lyrics.front().text + lyrics.back().text);

    // Worked out before the key and the pointer are updated below, which would make both tests
    // false. The second test makes the very first tick count as a change.
    const bool linesChanged = key != shownLyricsKey || lyricsView->lines != &shownLyrics;

    if (key != shownLyricsKey)
    {
        shownLyricsKey = key;
        // Only this copy is romanised. The lyrics keep their own script, so switching back loses
        // nothing.
        shownLyrics = lyrics;

        if (englishLetters)
            for (auto& line : shownLyrics)
                line.text = romanise::toLatin (line.text);

        // The button names what a press leads to: the song's script while English letters are
        // shown, and the other way round.
        lettersButton.setButtonText (englishLetters ? scriptName (lyrics) : juce::String ("English letters"));
        resized();
    }

    // Copied at every tick because the key ignores times, so a shift of the lyrics shows at once.
    for (size_t i = 0; i < juce::jmin (lyrics.size(), shownLyrics.size()); ++i)
        shownLyrics[i].time = lyrics[i].time;

    lyricsView->lines = &shownLyrics;
    lyricsView->moveTo (position, linesChanged);

    // The thumb moves a fraction of a pixel a frame: the slider repaints once it has a pixel to go.
    if (! positionSlider.isMouseButtonDown()
        && std::abs (positionSlider.getPositionOfValue (position) - positionSlider.getPositionOfValue (positionSlider.getValue())) >= 1.0f)
        positionSlider.setValue (position, juce::dontSendNotification);

    refreshTakes();

    // Set at every tick, but a Label repaints only when its text differs, here once a second.
    timeLabel.setText (karaokeTimeText (position), juce::dontSendNotification);
    lengthLabel.setText (karaokeTimeText (positionSlider.getMaximum()), juce::dontSendNotification);

    const bool recording = session->isRecording();
    showRecordingState();

    // Acts only when a take starts or ends. Devices, input and export stay locked for the length
    // of the take.
    if (recording != wasRecording)
    {
        wasRecording = recording;

        for (auto* c : std::initializer_list<juce::Component*> { &channelBox, &inputBox, &outputBox, &exportButton })
            c->setEnabled (! recording);
    }

    // The take being recorded grows its bar under the song, a pixel at a time.
    const double length = juce::jmax (positionSlider.getMaximum(), 1.0);
    const float trackWidth = (float) positionSlider.getWidth() - 20.0f;

    // The bar's end in pixels, or -1 with no take running, so that the tick after a take ends
    // repaints once more. With a track 300 px wide, 30 s into a 120 s song gives 75. The length is
    // at least 1 and the share at most 1, so nothing divides by zero or runs past the track.
    if (const int barEnd = recording ? juce::roundToInt (trackWidth * (float) juce::jmin (position / length, 1.0)) : -1; barEnd != shownBarEnd)
    {
        shownBarEnd = barEnd;
        repaint (takeBarsArea());
    }

    inputPeak = session->inputLevel (voiceTrack);
    const double now = clock();

    // Each reading of class 3 pushes the end of the hold on: one at 1000 ms keeps the dot at 3
    // until 4000 ms, however quiet the input is meanwhile. Without it a short peak would show for
    // a single tick.
    if (levelClass (inputPeak) == 3)
        clipUntil = now + clipHoldMilliseconds;

    if (const int level = clipUntil > now ? 3 : levelClass (inputPeak); level != shownLevel)
    {
        shownLevel = level;
        repaint (levelArea);
    }

    if (notice.isNotEmpty() && now - noticeTime > noticeMilliseconds)
    {
        // Asked for before the text is cleared, while the bounds are still those of the pill to be
        // wiped.
        repaint (noticeBounds());
        notice = {};
    }
}

void KaraokeView::switchEnglishLetters()
{
    englishLetters = ! englishLetters;
    context.settings.setValue (englishLettersSetting, englishLetters);
    // A real key starts with the line count and is never empty, so the next tick is bound to
    // rebuild the shown lines in the other letters.
    shownLyricsKey = {};
    resized();
}

void KaraokeView::showNewSongMenu()
{
    juce::PopupMenu menu;
    // The menu answers later, when the view may be gone, hence the safe pointers. This item does
    // nothing during a take, and when goHome can't save, the song stays open with the notice that
    // says so; the notice is cleared only after a successful close.
    menu.addItem ("From your library", [safe = juce::Component::SafePointer<KaraokeView> (this)]
    {
        if (safe == nullptr || (safe->session != nullptr && safe->session->isRecording()) || ! safe->goHome())
            return;

        safe->notice = {};
        safe->refreshHome();
    });
    menu.addItem ("Choose a song file...", [safe = juce::Component::SafePointer<KaraokeView> (this)]
    {
        if (safe != nullptr)
            safe->chooseSong();
    });
    menu.addItem ("From a link...", [safe = juce::Component::SafePointer<KaraokeView> (this)]
    {
        if (safe != nullptr)
            safe->pasteLink();
    });
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&newSongButton)
                                                  .withMinimumWidth (newSongButton.getWidth()));
}

void KaraokeView::runJob (std::shared_ptr<Job> job, JobRunner::Work work, JobRunner::Work completion)
{
    jobs.run (std::move (job), std::move (work), std::move (completion));
}

// Takes over the sheet, replacing any that is up, and wraps its answer. The sheet calls onDone
// from its own code, so removing it there would destroy it in mid-call; the removal and the answer
// wait for a later message instead.
void KaraokeView::showSheet (std::unique_ptr<stage::Sheet> newSheet)
{
    auto answer = std::move (newSheet->onDone);
    // Both the view and the sheet may be gone when the message arrives, so each is held by a safe
    // pointer.
    newSheet->onDone = [safe = juce::Component::SafePointer<KaraokeView> (this),
                        answered = juce::Component::SafePointer<stage::Sheet> (newSheet.get()),
                        answer] (bool ok, const juce::String& text)
    {
        juce::MessageManager::callAsync ([safe, answered, answer, ok, text]
        {
            if (safe == nullptr)
                return;

            // A sheet shown since stays up.
            if (answered != nullptr && safe->sheet.get() == answered.getComponent())
                safe->sheet.reset();

            // Runs after the sheet is removed, so the answer can show a sheet of its own. It runs
            // even if another sheet has taken this one's place.
            if (answer)
                answer (ok, text);
        });
    };

    sheet = std::move (newSheet);
    sheet->setAlwaysOnTop (true);
    addAndMakeVisible (*sheet);
}

// One song among the dragged files is enough; filesDropped picks it out by the same list of
// extensions, so the two must be changed together.
bool KaraokeView::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& path : files)
        if (juce::File (path).hasFileExtension ("mp3;m4a;aac;wav;aif;aiff;flac;caf;ogg"))
            return true;

    return false;
}

void KaraokeView::fileDragEnter (const juce::StringArray&, int, int)
{
    dropHover = true;
    repaint();
}

void KaraokeView::fileDragExit (const juce::StringArray&)
{
    dropHover = false;
    repaint();
}

void KaraokeView::filesDropped (const juce::StringArray& files, int, int)
{
    // A drop ends the hover as leaving does, whether or not a song is found among the files.
    dropHover = false;
    repaint();

    // Opens the first song file in the order given and ignores the rest.
    for (const auto& path : files)
        if (juce::File (path).hasFileExtension ("mp3;m4a;aac;wav;aif;aiff;flac;caf;ogg"))
            return openSong (juce::File (path));
}
} // namespace qm
