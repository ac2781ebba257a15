/*
 * Plays small edits through the playback graph and checks the samples that come out, what the
 * meters read and how many blocks a plug-in ran. The first test renders the edit whole; the others
 * build a graph over a blocking ReaderPool and call process block by block, advancing the position
 * themselves. That leaves room to change a mute, a gain or the graph itself between two blocks.
 * Clips hold known values at 48 kHz, so the expected output is plain arithmetic. Graphs built from
 * one edit run the same plug-in objects, so their counters are zeroed before each measured
 * stretch.
 */
#include "tests/engine/PlaybackTestKit.h"

#include "engine/core/Decibels.h"
#include "engine/plugins/LevelMeterPlugin.h"

namespace qm::eng::test
{

TEST_F (PlaybackTest, SoloSilencesOtherTracksAndTheirSendsButNeverAReturnBus)
{
    auto file = writeFixture ("take", 2.0);
    auto soloed = addTrack();
    auto other = addTrack();
    auto bus = addTrack();
    // The clips sit in different seconds so a leak shows by its place: anything from the other
    // track or its send would land at sample 48000 or later, where silence is expected.
    soloed->insertWaveClip ("A", file, { { 0.0, 1.0 }, 0.0 }, false);
    other->insertWaveClip ("B", file, { { 1.0, 2.0 }, 0.0 }, false);

    for (auto* t : { soloed.get(), other.get() })
        t->pluginList.insertPlugin (AuxSendPlugin::create(), -1);

    bus->pluginList.insertPlugin (AuxReturnPlugin::create(), 0);
    soloed->setSolo (true);

    auto rendered = render (0.0, 2.0);
    // The factor of two is the soloed track heard directly plus the same signal through its send
    // and the return bus. A bus silenced by the solo would leave it at one.
    EXPECT_LT (maxError (rendered, [] (int ch, int i) { return i < 48000 ? 2.0f * fixtureSample (ch, i) : 0.0f; }), 1.0e-6f);

    // With the solo gone, the mute is the only thing left to silence the second track and its
    // send, so the same samples are expected again.
    other->setMute (false);
    soloed->setSolo (false);
    other->setMute (true);
    rendered = render (0.0, 2.0);
    EXPECT_LT (maxError (rendered, [] (int ch, int i) { return i < 48000 ? 2.0f * fixtureSample (ch, i) : 0.0f; }), 1.0e-6f);
}

TEST_F (PlaybackTest, MuteChangedWhilePlayingRampsOverFiveMilliseconds)
{
    auto track = addTrack();
    track->insertWaveClip ("Flat", writeFixture ("flat", 2.0, 48000.0, [] (int, juce::int64) { return 0.5f; }),
                           { { 0.0, 2.0 }, 0.0 }, false);

    ReaderPool readers (engine->getAudioFileManager().formatManager, ReaderPool::Mode::blocking);
    GraphBuilder::Options options;
    options.blockSize = 480;
    auto graph = GraphBuilder::build (*edit, options, readers);

    juce::AudioBuffer<float> out (2, 480);
    std::vector<float> left;
    juce::int64 position = 0;

    // The position carries over from call to call, so the blocks join up and an index into left is
    // also a sample position on the timeline.
    auto pumpBlocks = [&] (int numBlocks)
    {
        for (int b = 0; b < numBlocks; ++b, position += 480)
        {
            graph->process ({ position, 480, &out });
            left.insert (left.end(), out.getReadPointer (0), out.getReadPointer (0) + 480);
        }
    };

    pumpBlocks (2);
    track->setMute (true);      // read live: no rebuild needed
    pumpBlocks (2);

    // Two blocks of 480 put the mute at sample 960, and 5 ms at 48 kHz is 240 samples, so the ramp
    // ends inside the third block, at 1200.
    const int rampStart = 960, rampLength = 240;
    EXPECT_FLOAT_EQ (left[rampStart - 1], 0.5f);
    // Halfway down, 0.5 has become 0.25. One ramp step is 0.5 / 240, about 0.002, so the tolerance
    // allows the ramp to be some two samples off.
    EXPECT_NEAR (left[rampStart + rampLength / 2], 0.25f, 0.005f);
    EXPECT_GT (left[rampStart + rampLength - 2], 0.0f);
    EXPECT_EQ (left[rampStart + rampLength], 0.0f);
    EXPECT_EQ (left.back(), 0.0f);
}

TEST_F (PlaybackTest, TrackMetersShowWhatPlaysButNotOfflineRenders)
{
    auto track = addTrack();
    track->insertWaveClip ("Flat", writeFixture ("flat", 1.0, 48000.0, [] (int ch, juce::int64) { return ch == 0 ? 0.5f : -0.25f; }),
                           { { 0.0, 1.0 }, 0.0 }, false);
    auto* meter = track->getLevelMeterPlugin();
    ASSERT_NE (meter, nullptr);
    LevelMeasurer::Client reader;
    // The client must be registered before anything is pumped, as the peaks are read back through
    // it.
    ASSERT_TRUE (meter->measurer.addClient (reader));

    ReaderPool readers (engine->getAudioFileManager().formatManager, ReaderPool::Mode::blocking);
    auto graph = GraphBuilder::build (*edit, {}, readers);
    juce::AudioBuffer<float> out (2, 512);

    auto pump = [&] (bool rendering)
    {
        for (juce::int64 position = 0; position < 4096; position += 512)
        {
            PlaybackGraph::ProcessContext context { position, 512, &out };
            context.isRendering = rendering;
            graph->process (context);
        }
    };

    // The rendering pass comes first: after a live pass, a reading above the -100 dB floor could
    // not be blamed on the render.
    pump (true);
    EXPECT_EQ (reader.getAndClearPeakDb (0), -100.0f) << "a render's peaks never reach the meters";
    EXPECT_EQ (reader.getAndClearPeakDb (1), -100.0f);

    pump (false);
    EXPECT_NEAR (reader.getAndClearPeakDb (0), gainToDb (0.5f), 1.0e-4f);
    // The right channel holds -0.25 and is expected to read as 0.25, because a peak is a
    // magnitude.
    EXPECT_NEAR (reader.getAndClearPeakDb (1), gainToDb (0.25f), 1.0e-4f);
}

TEST_F (PlaybackTest, SendLevelAndFaderMovedWhilePlayingReachTheNextBlocks)
{
    auto track = addTrack();
    track->insertWaveClip ("Flat", writeFixture ("flat", 1.0, 48000.0, [] (int, juce::int64) { return 0.5f; }),
                           { { 0.0, 1.0 }, 0.0 }, false);
    auto& send = dynamic_cast<AuxSendPlugin&> (*track->pluginList.insertPlugin (AuxSendPlugin::create(), 0));   // before the fader
    send.setGainDb (-100.0f);
    track->getVolumePlugin()->setVolumeDb (-100.0f);
    addTrack()->pluginList.insertPlugin (AuxReturnPlugin::create(), 0);

    ReaderPool readers (engine->getAudioFileManager().formatManager, ReaderPool::Mode::blocking);
    auto graph = GraphBuilder::build (*edit, {}, readers);
    juce::AudioBuffer<float> out (2, 512);
    juce::int64 position = 0;

    // Only the last sample is looked at, so a gain still ramping at the start of the block has had
    // 511 samples to settle.
    auto lastSampleOfBlock = [&]
    {
        graph->process ({ position, 512, &out });
        position += 512;
        return out.getSample (0, 511);
    };

    EXPECT_EQ (lastSampleOfBlock(), 0.0f);
    EXPECT_EQ (lastSampleOfBlock(), 0.0f);

    send.setGainDb (0.0f);
    // The send sits before the fader, so the track's own -100 dB does not touch it: 0.5 arrives
    // through the return while the direct path stays silent.
    EXPECT_NEAR (lastSampleOfBlock(), 0.5f, 1.0e-5f) << "the return bus alone";

    track->getVolumePlugin()->setVolumeDb (0.0f);
    lastSampleOfBlock();    // the fader ramps up across this block
    EXPECT_NEAR (lastSampleOfBlock(), 1.0f, 1.0e-5f) << "the track and its return";

    send.setGainDb (-100.0f);
    EXPECT_NEAR (lastSampleOfBlock(), 0.5f, 1.0e-5f) << "the track alone";
}


// A track with nothing coming in stops running its chain once the chain has been quiet for as long
// as its plug-ins say sound can wait inside them: here an echo a second late, which must still come
// out after 0.9 s of silence, and a clip later on must wake the chain. A chain that cannot rest runs
// every block; both play the same samples.
TEST_F (PlaybackTest, AQuietTrackRestsItsChainWithoutLosingAnEchoOrTheNextClip)
{
    const auto file = writeFixture ("short", 0.1);
    auto track = addTrack();
    track->insertWaveClip ("A", file, { { 0.0, 0.1 }, 0.0 }, false);
    track->insertWaveClip ("B", file, { { 4.0, 4.1 }, 0.0 }, false);
    auto* echo = dynamic_cast<testing::TestDelayPlugin*> (addPlugin (track->pluginList, "test.delay", 0).get());
    ASSERT_NE (echo, nullptr);
    // A delay of 48000 samples is one second, so the clip ending at 0.1 s is heard again from 1.0
    // to 1.1 s. It goes unreported, so the echo is expected at that late time.
    echo->latencySamples = 48000;
    echo->reportsLatency = false;

    const auto play = [&] (double quietBeforeRest)
    {
        echo->quietBeforeRest = quietBeforeRest;
        ReaderPool readers (engine->getAudioFileManager().formatManager, ReaderPool::Mode::blocking);
        auto graph = GraphBuilder::build (*edit, {}, readers);
        juce::AudioBuffer<float> out (2, 480);
        std::vector<float> left;
        echo->blocksProcessed = 0;

        for (juce::int64 position = 0; position < 6 * 48000; position += 480)
        {
            graph->process ({ position, 480, &out });
            left.insert (left.end(), out.getReadPointer (0), out.getReadPointer (0) + 480);
        }

        return left;
    };

    // A negative value keeps the chain from resting, which gives the reference run: 6 s in blocks
    // of 480 is 600 blocks.
    const auto everyBlock = play (-1.0);
    EXPECT_EQ (echo->blocksProcessed.load(), 600);
    const auto resting = play (1.0);
    // Resting from 2.6 s to 4 s skips about 140 blocks, so asking for more than 100 leaves some
    // slack.
    EXPECT_LT (echo->blocksProcessed.load(), 600 - 100) << "rested from 2.6 s until the second clip at 4 s";

    // The sizes must match first, since std::equal here reads as many samples from the second
    // vector as the first one holds.
    ASSERT_EQ (resting.size(), everyBlock.size());
    EXPECT_TRUE (std::equal (resting.begin(), resting.end(), everyBlock.begin()));

    const auto peakBetween = [&] (double from, double to)
    {
        float peak = 0.0f;

        for (auto i = (size_t) (from * 48000); i < (size_t) (to * 48000); ++i)
            peak = juce::jmax (peak, std::abs (resting[i]));

        return peak;
    };

    // Equal runs alone prove little if both lost the echo, so these check that it is really there.
    EXPECT_GT (peakBetween (1.0, 1.1), 0.1f) << "the first clip's echo";
    EXPECT_GT (peakBetween (5.0, 5.1), 0.1f) << "the second clip's echo";
}


// A graph built again for the same track and plug-ins (as arming or a new take does) goes on resting
// where the one it replaces had come to, and a reset chain rests until sound comes.
TEST_F (PlaybackTest, ARebuiltGraphKeepsAQuietTrackResting)
{
    auto track = addTrack();
    track->insertWaveClip ("A", writeFixture ("short", 0.1), { { 0.0, 0.1 }, 0.0 }, false);
    auto* echo = dynamic_cast<testing::TestDelayPlugin*> (addPlugin (track->pluginList, "test.delay", 0).get());
    ASSERT_NE (echo, nullptr);
    echo->latencySamples = 4800;
    echo->reportsLatency = false;
    echo->quietBeforeRest = 0.1;

    ReaderPool readers (engine->getAudioFileManager().formatManager, ReaderPool::Mode::blocking);
    juce::AudioBuffer<float> out (2, 480);
    juce::int64 position = 0;
    // Plays on from wherever the shared position stands, so successive graphs continue one
    // timeline: the first stops at 2.0 s, the next at 2.5 s.
    const auto playUntil = [&] (PlaybackGraph& graph, double seconds)
    {
        for (; position < (juce::int64) (seconds * 48000); position += 480)
            graph.process ({ position, 480, &out });
    };

    auto first = GraphBuilder::build (*edit, {}, readers);
    playUntil (*first, 2.0);        // quiet from 0.2 s, resting from 0.8 s

    for (const bool handedOver : { true, false })
    {
        auto next = GraphBuilder::build (*edit, {}, readers);

        // The first graph is still alive here, as its resting state is read from it. Without the
        // handover a new graph does not know the chain is quiet and runs it again.
        if (handedOver)
            next->takeRestFrom (*first);

        echo->blocksProcessed = 0;
        playUntil (*next, position / 48000.0 + 0.5);
        EXPECT_EQ (echo->blocksProcessed.load() == 0, handedOver);
    }

    // A reset (a start, a seek) empties the chain: it rests at once, and the clip still wakes it.
    auto last = GraphBuilder::build (*edit, {}, readers);
    last->reset();
    echo->blocksProcessed = 0;
    playUntil (*last, position / 48000.0 + 0.5);
    EXPECT_EQ (echo->blocksProcessed.load(), 0);
    // Jumps back to the clip without another reset. 0.1 s is 4800 samples, or 10 blocks, so a
    // count of 10 means the chain woke in the very first block with sound.
    position = 0;
    playUntil (*last, 0.1);
    EXPECT_EQ (echo->blocksProcessed.load(), 10);
}

} // namespace qm::eng::test
