#pragma once

#include <gtest/gtest.h>

#include "app/AppContext.h"
#include "app/KaraokeContextOf.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/AudioTrack.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "engine/testing/ManualDevicePump.h"
#include "karaoke/EffectsSheet.h"
#include "karaoke/KaraokeLibraryList.h"
#include "karaoke/KaraokeLyricsView.h"
#include "karaoke/KaraokeView.h"
#include "look/Sheet.h"
#include "prep/KnownFolders.h"
#include "prep/LyricsSearch.h"
#include "song/KaraokeTakes.h"
#include "song/Session.h"
#include "song/SongFolder.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/LookProbe.h"
#include "tests/support/PeerMouse.h"
#include "tests/support/ProgramEngine.h"
#include "tests/support/StandInModel.h"
#include "tests/support/TestSupport.h"

namespace qm::stage
{
/** A sheet's insides, for tests only. */
struct SheetForTesting
{
    // A bare reference that keeps nothing alive: once the view closes or replaces this sheet, take
    // a new wrapper.
    Sheet& s;

    const juce::String& title() const           { return s.title; }
    const juce::String& text() const            { return s.text; }
    juce::TextEditor& editor()                  { return s.editor; }
    juce::TextButton& okButton()                { return s.okButton; }
    juce::TextButton& cancelButton()            { return s.cancelButton; }
};
} // namespace qm::stage

namespace qm
{
/** The karaoke view's insides, for tests only. */
struct KaraokeViewForTesting
{
    // A bare reference too. A test that resets the view and calls makeView() again must ask
    // inside() for a new wrapper, as an old one still points at the destroyed view.
    KaraokeView& v;

    int page() const                            { return v.page; }
    // Writes the page directly and lays out again, because the controls follow the page in
    // resized(), not when the field changes.
    void setPage (int p)                        { v.page = p; v.resized(); }
    Session* session() const                    { return v.session.get(); }
    const juce::String& notice() const          { return v.notice; }
    int voiceTrack() const                      { return v.voiceTrack; }
    int originalTrack() const                   { return v.originalTrack; }
    int backingTrack() const                    { return v.backingTrack; }
    int songToken() const                       { return v.songToken; }
    // Writable, so a test can move a line in place, as by setting lyrics()[1].time to 2.5. The
    // shown copies take the change at the next tick().
    std::vector<LyricLine>& lyrics()            { return v.lyrics; }
    const std::vector<LyricLine>& shownLyrics() { return v.shownLyrics; }
    KaraokeView::LyricsView& lyricsView()       { return *v.lyricsView; }
    // Runs one round of what the timer does. After stopTimer() this is how a test moves the view
    // on, at moments it chooses.
    void tick()                                 { v.poll(); }
    bool libraryScanRuns() const                { return v.libraryScan != nullptr; }
    void deliverJobs()                          { v.jobs.deliver(); }
    // Call this before setClock() in tests that count time, so that no timer round falls between a
    // change of the clock and the check that follows it.
    void stopTimer()                            { v.polling.reset(); }
    // The view keeps the function. A lambda that captures a test's local by reference needs that
    // local to live as long as the view goes on asking for the time.
    void setClock (std::function<double()> c)   { v.clock = std::move (c); }
    bool goHome()                               { return v.goHome(); }
    void showLyrics (std::vector<LyricLine> l, const juce::String& m) { v.showLyrics (std::move (l), m); }
    void showSheet (std::unique_ptr<stage::Sheet> s) { v.showSheet (std::move (s)); }
    stage::Sheet* sheet() const                 { return v.sheet.get(); }
    EffectsSheet* effectsSheet() const          { return v.effectsSheet.get(); }
    const juce::File& lastExport() const        { return v.lastExport; }
    void replaceRevealForTesting (std::function<void (const juce::File&)> r) { v.revealFile = std::move (r); }
    // The job queued last, or null when none is pending; back() on an empty list would be
    // undefined. The shared pointer keeps the job alive for the test after the view has dropped
    // it.
    std::shared_ptr<KaraokeJob> newestJob() const { return v.jobs.pending().empty() ? nullptr : v.jobs.pending().back(); }
    bool keyPressed (const juce::KeyPress& k)   { return v.keyPressed (k); }
    void runJob (std::shared_ptr<KaraokeJob> job, JobRunner::Work work, JobRunner::Work done)
    {
        v.runJob (std::move (job), std::move (work), std::move (done));
    }
    // Puts the working page up without starting anything; a test that needs the job to run passes
    // the same job to runJob(). A null job ends the working state but still leaves page 1 showing,
    // so follow it with setPage (0) to get back home.
    void setWorkJob (std::shared_ptr<KaraokeJob> job, const juce::String& title)
    {
        v.workJob = std::move (job);
        v.workTitle = title;
        v.page = 1;
        v.resized();
    }
    double workProgress() const                 { return v.workProgress; }
    void setWorkProgress (double p)             { v.workProgress = p; }
    void useDevice (bool input, const juce::String& name) { v.useDevice (input, name); }
    void setHearYourself (bool on)              { v.setHearYourself (on); }
    void setInputPeak (float p)                 { v.inputPeak = p; }
    juce::Rectangle<int> levelArea() const      { return v.levelArea; }
    double takeStart() const                    { return v.takeStart; }

    juce::TextButton& newSongButton()           { return v.newSongButton; }
    juce::TextButton& studioButton()            { return v.studioButton; }
    juce::TextButton& cancelButton()            { return v.cancelButton; }
    juce::TextButton& noticeButton()            { return v.noticeButton; }
    juce::TextButton& lettersButton()           { return v.lettersButton; }
    juce::TextButton& earlierButton()           { return v.earlierButton; }
    juce::TextButton& laterButton()             { return v.laterButton; }
    juce::TextButton& findLyricsButton()        { return v.findLyricsButton; }
    juce::TextButton& pasteLyricsButton()       { return v.pasteLyricsButton; }
    juce::TextButton& matchButton()             { return v.matchButton; }
    juce::TextButton& exportButton()            { return v.exportButton; }
    RoundButton& playButton()                   { return v.playButton; }
    RoundButton& recordButton()                 { return v.recordButton; }
    juce::Slider& positionSlider()              { return v.positionSlider; }
    juce::Slider& originalSlider()              { return v.originalSlider; }
    juce::Slider& musicSlider()                 { return v.musicSlider; }
    juce::Label& timeLabel()                    { return v.timeLabel; }
    juce::Label& lengthLabel()                  { return v.lengthLabel; }
    juce::ComboBox& inputBox()                  { return v.inputBox; }
    juce::ComboBox& channelBox()                { return v.channelBox; }
    juce::ComboBox& outputBox()                 { return v.outputBox; }
    TakesPanel& takesPanel()                    { return v.takesPanel; }
    juce::TextButton& chooseButton()            { return v.chooseButton; }
    juce::TextButton& linkButton()              { return v.linkButton; }
    juce::TextEditor& search()                  { return v.search; }
    KaraokeView::LibraryList& libraryList()     { return *v.libraryList; }
    juce::Viewport& libraryViewport()           { return v.libraryViewport; }
    juce::OwnedArray<juce::TextButton>& chips() { return v.downloadChips; }
    void refreshHome()                          { v.refreshHome(); }
    const juce::String& workTitle() const       { return v.workTitle; }
    const juce::String& songTitle() const       { return v.songTitle; }
    // True exactly while a work job is set, whichever page is showing.
    bool working() const                        { return v.workJob != nullptr; }
    const juce::String& lyricsQuery() const     { return v.lyricsQuery; }
    bool dropHover() const                      { return v.dropHover; }
    juce::FileChooser* chooser() const          { return v.chooser.get(); }
    const juce::String& lyricsCaption() const   { return v.lyricsCaption; }
    bool lookingForLyrics() const               { return v.lyricsJob != nullptr; }
    size_t pendingJobs() const                  { return v.jobs.pending().size(); }
    // Captures the flag by value, so the answer stays fixed until this is called again.
    void setListeningInBuild (bool inBuild)     { v.listeningInBuild = [inBuild] { return inBuild; }; }
    void listenForLyrics (const juce::String& code) { v.listenForLyrics (code); }
};
} // namespace qm

namespace qm::test
{
/** A real engine on the test device, the application's shared context and settings in a private
    folder, and a karaoke view of 1100 x 720 in a window on the private X server. */
class KaraokeViewTest : public ::testing::Test
{
protected:
    // The order of these members matters. They are built from top to bottom and destroyed from
    // bottom to top, so the folder exists before the engine and settings put files in it and goes
    // after them, and the context is built only once both of the objects it is given exist.
    TempFolder temp;
    std::unique_ptr<eng::Engine> engine = makeProgramEngine (temp.getChildFile ("engine"));
    std::unique_ptr<eng::SafePropertiesFile> settings = makeSettings();
    std::unique_ptr<AppContext> app = std::make_unique<AppContext> (*engine, *settings);
    std::unique_ptr<KaraokeView> view;
    PeerMouse mouse;

    void SetUp() override
    {
        // These two folders are shared by the tests, so whatever an interrupted run left behind is
        // cleared before the view can list it.
        karaokeFolder().deleteRecursively();
        knownFolders::downloads().deleteRecursively();
        ASSERT_TRUE (karaokeFolder().createDirectory());
        // Songs without lyrics look them up as they open: never beyond this machine.
        lyrics::setServiceAddressForTesting ("http://127.0.0.1:" + juce::String (LocalHttpServer::closedPort()));
        // Last, so that the view finds an empty library and the local lyrics address from its
        // first moment.
        makeView();
    }

    void TearDown() override
    {
        // The view goes before the context it was built from, and both go before the song folders
        // are deleted, so no open session is left working in a folder that disappears.
        view.reset();
        app.reset();
        karaokeFolder().deleteRecursively();
        knownFolders::downloads().deleteRecursively();
        lyrics::setServiceAddressForTesting ({});
    }

    // Can be called again to see what a new view picks up from the stored settings. Reset the old
    // view first: the assignment builds the new one before it destroys the old, so both would
    // exist for a moment.
    void makeView()
    {
        view = std::make_unique<KaraokeView> (karaokeContextOf (*app));
        view->setSize (1100, 720);
        // Gives the view a native window of its own, without which it could not get the keyboard
        // focus.
        view->addToDesktop (0);
        view->setVisible (true);
    }

    KaraokeViewForTesting inside()      { return { *view }; }

    /** The sheet on show; fails the test when there is none. */
    stage::SheetForTesting shownSheet()
    {
        EXPECT_NE (inside().sheet(), nullptr);
        return { *inside().sheet() };
    }

    /** Waits for a sheet with that title to be on show. */
    bool sheetShows (const juce::String& title)
    {
        // Looks the sheet up afresh in each round, because the messages pumped in between may
        // open, close or replace it.
        return pumpUntil ([&] { return inside().sheet() != nullptr && stage::SheetForTesting { *inside().sheet() }.title() == title; });
    }

    /** Waits until the sheet shown, or its field, has the keyboard focus, which the window gets
        from the X server some time after it shows. */
    bool sheetHasFocus()
    {
        // The true counts children as well, so focus in the sheet's text field is enough.
        return pumpUntil ([this] { return inside().sheet() != nullptr && inside().sheet()->hasKeyboardFocus (true); }, 10000);
    }

    juce::AudioDeviceManager& audioDevices()    { return engine->getDeviceManager().deviceManager; }
    // Asks for the current device at each call, so a test that switches devices does not go on
    // pumping the old one.
    eng::ManualAudioIODevice& device()          { return *eng::manualDevice::current (audioDevices()); }

    std::unique_ptr<eng::SafePropertiesFile> makeSettings()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "KaraokeTest";
        // A negative delay turns off the timed save: a changed value is held in memory and no
        // timer writes the file in the middle of a test.
        options.millisecondsBeforeSaving = -1;
        return std::make_unique<eng::SafePropertiesFile> (temp.getChildFile ("settings.xml"), options);
    }

    // The same sine in both channels at 48 kHz, starting at zero and peaking at amplitude. One
    // second gives 48000 samples per channel; a part of a sample is cut off.
    static juce::AudioBuffer<float> tone (double hz, float amplitude, double seconds)
    {
        const int n = (int) (seconds * 48000.0);
        juce::AudioBuffer<float> b (2, n);

        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 2; ++ch)
                b.setSample (ch, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / 48000.0));

        return b;
    }

    /** A prepared karaoke song in the library: backing, muted original vocal and "Your vocal". */
    juce::File makeSong (const juce::String& name, double seconds = 4.0)
    {
        ProjectFolder song;
        // EXPECT rather than ASSERT here and below, since GoogleTest's fatal checks work only in
        // functions that return void.
        EXPECT_TRUE (songFolder::create (karaokeFolder(), name, song).wasOk());
        // The stems carry the song's name, so a test that makes two songs does not overwrite the
        // first one's files.
        const auto backing = temp.getChildFile ("stems/" + name + " (backing).wav");
        const auto vocals = temp.getChildFile ("stems/" + name + " (vocals).wav");
        backing.getParentDirectory().createDirectory();
        EXPECT_TRUE (writeWav (backing, tone (220.0, 0.25f, seconds), 48000.0));
        EXPECT_TRUE (writeWav (vocals, tone (700.0, 0.3f, seconds), 48000.0));

        auto s = openSession (*engine, song);
        EXPECT_GE (s->setUpKaraoke (backing, vocals, name), 0);
        EXPECT_TRUE (s->save());
        // Closes this session before the folder is handed back, so the view's own session is the
        // only one on the song.
        s.reset();
        return song.folder;
    }

    /** Puts count takes of a 440 Hz second on the song, from 1 s, 2 s, ..., each on a take track of
        its own after "Your vocal", then lets change change the session before it is saved. */
    void addTakes (const juce::File& song, int count, const std::function<void (Session&)>& change = {})
    {
        const auto second = temp.getChildFile ("one second.wav");
        ASSERT_TRUE (writeWav (second, tone (440.0, 0.3f, 1.0), 48000.0));
        ProjectFolder pf { song };
        auto s = openSession (*engine, pf);
        // Track 2 is "Your vocal", after the backing on 0 and the original vocal on 1, so the
        // first take goes there.
        int take = 2;

        for (int i = 0; i < count; ++i)
        {
            // With a count of 2, one clip starts at 1 s on track 2 and the next at 2 s on the
            // track that takes::add returned. The track added last stays empty, ready for the next
            // recording.
            ASSERT_NE (s->importAudio (take, second, 1.0 + i), nullptr);
            take = takes::add (*s, take);
        }

        // Tested first because calling an empty std::function throws. It runs before the save, so
        // what it changes is there when the view opens the song.
        if (change)
            change (*s);

        ASSERT_TRUE (s->save());
    }

    // Names in track order, so an index here is the session's track index. The list is empty when
    // no song is open.
    juce::StringArray trackNames()
    {
        juce::StringArray names;

        if (auto* s = inside().session())
            for (auto* t : s->tracks())
                names.add (t->getName());

        return names;
    }

    static juce::File editOf (const juce::File& song)    { return song.getChildFile (songFolder::editFileName); }
    static juce::File songDir (const juce::String& name) { return karaokeFolder().getChildFile (name + songFolder::extension); }
};

/** The karaoke view with the small stand-in vocal model installed where the program looks for it. */
class KaraokePrepareTest : public KaraokeViewTest
{
protected:
    void SetUp() override
    {
        // The base comes first, as it clears the folders and makes the view; the model is then in
        // place before a test starts any preparation.
        KaraokeViewTest::SetUp();
        ASSERT_TRUE (VocalSeparator::modelFile().getParentDirectory().createDirectory());
        ASSERT_TRUE (writeStandInModel (VocalSeparator::modelFile()));
    }

    void TearDown() override
    {
        KaraokeViewTest::TearDown();
        // Taken away after the base has destroyed the view, so that later tests do not find a
        // model they did not install.
        VocalSeparator::modelFile().deleteFile();
    }

    /** A stereo 44.1 kHz song: a tone in both channels. */
    static juce::AudioBuffer<float> songAudio (double seconds)
    {
        // At 44.1 kHz, unlike the 48 kHz stems of tone(), so a preparation meets a different
        // sample rate: 3 s is 132300 samples per channel.
        const int n = (int) (seconds * 44100.0);
        juce::AudioBuffer<float> b (2, n);

        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 2; ++ch)
                b.setSample (ch, i, 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * 330.0 * i / 44100.0));

        return b;
    }

    juce::File wavSong (const juce::String& fileName, double seconds = 3.0)
    {
        const auto file = temp.getChildFile ("songs/" + fileName);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (writeWav (file, songAudio (seconds), 44100.0, 16));
        return file;
    }

    /** Waits for the job of the working page to end, noting each progress the working page shows. */
    std::vector<double> waitForThePreparation()
    {
        // Returns the progress values in the order they were seen, with repeats in a row noted
        // once: 0.1, 0.1, 0.4 gives 0.1, 0.4. A step backwards is kept, so a caller can check that
        // progress only rises. With no job running at the call, the list comes back empty.
        std::vector<double> seen;
        EXPECT_TRUE (pumpUntil ([&]
        {
            // The empty() test must come first, as back() needs at least one element. Values are
            // sampled between rounds of messages, so a short-lived one can be missed.
            if (inside().working() && (seen.empty() || seen.back() != inside().workProgress()))
                seen.push_back (inside().workProgress());

            return ! inside().working();
        }, 120000));
        return seen;
    }
};
} // namespace qm::test
