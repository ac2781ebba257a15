#include <gtest/gtest.h>

#include "song/Session.h"
#include "song/SongFolder.h"
#include "tests/app/RunningProgram.h"
#include "tests/app/StudioProgram.h"
#include "tests/support/ProgramEngine.h"
#include "tests/support/TestSupport.h"

namespace qm::test
{
namespace
{
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

/** A letter no font on a Debian system has: every build draws it as the embedded font's box, as it
    drew every Chinese, Japanese and Korean letter before they fell back to a system font. */
juce::String boxes (int count)
{
    return juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar) 0x10FFFD), count);
}

/** "日本 歌 song", and the same name with a box for each Japanese letter. */
const juce::String japaneseName = utf8 ("\xe6\x97\xa5\xe6\x9c\xac \xe6\xad\x8c song");
const juce::String boxedName = boxes (2) + " " + boxes (1) + " song";

/** Settings in which Setup has been seen and the given songs were open when the program last quit. */
bool songsOpenLastTime (const juce::File& home, const juce::Array<juce::File>& songs)
{
    juce::StringArray paths;

    for (const auto& song : songs)
        paths.add (song.getFullPathName());

    juce::XmlElement settings ("PROPERTIES");
    const auto value = [&settings] (const juce::String& name, const juce::String& val)
    {
        auto* e = settings.createNewChildElement ("VALUE");
        e->setAttribute ("name", name);
        e->setAttribute ("val", val);
    };
    value ("setupSeen", "1");
    value ("openSongs", paths.joinIntoString ("\n"));
    value ("lastSong", paths[0]);

    const auto file = home.getChildFile (".config/Quillmere/Quillmere.settings");
    return file.getParentDirectory().createDirectory() && file.replaceWithText (settings.toString());
}

/** A prepared karaoke song in the home's library, with two seconds of stems and the lyrics given. */
bool makeKaraokeSong (const juce::File& home, const juce::String& name, const juce::String& lrc)
{
    TempFolder storage;
    auto engine = makeProgramEngine (storage.getFolder());
    ProjectFolder song;

    if (! songFolder::create (home.getChildFile ("Music/Quillmere/Karaoke"), name, song).wasOk())
        return false;

    juce::AudioBuffer<float> tone (2, 96000);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (ch, i, 0.2f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * i / 48000.0));

    const auto backing = storage.getChildFile ("backing.wav"), vocals = storage.getChildFile ("vocals.wav");
    auto session = writeWav (backing, tone, 48000.0, 16) && writeWav (vocals, tone, 48000.0, 16) ? openSession (*engine, song) : nullptr;

    if (session == nullptr || session->setUpKaraoke (backing, vocals, name) < 0 || ! session->save())
        return false;

    session.reset();
    return song.folder.getChildFile (songFolder::lyricsFileName).replaceWithText (lrc);
}

/** How many pixels of the picture are near white: the current lyrics line's text. */
int whitePixels (const juce::Image& image)
{
    int count = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto p = image.getPixelAt (x, y); p.getRed() > 200 && p.getGreen() > 200 && p.getBlue() > 200)
                ++count;

    return count;
}
} // namespace

// A song named in Japanese shows its letters in the transport bar, not the boxes a name of letters
// no font has shows: the two songs open side by side, and their names must not look alike.
TEST_F (StudioProgram, ASongNamedInJapaneseShowsItsLettersInTheTransportBar)
{
    const auto songs = home.getChildFile ("Music/Quillmere");
    ProjectFolder japanese, boxed;
    ASSERT_TRUE (songFolder::create (songs, japaneseName, japanese).wasOk());
    ASSERT_TRUE (songFolder::create (songs, boxedName, boxed).wasOk());
    ASSERT_TRUE (songsOpenLastTime (home, { japanese.folder, boxed.folder }));

    RunningProgram program (juce::File (QM_PROGRAM), {}, privateHome (home));
    ASSERT_TRUE (program.started());
    const auto first = clickCardUntilWindow (program, { 233, 330 }, japaneseName + " - Quillmere", "Studio");
    ASSERT_NE (first, 0u);
    const auto second = program.waitForWindowNamed (boxedName + " - Quillmere", 30000);
    ASSERT_NE (second, 0u);

    // The song name in the transport bar, right of the logo and under the menu bar, once its window is
    // on top: the server keeps no picture of a covered window.
    const juce::Rectangle<int> name (50, 26, 300, 26);
    const auto nameIn = [&program, &name] (Window w, const char* shot)
    {
        runXdotool ({ "windowraise", windowId (w) });
        const auto shown = stillImage ([&] { return program.windowImage (w).getClippedImage (name); });
        program.saveWindowShot (w, shot);
        return shown;
    };
    const auto shown = nameIn (first, "letters-studio-japanese.png");
    const auto boxedShown = nameIn (second, "letters-studio-boxes.png");
    ASSERT_TRUE (shown.isValid());
    ASSERT_TRUE (boxedShown.isValid());
    EXPECT_FALSE (sameImage (shown, boxedShown)) << "the Japanese name is drawn as boxes in the transport bar";

    // The name box of the rename dialog, which a click on the name opens: its first letters, left of
    // where the caret blinks.
    const juce::Rectangle<int> typed (36, 88, 48, 26);
    const auto nameBoxOf = [&program, &typed] (Window w, const char* shot)
    {
        const auto dialogShown = [&program]
        {
            for (auto shownWindow : program.shownWindows())
                if (program.windowName (shownWindow) == "Rename song")
                    return shownWindow;

            return Window (0);
        };

        runXdotool ({ "windowraise", windowId (w) });
        Window dialog = 0;

        for (int attempt = 0; attempt < 8 && dialog == 0; ++attempt)
        {
            program.click (w, { 90, 38 });
            pumpUntil ([&] { return (dialog = dialogShown()) != 0; }, 5000);
        }

        if (dialog == 0)
            return juce::Image();

        const auto box = stillImage ([&] { return program.windowImage (dialog).getClippedImage (typed); });
        program.saveWindowShot (dialog, shot);
        runXdotool ({ "key", "--window", windowId (dialog), "Escape" });
        pumpUntil ([&] { return dialogShown() == 0; }, 10000);
        return box;
    };
    const auto typedShown = nameBoxOf (first, "letters-studio-japanese-rename.png");
    const auto typedBoxes = nameBoxOf (second, "letters-studio-boxes-rename.png");
    ASSERT_TRUE (typedShown.isValid());
    ASSERT_TRUE (typedBoxes.isValid());
    EXPECT_FALSE (sameImage (typedShown, typedBoxes)) << "the Japanese name is drawn as boxes in the name box";

    program.signal (SIGTERM);
    EXPECT_EQ (program.waitForExit (30000), 0);
}
} // namespace qm::test

namespace qm::test
{
namespace
{
/** What the karaoke window shows of one song, the only one in a new home's library: its row on the
    home page, and on its song page, the current lyrics line and the next one. */
struct KaraokeLetters
{
    juce::Image row, currentLine, nextLine;
};

KaraokeLetters karaokeShows (const juce::File& home, const juce::String& name, const juce::String& lrc, const juce::String& shot)
{
    KaraokeLetters shown;

    if (! markSetupSeen (home) || ! makeKaraokeSong (home, name, lrc))
    {
        ADD_FAILURE() << "couldn't make the song " << name;
        return shown;
    }

    RunningProgram program (juce::File (QM_PROGRAM), {}, privateHome (home));
    const auto karaoke = [&program] { return program.waitForWindowNamed ("Quillmere Karaoke", 5000); };

    if (! program.started() || clickCardUntilWindow (program, { 627, 330 }, "Quillmere Karaoke", "Karaoke") == 0
        || ! reachesWidth (program, karaoke, 1100, 120000))
    {
        ADD_FAILURE() << "the karaoke window didn't open";
        return shown;
    }

    // The view of 1100 x 720 under the menu bar. On the home page the library list starts at
    // (170, 390); its first row's tile is at (178, 402) and its name at (230, 394).
    const auto top = program.windowSize (karaoke()).getHeight() - 720;
    const auto picture = [&] (juce::Rectangle<int> area) { return program.windowImage (karaoke()).getClippedImage (area.translated (0, top)); };
    const juce::Rectangle<int> tile (178, 402, 36, 36), rowName (230, 394, 600, 26);

    if (! pumpUntil ([&] { const auto t = picture (tile); return t.isValid() && t.getPixelAt (4, 18).getBlue() > 180; }, 60000))
    {
        ADD_FAILURE() << "the library shows no song";
        return shown;
    }

    shown.row = stillImage ([&] { return picture (rowName); });
    program.saveWindowShot (karaoke(), "letters-karaoke-home-" + shot + ".png");

    // The song page's lyrics view is (20, 120, 740, 432): rows of 86 px, the current line's from
    // y 293, the next line's below it. The next line is taken in its middle, clear of the current
    // line's glow.
    const juce::Rectangle<int> currentLine (52, 293, 676, 86), nextLine (52, 400, 676, 46);
    bool opened = false;

    for (int attempt = 0; attempt < 8 && ! opened; ++attempt)
    {
        program.click (karaoke(), { 400, 420 + top });
        opened = pumpUntil ([&] { return whitePixels (picture (currentLine)) > 50; }, 10000);
    }

    if (! opened)
    {
        program.saveWindowShot (karaoke(), "letters-karaoke-song-" + shot + ".png");
        ADD_FAILURE() << "the song page shows no lyrics";
        return shown;
    }

    shown.currentLine = stillImage ([&] { return picture (currentLine); });
    shown.nextLine = stillImage ([&] { return picture (nextLine); });
    program.saveWindowShot (karaoke(), "letters-karaoke-song-" + shot + ".png");

    program.signal (SIGTERM);
    EXPECT_EQ (program.waitForExit (30000), 0);
    return shown;
}
} // namespace

// A karaoke song named in Japanese, with lyrics in Chinese and Korean, shows their letters in the
// library row and the lyrics view: not what a song whose name and lyrics are letters no font has
// shows, which is boxes in every build.
TEST (LettersProgram, KaraokeShowsAJapaneseNameAndChineseAndKoreanLyrics)
{
    ProgramLocks locks;
    TempFolder temp;

    const auto chinese = utf8 ("\xe4\xbd\xa0\xe5\xa5\xbd\xe4\xb8\x96\xe7\x95\x8c");   // 你好世界
    const auto korean = utf8 ("\xec\x95\x88\xeb\x85\x95\xed\x95\x98\xec\x84\xb8\xec\x9a\x94");   // 안녕하세요
    const auto lyricsOf = [] (const juce::String& first, const juce::String& second)
    {
        return "[00:00.00]" + first + "\n[00:10.00]" + second + "\n";
    };

    const auto letters = karaokeShows (temp.getChildFile ("letters"), japaneseName, lyricsOf (chinese, korean), "letters");
    const auto boxed = karaokeShows (temp.getChildFile ("boxes"), boxedName, lyricsOf (boxes (4), boxes (5)), "boxes");

    ASSERT_TRUE (letters.row.isValid() && boxed.row.isValid());
    EXPECT_FALSE (sameImage (letters.row, boxed.row)) << "the library row shows the Japanese name as boxes";
    ASSERT_TRUE (letters.currentLine.isValid() && boxed.currentLine.isValid());
    EXPECT_FALSE (sameImage (letters.currentLine, boxed.currentLine)) << "the Chinese line is drawn as boxes";
    ASSERT_TRUE (letters.nextLine.isValid() && boxed.nextLine.isValid());
    EXPECT_FALSE (sameImage (letters.nextLine, boxed.nextLine)) << "the Korean line is drawn as boxes";
}
} // namespace qm::test
