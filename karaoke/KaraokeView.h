#pragma once

#include "engine/core/EditItemID.h"
#include "karaoke/JobRunner.h"
#include "karaoke/KaraokeContext.h"
#include "karaoke/TakesPanel.h"
#include "look/DisplayClock.h"
#include "look/Picture.h"
#include "look/KeyRepeatFilter.h"
#include "look/RoundButton.h"
#include "look/StageLook.h"
#include "prep/Lrc.h"
#include "prep/LyricsSearch.h"
#include "song/LibrarySong.h"
#include "song/ProjectFolder.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <optional>

namespace qm
{
class EffectsSheet;
class LyricsFinder;
class Session;
class UndoGesture;

namespace stage
{
class Sheet;
}

/** The karaoke library: "Quillmere/Karaoke" in the user's Music folder (not created here). */
juce::File karaokeFolder();

/** A new karaoke song's title: the title (the file's title tag, or its name without extension when
    it has none) cleaned as a search query, the file's name when cleaning leaves nothing, made safe
    for a folder name. */
juce::String karaokeSongTitle (const juce::String& title, const juce::File& songFile);

/** A new karaoke song's name, that of its folder, stems and export: its title cut by whole
    characters to songFolder::longestMadeName bytes. */
juce::String karaokeSongName (const juce::String& title, const juce::File& songFile);

/** Whether lyrics by listening is in the build and its model is installed. */
bool listeningReady();

/** The colour of take number n (from 1); the bars under the song and the takes list share it. */
juce::Colour takeColour (int takeNumber);

/** minutes:seconds of whole seconds, minutes unpadded: 7 s gives "0:07", 750 s "12:30". */
juce::String karaokeTimeText (double seconds);

/** The whole content of the karaoke window: a home page with the song library, a working page while
    a song is fetched or separated, and a song page on which the user sings, with sheets laid over
    any of them. It owns the open song's Session and the background jobs, and follows the song with a
    30 Hz timer.

    A song token counts every song opened or closed: a completion or sheet answer that acts on the song
    captures it and acts only while it is unchanged, and for a take also the track's item id.

    Message thread only; jobs share nothing with it but their KaraokeJob records. */
class KaraokeView : public juce::Component,
                    public juce::FileDragAndDropTarget
{
public:
    using Job = KaraokeJob;
    class LibraryList;
    class LyricsView;

    explicit KaraokeView (KaraokeContext);
    /** Cancels the jobs, hands device notices back and closes the song after stopping and saving it. */
    ~KaraokeView() override;

    /** The Studio button's action; set by the window. */
    std::function<void()> onOpenStudio;

    void showNotice (const juce::String&);
    /** A notice with a button under its sentence that leads on (to Setup, say); the button goes with the notice. */
    void showNotice (const juce::String& text, const juce::String& buttonText, std::function<void()> action);

    /** A prepared song folder opens on the song page; an audio file is prepared first. */
    void openSong (const juce::File&);
    void chooseSong();
    void pasteLink();
    void exportSong();

    /** The file as one channel at 44.1 kHz, cut or padded to length samples unless length is -1; no
        channels when the file cannot be read (a folder or a named pipe gives that at once). Any thread. */
    static juce::AudioBuffer<float> readMonoAudio (const juce::File&, int length);

    /** One channel of songSamples at 44.1 kHz, silent but for length seconds of the source from offset
        seconds into it, placed at start seconds: a take as it sits in the song. */
    static juce::AudioBuffer<float> placeTake (const juce::AudioBuffer<float>& source, double start, double offset,
                                               double length, int songSamples);

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void focusLost (FocusChangeType) override;
    void focusOfChildComponentChanged (FocusChangeType) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    friend struct KaraokeViewForTesting;
    friend class KaraokeWindow;

    //==============================================================================
    KaraokeContext context;
    StageLook look;
    std::unique_ptr<Session> session;
    ProjectFolder folder;
    juce::String songName;      // its folder's, stems' and export's name
    juce::String songTitle;     // what the song page shows
    juce::String lyricsQuery;
    juce::String lyricsCaption;
    juce::File backingFile, vocalsFile;
    int voiceTrack = -1;
    int originalTrack = -1;
    int backingTrack = -1;
    std::vector<LyricLine> lyrics;
    std::vector<LyricLine> shownLyrics;
    juce::String shownLyricsKey;
    bool englishLetters = false;
    int page = 0;
    JobRunner jobs;
    std::shared_ptr<Job> workJob;
    std::shared_ptr<Job> lyricsJob;
    double workProgress = 0.0;
    juce::String workTitle;
    juce::String notice;
    double noticeTime = 0.0;
    /** The notice whose button runs noticeAction; another notice hides the button. */
    juce::String actionNotice;
    std::function<void()> noticeAction;
    juce::TextButton noticeButton;
    juce::TextButton newSongButton, studioButton;
    juce::TextButton chooseButton, linkButton;
    juce::TextButton cancelButton;
    juce::TextEditor search;
    std::unique_ptr<LibraryList> libraryList;
    /** The library's songs as last scanned; a keystroke in the search filters these, since a scan
        of a large library takes far longer than a keystroke may. */
    std::vector<LibrarySong> librarySongs;
    juce::Viewport libraryViewport;
    juce::OwnedArray<juce::TextButton> downloadChips;
    int homeTicks = 0;
    /** The periodic library scan running; reset by a scan on the message thread, whose list is newer. */
    std::shared_ptr<Job> libraryScan;
    RoundButton playButton { RoundButton::Kind::play }, recordButton { RoundButton::Kind::record };
    juce::TextButton exportButton, matchButton, findLyricsButton, pasteLyricsButton, earlierButton, laterButton, lettersButton;
    juce::ComboBox inputBox, channelBox, outputBox;
    juce::Slider positionSlider, originalSlider, musicSlider;
    juce::Label timeLabel, lengthLabel, originalLabel, musicLabel;
    std::unique_ptr<LyricsView> lyricsView;
    TakesPanel takesPanel;
    double takeStart = 0.0;
    std::unique_ptr<juce::FileChooser> chooser;
    std::unique_ptr<stage::Sheet> sheet;
    std::unique_ptr<EffectsSheet> effectsSheet;
    juce::File lastExport;
    juce::Rectangle<int> levelArea;
    float inputPeak = 0.0f;
    double clipUntil = 0.0;
    /** What the level dot and the growing take's bar show, so that a frame repaints them only when
        that changes. */
    int shownLevel = -1, shownBarEnd = -1;
    bool dropHover = false;
    bool wasRecording = false;
    /** Space and R held down: they act on their own press, not on the keyboard's repeats. */
    KeyRepeatFilter keyRepeats;

    /** Advances whenever a song opens or closes. */
    int songToken = 0;
    /** Keeps this view's notice receiver in front while it lives. */
    std::shared_ptr<void> noticeReceiver;
    /** The level sliders' undo step, one per press. */
    std::unique_ptr<UndoGesture> levelGesture;
    /** The backdrop drawn once per size: its gradients cost more than everything else on a frame. */
    Picture backdrop;
    bool backdropHasStrip = false;
    /** Milliseconds, as juce::Time::getMillisecondCounterHiRes counts them; tests set their own. */
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes(); };
    /** The export being written, if any: another waits for it, as both would write the same file. */
    std::weak_ptr<Job> runningExport;
    /** Shows a written file in the desktop's file manager; tests set their own. */
    std::function<void (const juce::File&)> revealFile = [] (const juce::File& f) { f.revealToUser(); };
    /** Whether this build can listen for lyrics; tests set their own, to see a build that cannot. */
    std::function<bool()> listeningInBuild;

    //==============================================================================
    /** The view's 30 Hz poll of its jobs and its song. */
    void poll();
    /** Stops and saves the open song and closes it; false, with the song still open, when the save fails. */
    bool goHome();

    // Background jobs
    void runJob (std::shared_ptr<Job>, JobRunner::Work work, JobRunner::Work completion);

    // Singing and devices
    void playPause();
    void toggleRecord();
    /** The play and record buttons as the song is now: at once after a press, and at every tick. */
    void showRecordingState();
    void newTakeTrack();
    void setHearYourself (bool);
    void useDevice (bool isInput, const juce::String& deviceName);
    void refreshDevices();
    void refreshInputChannels();
    void originalLevelChanged();
    void musicLevelChanged();
    void switchEnglishLetters();
    void matchLastTake();
    void showNewSongMenu();

    // Home page
    /** Scans the library and the downloads folder again. */
    void refreshHome();
    /** The home page's periodic look at the library: scanned on a job thread (5,000 songs take
        most of a second), shown when no newer scan has been shown meanwhile. */
    void rescanLibrary();
    /** The chips for the new downloads that are not in the library. */
    void refreshChips();
    /** Shows the songs of the last scan that match the search. */
    void filterLibrary();

    // Opening songs
    void openSongFolder (const juce::File&);
    /** A fresh song is set up with its stems and keeps the title its folder's name may have cut. */
    void openPrepared (const ProjectFolder&, const juce::File& backing, const juce::File& vocals, bool fresh,
                       const juce::String& freshTitle = {});
    void askForLink();
    void startDownload (const juce::String& link);

    // Takes, effects and export
    /** The index of the track with that id while the song opened under that token is still open; else -1. */
    int trackOf (int token, eng::EditItemID) const;
    /** The name the takes list shows for the take on that track; empty for none. */
    juce::String takeName (int track) const;
    void refreshTakes();
    /** The takes panel's switch: hearing yourself on the voice row, else the take's mute. */
    void setTakeAudible (int track, bool on);
    /** The takes panel's volume bar; a press is one undo step, ended by the panel's release. */
    void setTakeVolume (int track, float gainDb);
    void renameTakeAsk (int track);
    void deleteTakeAsk (int track);
    void openEffects (int track);
    void matchToRecord (int track);

    // Lyrics
    void findLyrics (const juce::String& query);
    void showLyrics (std::vector<LyricLine> lines, const juce::String& message);
    void pasteLyrics();
    /** Times the pasted text's lines to the singing, stores and shows them. */
    void usePastedLyrics (const juce::String& text);
    void moveLyrics (double seconds);
    /** Stores the lines as the song's lyrics file and shows them with the message; a failed write
        keeps the old file and says so. */
    void keepLyrics (std::vector<LyricLine> lines, const juce::String& message);
    /** Writes the lines as the song's "Lyrics.lrc"; false, with the old file kept, when that fails. */
    /** Empty once saved, else the notice that says why not. */
    juce::String saveLyrics (const std::vector<LyricLine>&);
    void searchLyricsDialog();
    /** The finder's search: ranked for the song's length and shown in the finder while it is there. */
    void searchLyrics (const juce::String& query, juce::Component::SafePointer<LyricsFinder>);
    /** Times the picked result to the singing and keeps it as the song's lyrics. */
    void useFoundLyrics (const LyricsResult&);
    /** Clears the lines and has the singer's words written down in that language (empty: detect). */
    void listenForLyrics (const juce::String& languageCode);


    // Sheets
    void showSheet (std::unique_ptr<stage::Sheet>);

    // Layout and painting
    void layOutSongPage();
    void layOutHomePage();
    void paintTopStrip (juce::Graphics&);
    void paintLogo (juce::Graphics&);
    /** Where the takes' bars lie under the position slider: the part of the song page a take in progress repaints. */
    juce::Rectangle<int> takeBarsArea() const;
    /** The song page's card behind the transport, the inputs and the levels. */
    juce::Rectangle<int> bottomCard() const;
    void paintHomePage (juce::Graphics&);
    void paintWorkingPage (juce::Graphics&);
    void paintSongPage (juce::Graphics&);
    void paintNotice (juce::Graphics&);
    juce::Rectangle<int> noticeBounds() const;
    void updateNoticeButton();

    std::optional<DisplayClock::Periodic> polling;

    JUCE_DECLARE_WEAK_REFERENCEABLE (KaraokeView)
    JUCE_DECLARE_NON_COPYABLE (KaraokeView)
};
} // namespace qm
