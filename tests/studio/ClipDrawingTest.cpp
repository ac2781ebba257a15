/*
 * Checks how clips, the playhead, the shading and a running recording are painted in the arrange
 * view's lanes, by comparing pixels with expected colours. A test builds a song, changes the
 * scale, the selection or a clip, then takes a picture with lanesImage() and probes it. The
 * coordinates rest on lanes 84 px high, time 0 at x 240 and 40 px/s, so second t lies at 240 +
 * 40t. Waveforms load in the background, so a test that looks for one waits before taking its
 * picture.
 */
#include "tests/studio/ArrangeTestKit.h"

#include "drums/DrumLanes.h"
#include "drums/DrumPattern.h"
#include "drums/panels/DrumTrackFunctions.h"
#include "engine/core/IDs.h"
#include "engine/devices/InputDeviceInstance.h"
#include "engine/model/SourceFileReference.h"
#include "engine/thumbnails/RecordingThumbnailManager.h"
#include "engine/thumbnails/SmartThumbnail.h"
#include "engine/testing/ManualDevicePump.h"

namespace qm::test
{

/** A song at 40 px/s whose first track plays a file from 1 s for 4 s (its box from x 280 to 440 in
    the lanes, y 5 to 78). */
class ClipDrawingTest : public ArrangeTest
{
protected:
    // The sides follow from the scale: 240 + 1 x 40 = 280 and 240 + 5 x 40 = 440. The same box in
    // the second lane starts at y 84 + 5 = 89.
    static constexpr int top = 5, left = 280, right = 440;
    juce::Colour colour = trackColour (0);

    void SetUp() override
    {
        ArrangeTest::SetUp();
        show();
    }

    /** A track of that name playing a 48 kHz file of the buffer from 1 s. */
    eng::Clip& addClip (const juce::String& name, const juce::AudioBuffer<float>& audio)
    {
        const auto file = temp.getChildFile ("sources/" + name + ".wav");
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (qm::test::writeWav (file, audio, 48000.0, 16));
        s->beginEdit ("Add track");
        s->addTrack (name, false);
        const auto index = s->trackCount() - 1;
        auto* clip = s->importAudio (index, file, 1.0);
        clearUndo();
        view->tickForTesting();
        return *clip;
    }

    eng::Clip& addSine()    { return addClip ("Sine", tone (440.0, 0.8f, 4.0)); }

    // Asks for a repaint before the picture is taken, so a test can change the scale, the
    // selection or a fade and call this at once, with no tick in between.
    juce::Image lanesImage()
    {
        lanes().repaint();
        return snapshot (lanes());
    }

    /** Pixels of the area that differ from the colour. */
    static int inkedAgainst (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
    {
        // Pixels within 3 of the background don't count as ink, which absorbs rounding in the
        // mixed colours. 4000 such pixels in a 100 x 50 area give 1000.
        return area.getWidth() * area.getHeight() - countPixels (image, area, background, 3);
    }

    juce::Colour body (int track = 0) const   { return s->track (track)->getColour().interpolatedWith (palette::base, 0.84f); }

    // Returns void because the ASSERT macros need that; a failure ends this helper but not the
    // test that called it. The clip must be an audio clip, or the cast throws.
    void waitForWaveform (eng::Clip& clip)
    {
        auto* thumbnail = lanes().thumbnailFor (dynamic_cast<eng::AudioClipBase&> (clip));
        ASSERT_NE (thumbnail, nullptr);
        ASSERT_TRUE (pumpUntil ([thumbnail] { return thumbnail->isFullyLoaded(); }, 20000));
    }
};

TEST_F (ClipDrawingTest, TheTitleNamesTheClipAndItsTakes)
{
    auto& clip = addSine();
    clip.setName ("Vocal");
    // Paints a box with the given title by itself, in the place, size and colour the clip has in
    // the lanes, so the two can be compared without knowing the shapes of the letters.
    const auto titleOf = [this] (const juce::String& title)
    {
        return paintImage (lanes().getWidth(), 84, [&] (juce::Graphics& g)
        {
            g.fillAll (palette::base);
            paintClipBox (g, { left, top, right - left, 73 }, colour, title, false);
        });
    };
    // Compares x 284 to 399 and y 7 to 19, a strip inside the title band that leaves out the box's
    // edges. There is no tolerance: one differing pixel gives false.
    const auto titleMatches = [this] (const juce::Image& expected)
    {
        const auto shown = lanesImage();

        for (int y = top + 2; y < top + 15; ++y)
            for (int x = left + 4; x < left + 120; ++x)
                if (shown.getPixelAt (x, y) != expected.getPixelAt (x, y))
                    return false;

        return true;
    };

    EXPECT_TRUE (titleMatches (titleOf ("Vocal")));

    juce::ValueTree takes (eng::IDs::TAKES);

    for (int i = 1; i <= 3; ++i)
    {
        const auto f = writeWav (audioFolder().getChildFile ("Vocal_Take_" + juce::String (i) + ".wav"), 4.0);
        takes.appendChild (juce::ValueTree (eng::IDs::TAKE, { { eng::IDs::source, eng::SourceFileReference::sourceTextFor (*s->edit, f) } }), nullptr);
    }

    clip.state.appendChild (takes, nullptr);
    const auto firstKey = lanes().thumbnailKeys();
    // Takes count from 0 here and from 1 in the title, so index 1 is shown as 2/3.
    ASSERT_TRUE (s->chooseTake (&clip, 1));
    EXPECT_TRUE (titleMatches (titleOf ("Vocal   2/3 takes")));
    EXPECT_FALSE (titleMatches (titleOf ("Vocal")));

    // The cache keys a clip's waveform by id and file: the switched take has an entry of its own.
    const auto keys = lanes().thumbnailKeys();
    const auto id = clip.itemID.toString();
    EXPECT_EQ (keys.size(), 2);
    EXPECT_TRUE (keys.contains (id + "|" + dynamic_cast<eng::AudioClipBase&> (clip).getCurrentSourceFile().getFullPathName()));
    EXPECT_TRUE (keys.contains (firstKey[0]));

    s->deleteClip (&clip);
    view->rebuildHeaders();
    // Both entries go with the clip, including that of the file it no longer plays.
    EXPECT_TRUE (lanes().thumbnailKeys().isEmpty());
}

TEST_F (ClipDrawingTest, WaveformsSilenceAndMissingFiles)
{
    auto& sine = addSine();
    juce::AudioBuffer<float> silence (1, 4 * 48000);   // mono: the one channel's silence is the centre row
    silence.clear();
    auto& quiet = addClip ("Quiet", silence);
    waitForWaveform (sine);
    waitForWaveform (quiet);

    const auto image = lanesImage();
    // The waveform has the 73 px of the box less 20 above and 3 below, so 50 rows. Its middle is
    // at 5 + 20 + 25 = 50, or 134 in the second lane.
    const auto hw = 73 - 23;
    const auto centre = top + 20 + hw / 2;
    EXPECT_GT (inkedAgainst (image, { left + 10, top + 20, 100, hw }, body()), 1000) << "the sine's band is inked";

    const auto quietTop = 84 + top;
    // The two areas cover rows 0 to 22 and 27 to 48 of the 50. The line itself is at row 25, and
    // its close neighbours are left unjudged.
    EXPECT_EQ (inkedAgainst (image, { left + 10, quietTop + 20, 100, hw / 2 - 2 }, body (1)), 0);
    EXPECT_EQ (inkedAgainst (image, { left + 10, quietTop + 20 + hw / 2 + 2, 100, hw / 2 - 3 }, body (1)), 0);
    EXPECT_EQ (countPixels (image, { left + 10, 84 + centre, 100, 1 }, body (1), 3), 0) << "the centre line";

    // A missing file: the box and its title, no waveform and nothing cached.
    ASSERT_TRUE (dynamic_cast<eng::AudioClipBase&> (quiet).getCurrentSourceFile().deleteFile());
    view->rebuildHeaders();
    const auto missing = lanesImage();
    EXPECT_EQ (inkedAgainst (missing, { left + 10, quietTop + 20, 100, hw }, body (1)), 0);
    // The title band holds 38% of the track's colour and the body 16%, so the text is counted
    // against a background of its own.
    EXPECT_GT (inkedAgainst (missing, { left + 7, quietTop + 2, 40, 12 }, s->track (1)->getColour().interpolatedWith (palette::base, 0.62f)), 10);
    EXPECT_EQ (lanes().thumbnailFor (dynamic_cast<eng::AudioClipBase&> (quiet)), nullptr);
}

TEST_F (ClipDrawingTest, BadgeHintFadesAndTheNarrowestClip)
{
    auto& clip = addSine();
    s->addEffect ({ -1, clip.itemID }, "eq", -1);
    s->addEffect ({ -1, clip.itemID }, "delay", -1);

    // The badge from 61 px (4 s at 15.25 px/s), none at 50 (12.5 px/s).
    for (const auto& [pixelsPerSecond, badge] : { std::pair { 15.25, true }, { 12.5, false } })
    {
        axis().pixelsPerSecond = pixelsPerSecond;
        // The clip's end moves with the scale, so the probe is tied to it: at 15.25 px/s the end
        // is near 240 + 76 = 316 and the probe near 281.
        const auto r = 240 + axis().pixelOf (5.0);
        EXPECT_EQ ((bool) pixelIs (lanesImage(), r - 35, top + 8, palette::accent, 8), badge) << pixelsPerSecond;
    }

    // The hint from a part of 121 px.
    axis().pixelsPerSecond = 40.0;

    // At 40 px/s a part of 121 px lasts 3.025 s, so 1.5 to 4.525 s shows the hint, while 1.5 to
    // 4.5 s is 120 px and does not.
    for (const auto& [end, hint] : { std::pair { 1.5 + 121 / 40.0, true }, { 4.5, false } })
    {
        selection.selectRange (clip.itemID, 0, { 1.5, end });
        const auto a = 240 + axis().pixelOf (1.5);
        EXPECT_EQ (countPixels (lanesImage(), { a + 6, top + 20, 110, 14 }, juce::Colours::white, 40) > 0, hint) << end;
    }

    // The range has to go before the reference picture is taken, so that the fade is the one thing
    // that changes between the pictures.
    selection.clear();

    // A fade of 1 px draws nothing; 2 px does.
    const auto fadeArea = juce::Rectangle<int> (left, top + 16, 6, 50);
    const auto without = lanesImage();

    for (const auto& [seconds, drawn] : { std::pair { 1.0 / 40.0, false }, { 2.0 / 40.0, true } })
    {
        s->setFades (clip, seconds, 0.0);
        const auto image = lanesImage();
        bool same = true;

        for (int y = fadeArea.getY(); y < fadeArea.getBottom(); ++y)
            for (int x = fadeArea.getX(); x < fadeArea.getRight(); ++x)
                same = same && image.getPixelAt (x, y) == without.getPixelAt (x, y);

        EXPECT_EQ (! same, drawn) << seconds;
    }

    // A clip 1 px long is drawn 2 px wide.
    s->setFades (clip, 0.0, 0.0);
    // The clip now lasts 0.025 s, which is 1 px, yet columns 280 and 281 must both be inked.
    // Column 282 is left unjudged.
    s->trimEnd (clip, 1.025);
    const auto narrow = lanesImage();
    const auto inked = [&narrow] (int x) { return ! pixelIs (narrow, x, top + 40, palette::base, 2); };
    EXPECT_FALSE (inked (left - 1));
    EXPECT_TRUE (inked (left));
    EXPECT_TRUE (inked (left + 1));
    EXPECT_FALSE (inked (left + 3));
}

TEST_F (ClipDrawingTest, AKickAtFullVelocityIsATallBarInTheBottomRow)
{
    s->beginEdit ("Drums");
    s->addDrumTrack ("Drums");
    DrumPattern pattern;
    pattern.setVelocity (drums::lanes::kick, 0, 127);
    ASSERT_NE (s->addDrumPattern (0, pattern, 1.0, "Beat"), nullptr);
    clearUndo();
    view->tickForTesting();

    const auto image = lanesImage();
    // Four rows share 48 px, 12 px each. The bottom one ends at 5 + 21 + 48 - 1 = 73, and a bar of
    // 0.9 x 12 = 10.8 px starts at 62.2.
    const auto rowHeight = 48.0f / 4.0f;
    const auto bottom = (float) (top + 21 + 48 - 1);
    const auto barTop = bottom - 0.9f * rowHeight;
    const auto colour = s->track (0)->getColour();

    EXPECT_TRUE (pixelIs (image, left + 1, (int) bottom - 2, colour, 2)) << "full alpha at the bar's foot";
    // Rounding away from the edge at 62.2 keeps the probes off the partly covered row: 64 must
    // have the full colour, 61 must not.
    EXPECT_TRUE (pixelIs (image, left + 1, (int) std::ceil (barTop) + 1, colour, 2)) << "0.9 of the row high";
    EXPECT_FALSE (pixelIs (image, left + 1, (int) std::floor (barTop) - 1, colour, 30));
    EXPECT_FALSE (pixelIs (image, left + 1, (int) bottom + 1, colour, 30)) << "1 px above the row's bottom";
}

TEST_F (ClipDrawingTest, PlayheadSelectionLoopAndPunchShading)
{
    addSine();
    addClip ("Bass", tone (110.0, 0.5f, 4.0));
    // The playhead and the loop lie past the clips, which end at 5 s, so the probes meet bare
    // lanes instead of a box.
    s->setPosition (10.0);
    selection.selectTrack (1);
    s->setLoopRange ({ 12.0, 14.0 });
    s->setLooping (true);

    auto image = lanesImage();
    const auto x = 240 + axis().pixelOf (10.0);
    EXPECT_TRUE (pixelIs (image, x, 300, palette::pink, 0)) << "the opaque column";
    // x 705 lies between the playhead at 640 and the loop's start at 720, so the lane's own tint
    // is seen without any other shading.
    EXPECT_TRUE (pixelIs (image, 705, 84 + 40, palette::base.overlaidWith (palette::raised.withAlpha (0.55f)), 2)) << "the selected lane";
    EXPECT_TRUE (pixelIs (image, 245 + axis().pixelOf (13.0), 400, palette::base.overlaidWith (palette::accent.withAlpha (0.06f)), 2));

    s->setLooping (false);
    s->setPunchInOut (true);
    image = lanesImage();
    EXPECT_TRUE (pixelIs (image, 245 + axis().pixelOf (13.0), 400, palette::base.overlaidWith (palette::record.withAlpha (0.06f)), 2));
}

TEST_F (ClipDrawingTest, ATakeGrowsLiveOnItsLane)
{
    // Some of everything, for the screenshot.
    auto& sine = addSine();
    s->beginEdit ("Drums");
    s->addDrumTrack ("Drums");
    ASSERT_NE (s->addStylePattern (1, "rock", 6.0, 4), nullptr);
    s->addMarker (6.0, "Chorus");
    s->setLoopRange ({ 6.0, 14.0 });
    selection.selectRange (sine.itemID, 0, { 2.0, 4.0 });
    clearUndo();
    waitForWaveform (sine);

    auto& devices = engine->getDeviceManager().deviceManager;
    startRecording();
    const auto vocal = s->trackCount() - 1;
    const auto peaks = engine->getRecordingThumbnailManager().getPeaks (s->inputInstance (vocal)->getRecordingFile (s->track (vocal)->itemID));
    ASSERT_NE (peaks, nullptr);

    // The take's writer thread feeds the live waveform: what is drawn is what it has written.
    const auto pumpAndWrite = [&]
    {
        // The writer runs behind the pump, so the length is read first and a gain of 0.8 s out of
        // the 1 s pumped is enough.
        const auto before = peaks->getLength();
        ASSERT_TRUE (eng::manualDevice::pump (devices, 100));    // 1 s
        ASSERT_TRUE (pumpUntil ([&] { return peaks->getLength() >= before + 0.8; }, 20000)) << "the writer kept up";
    };

    view->tickForTesting();
    pumpAndWrite();
    view->tickForTesting();

    const auto lane = 84 * (s->trackCount() - 1) + top;
    const auto box = palette::record.interpolatedWith (palette::base, 0.84f);
    const auto endAt = [this] { return 240 + axis().pixelOf (s->position()); };

    auto image = lanesImage();
    const auto firstEnd = endAt();
    ASSERT_GT (firstEnd, 260);
    // The area stops 4 px short of the playhead, so neither that column nor the box's end can pass
    // for waveform.
    EXPECT_GT (countPixels (image, { 242, lane + 20, firstEnd - 246, 50 }, palette::record, 40), 10) << "a live waveform";
    EXPECT_TRUE (pixelIs (image, 250, lane + 30, box, 3)) << "the box";

    pumpAndWrite();
    image = lanesImage();
    EXPECT_GT (endAt(), firstEnd + 30) << "the box grows with the playhead";
    // Looks at the stretch added since the first picture, so peaks drawn earlier can't satisfy the
    // check.
    EXPECT_GT (countPixels (image, { firstEnd + 2, lane + 20, endAt() - firstEnd - 6, 50 }, palette::record, 40), 10);
    saveScreenshot (*view, "arrange-recording.png");
}

} // namespace qm::test
