#include "tests/engine/EngineTestFixture.h"

#include "engine/thumbnails/PeakStore.h"
#include "engine/thumbnails/SmartThumbnail.h"

namespace qm::eng::test
{

namespace
{
    /** Rows of an image column that are not black. */
    std::vector<int> litRows (const juce::Image& image, int x)
    {
        std::vector<int> rows;

        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getBrightness() > 0.5f)
                rows.push_back (y);

        return rows;
    }

    juce::Image draw (const std::function<void (juce::Graphics&, juce::Rectangle<int>)>& drawInto, int w = 50, int h = 40)
    {
        juce::Image image (juce::Image::RGB, w, h, true);
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        drawInto (g, image.getBounds());
        return image;
    }

    /** Counts its paints: a repaint reaches it only through a real window. */
    struct PaintCounter : public juce::Component
    {
        PaintCounter()
        {
            setBounds (0, 0, 80, 40);
            setOpaque (true);
            addToDesktop (0);
            setVisible (true);
        }

        void paint (juce::Graphics& g) override     { g.fillAll (juce::Colours::black); ++paints; }

        int paints = 0;
    };

    /** Stereo, 0.25 everywhere except a peak of 0.8 (left) and -0.6 (right) between 0.5 s and 0.6 s. */
    juce::AudioBuffer<float> shapedSignal (double seconds, double rate)
    {
        juce::AudioBuffer<float> buffer (2, juce::roundToInt (seconds * rate));

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            auto t = i / rate;
            auto inPeak = t >= 0.5 && t < 0.6;
            buffer.setSample (0, i, inPeak ? 0.8f : 0.25f);
            buffer.setSample (1, i, inPeak ? -0.6f : -0.25f);
        }

        return buffer;
    }
}

TEST (PeakStoreTest, DrawsFullScaleAcrossTheStripAndSilenceAsTheCentreRow)
{
    struct Case { const char* name; float level; int numChannels; std::vector<int> rowsPerChannel; };

    // Strips of 40 rows (one channel) or 20 rows (two): full scale covers them, silence is one row.
    const Case cases[] = {
        { "full scale, mono", 1.0f, 1, {} },
        { "silence, mono", 0.0f, 1, { 20 } },
        { "full scale, stereo", 1.0f, 2, {} },
        { "silence, stereo", 0.0f, 2, { 10, 30 } },
    };

    for (const auto& c : cases)
    {
        PeakStore store (c.numChannels, 1000.0, 10);
        juce::AudioBuffer<float> signal (c.numChannels, 1000);

        for (int i = 0; i < signal.getNumSamples(); ++i)
            for (int ch = 0; ch < c.numChannels; ++ch)
                signal.setSample (ch, i, i % 2 == 0 ? c.level : -c.level);

        store.addSamples (signal.getArrayOfReadPointers(), c.numChannels, 1000);
        store.finish();

        auto image = draw ([&] (auto& g, auto area) { store.drawChannels (g, area, { 0.0, 1.0 }, 1.0f); });

        for (int x : { 0, 25, 49 })
        {
            auto rows = litRows (image, x);

            if (c.rowsPerChannel.empty())
                EXPECT_EQ (rows.size(), 40u) << c.name << " column " << x;
            else
                EXPECT_EQ (rows, c.rowsPerChannel) << c.name << " column " << x;
        }
    }
}

TEST (PeakStoreTest, LevelsComeFromThePeaksTouchingTheRangeAndOnlyFinishedPeaksAreSeen)
{
    PeakStore store (2, 1000.0, 10);
    auto signal = shapedSignal (1.0, 1000.0);

    // Added in uneven pieces: peaks straddle the pieces.
    for (int start = 0; start < 1000;)
    {
        auto num = juce::jmin (37, 1000 - start);
        const float* channels[] = { signal.getReadPointer (0, start), signal.getReadPointer (1, start) };
        store.addSamples (channels, 2, num);
        start += num;

        EXPECT_EQ (store.getNumSamples(), start / 10 * 10);
    }

    EXPECT_EQ (store.getLevel (0, { 0.5, 0.6 }), juce::Range<float> (0.8f, 0.8f));
    EXPECT_EQ (store.getLevel (1, { 0.52, 0.53 }), juce::Range<float> (-0.6f, -0.6f));
    EXPECT_EQ (store.getLevel (0, { 0.0, 0.5 }), juce::Range<float> (0.25f, 0.25f));
    EXPECT_EQ (store.getLevel (0, { 0.45, 0.65 }), juce::Range<float> (0.25f, 0.8f));
    EXPECT_EQ (store.getLevel (2, { 0.0, 1.0 }), juce::Range<float>());
    EXPECT_EQ (store.getLevel (0, { 2.0, 3.0 }), juce::Range<float>());

    // A tail shorter than a peak shows only once the store is finished.
    const float tail[] = { 0.9f, 0.9f, 0.9f };
    const float* tails[] = { tail, tail };
    store.addSamples (tails, 2, 3);
    EXPECT_EQ (store.getNumSamples(), 1000);
    store.finish();
    EXPECT_EQ (store.getNumSamples(), 1003);
    EXPECT_EQ (store.getLevel (1, { 1.0, 1.003 }), juce::Range<float> (0.9f, 0.9f));
}

TEST_F (EngineTest, ThumbnailOfAFileKnowsItsLengthAndPeaksAndRepaintsItsComponent)
{
    auto wav = temp.getChildFile ("take.wav");
    ASSERT_TRUE (qm::test::writeWav (wav, shapedSignal (2.0, 48000.0), 48000.0, 24));

    PaintCounter component;
    qm::test::pumpUntil ([&] { return component.paints > 0; });
    auto paintsBefore = component.paints;

    SmartThumbnail thumbnail (*engine, AudioFile (*engine, wav), component, nullptr);
    EXPECT_DOUBLE_EQ (thumbnail.getTotalLength(), 2.0);
    ASSERT_TRUE (qm::test::pumpUntil ([&] { return thumbnail.isFullyLoaded() && component.paints > paintsBefore; }));

    EXPECT_EQ (thumbnail.getNumChannels(), 2);
    EXPECT_NEAR (thumbnail.getLevel (0, { 0.5, 0.6 }).getEnd(), 0.8f, 1e-6f);
    EXPECT_NEAR (thumbnail.getLevel (1, { 0.5, 0.6 }).getStart(), -0.6f, 1e-6f);
    EXPECT_NEAR (thumbnail.getLevel (0, { 1.0, 2.0 }).getEnd(), 0.25f, 1e-6f);

    // A second thumbnail of the unchanged file shares the peaks already read.
    SmartThumbnail again (*engine, AudioFile (*engine, wav), component, nullptr);
    EXPECT_TRUE (again.isFullyLoaded());

    // Drawn at a vertical zoom of 2 into strips of 20 rows, +-0.25 lie half way from the centres (10, 30).
    auto image = draw ([&] (auto& g, auto area) { thumbnail.drawChannels (g, area, { 1.0, 2.0 }, 2.0f); });
    EXPECT_EQ (litRows (image, 10), (std::vector<int> { 5, 35 }));

    // An unreadable file gives a thumbnail that draws nothing and waits for nothing.
    SmartThumbnail missing (*engine, AudioFile (*engine, temp.getChildFile ("none.wav")), component, nullptr);
    EXPECT_TRUE (missing.isFullyLoaded());
    EXPECT_EQ (missing.getTotalLength(), 0.0);

    // So does a folder named like an audio file (decoders would spin on it).
    auto folder = temp.getChildFile ("folder.flac");
    ASSERT_TRUE (folder.createDirectory());
    SmartThumbnail ofFolder (*engine, AudioFile (*engine, folder), component, nullptr);
    EXPECT_TRUE (ofFolder.isFullyLoaded());
    EXPECT_EQ (ofFolder.getTotalLength(), 0.0);
}

TEST_F (EngineTest, ThumbnailOfAFileRewrittenOnDiskIsReadAgain)
{
    auto wav = temp.getChildFile ("take.wav");
    juce::AudioBuffer<float> quiet (1, 4800), loud (1, 4800);
    quiet.clear();
    loud.clear();
    quiet.setSample (0, 100, 0.1f);
    loud.setSample (0, 100, 0.7f);   // same length, so the same size: only the time tells them apart

    ASSERT_TRUE (qm::test::writeWav (wav, quiet, 48000.0));
    juce::Component component;
    SmartThumbnail first (*engine, AudioFile (*engine, wav), component, nullptr);
    ASSERT_TRUE (qm::test::pumpUntil ([&] { return first.isFullyLoaded(); }));
    EXPECT_FLOAT_EQ (first.getLevel (0, { 0.0, 0.1 }).getEnd(), 0.1f);

    ASSERT_TRUE (qm::test::writeWav (wav, loud, 48000.0));
    SmartThumbnail second (*engine, AudioFile (*engine, wav), component, nullptr);
    ASSERT_TRUE (qm::test::pumpUntil ([&] { return second.isFullyLoaded(); }));
    EXPECT_FLOAT_EQ (second.getLevel (0, { 0.0, 0.1 }).getEnd(), 0.7f);

    // The thumbnail already showing the file notices too.
    EXPECT_TRUE (qm::test::pumpUntil ([&] { return first.getLevel (0, { 0.0, 0.1 }).getEnd() == 0.7f; }));
}

TEST_F (EngineTest, ThumbnailsDeletedWhileTheirFileLoadsAreSafe)
{
    auto wav = temp.getChildFile ("long.wav");
    juce::AudioBuffer<float> signal (2, 48000 * 60);
    signal.clear();
    signal.setSample (1, signal.getNumSamples() - 1, 0.5f);
    ASSERT_TRUE (qm::test::writeWav (wav, signal, 48000.0, 24));

    juce::Component component;

    for (int pumpMs : { 0, 1, 20 })
    {
        auto thumbnail = std::make_unique<SmartThumbnail> (*engine, AudioFile (*engine, wav), component, nullptr);
        qm::test::pumpMessageLoop (pumpMs);
        thumbnail.reset();
    }

    // The peaks go on loading for the next thumbnail of the file, whole.
    SmartThumbnail last (*engine, AudioFile (*engine, wav), component, nullptr);
    ASSERT_TRUE (qm::test::pumpUntil ([&] { return last.isFullyLoaded(); }, 20000));
    EXPECT_FLOAT_EQ (last.getLevel (1, { 59.9, 60.0 }).getEnd(), 0.5f);

    // And an engine that goes while a file loads stops its loading thread cleanly.
    auto other = makeEngine (std::make_unique<EngineBehaviour>());
    auto early = std::make_unique<SmartThumbnail> (*other, AudioFile (*other, wav), component, nullptr);
    early.reset();
    other.reset();
}

} // namespace qm::eng::test
