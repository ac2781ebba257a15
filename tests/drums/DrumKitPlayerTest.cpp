/*
 * Plays hits through DrumKitPlayer and checks the samples it writes. A kit is published first; a
 * block then runs from beginBlock through noteOn or allNotesOff to endBlock, and voices ring on
 * into later blocks. Most tests use flatKit(), whose samples are constant, so an output value
 * reads directly as the sum of the voices' gains and fades. Kits, resets and preview hits are
 * handed over between blocks and take effect in the next block that can accept them.
 */
#include <gtest/gtest.h>

#include "drums/DrumKitPlayer.h"
#include "drums/KitLoader.h"
#include "tests/support/AllocationCounter.h"

#include <thread>

using qm::DrumKitPlayer;
using qm::KitSamples;
namespace lanes = qm::drums::lanes;

namespace
{
    // Every lane a constant `level` of `length` samples; the Ride is panned hard left.
    std::shared_ptr<KitSamples> flatKit (float level = 1.0f, int length = 1000)
    {
        auto kit = std::make_shared<KitSamples>();
        kit->name = "flat";

        for (auto& s : kit->samples)
        {
            s.setSize (1, length);
            juce::FloatVectorOperations::fill (s.getWritePointer (0), level, length);
        }

        kit->pan[lanes::ride] = -1.0f;
        return kit;
    }

    struct Block
    {
        // AudioBuffer does not clear its memory when it is created. The player adds to what is
        // there, so the buffer has to start at zero.
        explicit Block (int n, int channels = 2) : buffer (channels, n)    { buffer.clear(); }

        bool begin (DrumKitPlayer& p)
        {
            // With one channel both pointers lead to the same samples, so the left and right
            // signals add up there.
            return p.beginBlock (buffer.getWritePointer (0), buffer.getWritePointer (buffer.getNumChannels() > 1 ? 1 : 0),
                                 buffer.getNumSamples());
        }

        float l (int i) const   { return buffer.getSample (0, i); }
        float r (int i) const   { return buffer.getSample (buffer.getNumChannels() > 1 ? 1 : 0, i); }

        juce::AudioBuffer<float> buffer;
    };

    // One block with the given hits (lane, velocity, position).
    Block play (DrumKitPlayer& p, int n, std::initializer_list<std::tuple<int, int, int>> hits = {}, int channels = 2)
    {
        Block b (n, channels);

        // beginBlock returns false when there is no kit to play. No hits are sent and endBlock is
        // not called in that case.
        if (b.begin (p))
        {
            for (auto [lane, velocity, pos] : hits)
                p.noteOn (lane, velocity, pos);

            p.endBlock();
        }

        return b;
    }

    int playingVoices (const DrumKitPlayer& p)
    {
        int count = 0;
        // A voice with a negative lane is free.
        for (int i = 0; i < DrumKitPlayer::numVoices; ++i)
            count += p.getVoice (i).lane >= 0 ? 1 : 0;
        return count;
    }
}

TEST (DrumKitPlayer, NoteMapAndPositions)
{
    const std::pair<int, int> folded[] { { 35, lanes::kick }, { 40, lanes::snare }, { 41, lanes::lowTom }, { 43, lanes::lowTom },
                                         { 44, lanes::closedHat }, { 48, lanes::highTom }, { 57, lanes::crash }, { 59, lanes::ride },
                                         { 42, lanes::closedHat }, { 36, lanes::kick }, { 51, lanes::ride } };
    for (auto [note, lane] : folded)
        EXPECT_EQ (DrumKitPlayer::laneForNote (note), lane) << note;

    for (int note : { 0, 34, 52, 56, 58, 60, 127 })
        EXPECT_FALSE (DrumKitPlayer::laneForNote (note).has_value()) << note;

    // The seconds are turned into samples, rounded and kept inside the block. 1.5 samples become
    // 2, and one second, 48,000 samples, is held at 511, the last index of the block.
    EXPECT_EQ (DrumKitPlayer::samplePosition (0.5 / 48000.0, 48000.0, 512), 0);
    EXPECT_EQ (DrumKitPlayer::samplePosition (1.5 / 48000.0, 48000.0, 512), 2);
    EXPECT_EQ (DrumKitPlayer::samplePosition (-1.0, 48000.0, 512), 0);
    EXPECT_EQ (DrumKitPlayer::samplePosition (1.0, 48000.0, 512), 511);
}

TEST (DrumKitPlayer, VelocityGainsAndPanLaw)
{
    DrumKitPlayer player;
    player.publishKit (flatKit());

    struct Case { int lane, velocity; float left, right; };
    // The gains fit (velocity / 127) to the power of 1.6: for 100 that is about 0.6822. A centred
    // lane gets 1 on both sides, and hard left gets the square root of 2 on one and 0 on the
    // other, so the sum of the squares is 2 either way.
    const Case cases[] {
        { lanes::kick, 127, 1.0f, 1.0f },
        { lanes::kick, 100, 0.6822f, 0.6822f },
        { lanes::kick, 44, 0.1834f, 0.1834f },
        { lanes::ride, 127, 1.4142135f, 0.0f },
        { lanes::ride, 100, 1.4142135f * 0.6822f, 0.0f },
    };

    for (const auto& c : cases)
    {
        const auto b = play (player, 64, { { c.lane, c.velocity, 0 } });
        EXPECT_NEAR (b.l (10), c.left, 2e-4f) << c.lane << " " << c.velocity;
        EXPECT_NEAR (b.r (10), c.right, 2e-4f) << c.lane << " " << c.velocity;
        // Silences the voice of this case; its sample is longer than the block and would otherwise
        // add to the next one.
        player.requestReset();
    }

    // A mono buffer receives both gains.
    const auto mono = play (player, 64, { { lanes::ride, 127, 0 } }, 1);
    // The ride gives 1.4142 + 0 in the single channel, while the centred kick below gives 1 + 1 =
    // 2.
    EXPECT_NEAR (mono.l (5), 1.4142135f, 1e-5f);
    player.requestReset();
    const auto centre = play (player, 64, { { lanes::kick, 127, 0 } }, 1);
    EXPECT_NEAR (centre.l (5), 2.0f, 1e-5f);
}

TEST (DrumKitPlayer, HitsStartWhereTheyFallAndAddToTheBuffer)
{
    DrumKitPlayer player;
    player.publishKit (flatKit (1.0f, 100));

    Block b (256);
    juce::FloatVectorOperations::fill (b.buffer.getWritePointer (0), 0.25f, 256);
    ASSERT_TRUE (b.begin (player));
    player.noteOn (lanes::kick, 127, 10);
    player.noteOn (lanes::snare, 127, 5);     // never goes back: starts at 10 too
    player.noteOn (lanes::clap, 127, 1000);   // past the end: last sample
    player.endBlock();

    EXPECT_FLOAT_EQ (b.l (9), 0.25f);
    // Kick and snare at 1 each on top of the 0.25 already in the left channel. Their 100 samples
    // cover 10 to 109, so 110 is back at 0.25. The right channel started at zero and shows 2.0.
    EXPECT_NEAR (b.l (10), 2.25f, 1e-5f);
    EXPECT_NEAR (b.l (109), 2.25f, 1e-5f);
    EXPECT_FLOAT_EQ (b.l (110), 0.25f);
    EXPECT_NEAR (b.l (255), 1.25f, 1e-5f);
    EXPECT_NEAR (b.r (10), 2.0f, 1e-5f);

    // The clap's remaining 99 samples continue in the next block, then the voice is free.
    const auto next = play (player, 128);
    EXPECT_NEAR (next.l (98), 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ (next.l (99), 0.0f);
    EXPECT_EQ (playingVoices (player), 0);
}

TEST (DrumKitPlayer, ClosedHatChokesOpenHatOverExactly96Samples)
{
    DrumKitPlayer player;
    auto kit = flatKit (1.0f, 4000);
    // A silent closed hat still chokes the open one but adds nothing, so the output is the open
    // hat's fade alone.
    kit->samples[lanes::closedHat].clear();
    kit->pan[lanes::openHat] = 0.0f;
    player.publishKit (kit);

    const auto b = play (player, 1024, { { lanes::openHat, 127, 0 }, { lanes::closedHat, 127, 100 } });
    EXPECT_NEAR (b.l (99), 1.0f, 1e-5f);

    // The fade starts at the hit with full gain and falls by 1/96 per sample: 1 at 100, 1/96 at
    // 195 and 0 from 196. The sample is 4000 long, so it cannot end by itself here.
    for (int k = 0; k < 96; ++k)
        EXPECT_NEAR (b.l (100 + k), (96.0f - k) / 96.0f, 1e-5f) << k;

    EXPECT_EQ (b.l (196), 0.0f);
    EXPECT_EQ (b.l (1023), 0.0f);

    // An open hat does not touch a ringing closed hat.
    player.requestReset();
    auto kit2 = flatKit (1.0f, 4000);
    kit2->samples[lanes::openHat].clear();
    player.publishKit (kit2);
    // This empty block takes over the reset and the new kit, so the hits in the next block start
    // on a player that has already changed over.
    play (player, 16);
    const auto c = play (player, 1024, { { lanes::closedHat, 127, 0 }, { lanes::openHat, 127, 100 } });
    EXPECT_NEAR (c.l (500), 1.0f, 1e-5f);
}

TEST (DrumKitPlayer, StealsTheOldestVoiceWithoutAFade)
{
    DrumKitPlayer player;
    player.publishKit (flatKit (1.0f, 100000));

    Block b (64);
    ASSERT_TRUE (b.begin (player));
    for (int i = 0; i < DrumKitPlayer::numVoices; ++i)
        player.noteOn (lanes::kick, 127, i);
    player.endBlock();
    ASSERT_EQ (playingVoices (player), 32);

    // Voice 0 has played 64 samples, the others fewer: a crash takes voice 0 at once.
    const auto c = play (player, 64, { { lanes::crash, 127, 0 } });
    EXPECT_EQ (player.getVoice (0).lane, lanes::crash);
    EXPECT_EQ (player.getVoice (0).fade, -1);
    EXPECT_EQ (player.getVoice (1).lane, lanes::kick);
    EXPECT_EQ (playingVoices (player), 32);
    // 31 kicks go on and the crash replaces the stolen one, so sample 0 adds up to 32. A fading
    // leftover of the old voice would make it more.
    EXPECT_NEAR (c.l (0), 32.0f, 1e-3f);
}

TEST (DrumKitPlayer, AllNotesOffFadesAndResetSilences)
{
    DrumKitPlayer player;
    player.publishKit (flatKit (1.0f, 10000));
    play (player, 32, { { lanes::kick, 127, 0 }, { lanes::crash, 127, 0 } });

    Block b (256);
    ASSERT_TRUE (b.begin (player));
    // This comes before the snare, so the fade takes in only the kick and the crash. The snare at
    // 200 starts after their 96 samples are over and plays at full level.
    player.allNotesOff();
    player.noteOn (lanes::snare, 127, 200);
    player.endBlock();

    EXPECT_NEAR (b.l (0), 2.0f, 1e-5f);
    EXPECT_NEAR (b.l (48), 2.0f * 48.0f / 96.0f, 1e-5f);
    EXPECT_EQ (b.l (96), 0.0f);
    EXPECT_NEAR (b.l (200), 1.0f, 1e-5f);

    player.requestReset();
    // The reset takes effect when the next block runs. Both the output and the voice count show
    // that nothing goes on ringing, not even faintly.
    EXPECT_EQ (play (player, 64).buffer.getMagnitude (0, 64), 0.0f);
    EXPECT_EQ (playingVoices (player), 0);
}

TEST (DrumKitPlayer, KitSwapFadesOldVoicesAndWaitsForTheLock)
{
    DrumKitPlayer player;
    player.publishKit (flatKit (1.0f, 10000));
    play (player, 32, { { lanes::kick, 127, 0 } });

    // While another thread holds the lock, blocks keep the old kit.
    player.publishKit (flatKit (0.5f, 10000));
    std::atomic<bool> held { false }, release { false };
    std::thread holder ([&]
    {
        const juce::SpinLock::ScopedLockType lock (player.getKitLockForTesting());
        held = true;
        while (! release)
            std::this_thread::yield();
    });
    // Waits until the other thread really has the lock; otherwise the block could run first and
    // take the new kit.
    while (! held)
        std::this_thread::yield();

    const auto during = play (player, 128, { { lanes::snare, 127, 64 } });
    // The lock is let go only after the block has been played. A block that waited for the lock
    // would therefore never return.
    release = true;
    holder.join();

    // Kick and snare both play from the old kit at level 1. The new kit would have given 0.5 each.
    EXPECT_NEAR (during.l (100), 2.0f, 1e-5f);
    EXPECT_EQ (player.getVoice (0).fade, -1);

    // The next block takes the new kit: old voices fade over 96 samples reading it, new hits use it.
    const auto after = play (player, 256, { { lanes::clap, 127, 200 } });
    // Kick and snare now read the new kit at 0.5 each, and the fade is still at full gain on its
    // first sample. At 95 only 1/96 of that is left. The clap at 200 comes after the fade and
    // sounds alone.
    EXPECT_NEAR (after.l (0), 2.0f * 0.5f, 1e-5f);
    EXPECT_NEAR (after.l (95), 2.0f * 0.5f / 96.0f, 1e-5f);
    EXPECT_EQ (after.l (96), 0.0f);
    EXPECT_NEAR (after.l (200), 0.5f, 1e-5f);
    EXPECT_EQ (player.getPublishedKit()->samples[0].getSample (0, 0), 0.5f);
}

TEST (DrumKitPlayer, PreviewQueueWaitsForAKitAndDropsWhenFull)
{
    DrumKitPlayer player;

    for (int i = 0; i < 40; ++i)
        player.previewHit (i == 0 ? 99 : lanes::kick, 127);

    Block silent (64);
    juce::FloatVectorOperations::fill (silent.buffer.getWritePointer (1), 0.125f, 64);
    // A refused block must leave the buffer as it was, which the 0.125 written beforehand shows.
    EXPECT_FALSE (silent.begin (player));
    EXPECT_EQ (silent.r (3), 0.125f);

    player.publishKit (flatKit (1.0f, 1000));
    const auto b = play (player, 64);

    // 31 fit; the first names no lane and is dropped when read.
    EXPECT_EQ (playingVoices (player), 30);
    EXPECT_NEAR (b.l (0), 30.0f, 1e-3f);

    // The 30 voices are still ringing and the new kick makes 31. A higher value would mean that
    // queued hits had been played twice.
    EXPECT_NEAR (play (player, 64, { { lanes::kick, 127, 0 } }).l (0), 31.0f, 1e-3f);
}

TEST (DrumKitPlayer, BlocksDoNotAllocate)
{
    {
        qm::test::AllocationCounter watch;
        auto probe = std::make_unique<int> (1);
        // Shows that the counter does notice an allocation in this binary. Without this, the count
        // of 0 at the end would prove nothing.
        ASSERT_EQ (watch.count(), 1);
    }

    DrumKitPlayer player;
    player.publishKit (qm::drums::loadKit ("classic", 48000.0));
    play (player, 512);
    // Published after a block with the first kit and before counting starts, so the first counted
    // block also goes through the kit change.
    player.publishKit (qm::drums::loadKit ("studio", 48000.0));

    Block b (512);
    // Created after the kits and the buffer, whose own allocations must not count.
    qm::test::AllocationCounter counter;

    for (int block = 0; block < 200; ++block)
    {
        player.previewHit (lanes::snare, 90);
        ASSERT_TRUE (b.begin (player));
        // Blocks 0, 50, 100 and 150 also fade all voices, so that path is covered by the count
        // too.
        if (block % 50 == 0)
            player.allNotesOff();
        for (int lane = 0; lane < qm::drums::numLanes; ++lane)
            player.noteOn (lane, 100, lane * 40);
        player.endBlock();
    }

    EXPECT_EQ (counter.count(), 0);
}
