/*
 * Builds small edits from generated wave files, renders them offline and checks the result sample
 * by sample. The usual path is a track, a clip on a file from writeFixture, a call to render, and
 * then maxError against a formula for the expected sample at a given channel and index. Where no
 * simple formula serves, the reference is a second render or the bytes JUCE's own writer makes.
 * Tests share the fixture's edit, engine and temp folder, so a test that loops over cases replaces
 * the edit before adding tracks, or earlier clips would still be in the mix.
 */
#include "tests/engine/PlaybackTestKit.h"

#include "engine/core/Decibels.h"
#include "engine/model/TempoSequence.h"

namespace qm::eng::test
{

namespace
{
    // Sample indices in the expectations are clip times multiplied by this, so 0.25 s is written
    // as 12000; changing it means changing those literals too.
    constexpr double rate = 48000.0;
}

TEST_F (PlaybackTest, ClipWithOffsetGainAndFadesRendersSampleExact)
{
    auto track = addTrack();
    // The clip sits at 1.0 to 2.5 s on the timeline and starts 0.25 s into its file, so it reads
    // file time 0.25 to 1.75 s, well within the 3 s written.
    auto clip = track->insertWaveClip ("Take", writeFixture ("take", 3.0), { { 1.0, 2.5 }, 0.25 }, false);
    clip->setGainDB (-6.0f);
    clip->setFadeIn (0.1);
    clip->setFadeOut (0.2);

    auto rendered = render (0.0, 3.0);
    ASSERT_EQ (rendered.getNumSamples(), 144000);

    auto gain = std::pow (10.0, -6.0 / 20.0);

    auto error = maxError (rendered, [&] (int ch, int i)
    {
        // 1.0 s is sample 48000 and 2.5 s is sample 120000. The end is exclusive, so sample 120000
        // must already be silent.
        if (i < 48000 || i >= 120000)
            return 0.0f;

        // Both fades are linear. The fade in is 0.1 s or 4800 samples and gives exactly 0 on the
        // clip's first sample; the fade out is 9600 samples and still gives 1/9600 on the last
        // one, 119999.
        auto fadeIn = juce::jmin (1.0, (i - 48000) / 4800.0);
        auto fadeOut = juce::jmin (1.0, (120000 - i) / 9600.0);
        // The position within the clip plus the 0.25 s offset (12000 samples) gives the file
        // sample, so output 48000 must hold file sample 12000.
        return (float) (gain * fadeIn * fadeOut * fixtureSample (ch, i - 48000 + 12000));
    });

    EXPECT_LT (error, 1.0e-6f);
}

TEST_F (PlaybackTest, RenderStartingInsideAClipReadsFromThere)
{
    auto track = addTrack();
    track->insertWaveClip ("Take", writeFixture ("take", 3.0), { { 1.0, 3.0 }, 0.0 }, false);

    auto rendered = render (1.5, 2.0);
    ASSERT_EQ (rendered.getNumSamples(), 24000);
    // The render starts 0.5 s after the clip does, so output sample 0 must be file sample 24000,
    // not the start of the file.
    EXPECT_LT (maxError (rendered, [] (int ch, int i) { return fixtureSample (ch, i + 24000); }), 1.0e-6f);
}

TEST_F (PlaybackTest, FileAtAnotherRateIsResampledBandLimited)
{
    // The phase is computed at the file's own rate, 44100, so the tone is 1 kHz only if the render
    // converts the rate.
    auto sine = [] (int, juce::int64 i) { return (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / 44100.0)); };
    auto track = addTrack();
    track->insertWaveClip ("Sine", writeFixture ("sine", 2.0, 44100.0, sine), { { 0.0, 2.0 }, 0.0 }, false);

    auto rendered = render (0.0, 2.0);
    ASSERT_EQ (rendered.getNumSamples(), 96000);

    // Away from the clip's edges the render must be the same sine at 48 kHz: same frequency,
    // amplitude and phase, with only a small residual.
    double signal = 0.0, residual = 0.0, sumSin = 0.0, sumCos = 0.0;
    int crossings = 0;
    // Skips 0.1 s at each end. The 86400 samples left are exactly 1800 periods of 48 samples, so
    // the sine and cosine sums below are not skewed by a partial period.
    const int from = 4800, to = 91200;

    for (int i = from; i < to; ++i)
    {
        auto phase = 2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate;
        auto expected = 0.5 * std::sin (phase);
        auto got = (double) rendered.getSample (0, i);
        signal += expected * expected;
        // The difference is taken sample against sample, so a shift in time raises the residual
        // even when pitch and level are right.
        residual += (got - expected) * (got - expected);
        sumSin += got * std::sin (phase);
        sumCos += got * std::cos (phase);

        // The first sample has no predecessor inside the window, so counting starts with the
        // second.
        if (i > from && (rendered.getSample (0, i - 1) < 0.0f) != (rendered.getSample (0, i) < 0.0f))
            ++crossings;
    }

    // For a sine of amplitude A over N samples the two sums combine to A * N / 2 whatever its
    // phase, so doubling and dividing by N gives A. This keeps the level check independent of the
    // phase, which the residual covers.
    auto amplitude = 2.0 * std::sqrt (sumSin * sumSin + sumCos * sumCos) / (to - from);
    EXPECT_NEAR (20.0 * std::log10 (amplitude / 0.5), 0.0, 0.1);
    // Two sign changes make one period. The window is 1.8 s, so 3600 crossings give 1000 Hz, and
    // one crossing more or less moves the result by about 0.28 Hz.
    EXPECT_NEAR (crossings / 2.0 / ((to - from) / rate), 1000.0, 1.0);
    // This is a power ratio, so -60 dB means the RMS error is below a thousandth of the signal's
    // RMS.
    EXPECT_LT (10.0 * std::log10 (residual / signal), -60.0);
}

TEST_F (PlaybackTest, NanOrInfinityInAFileAtAnotherRateRendersAsSilenceAtThatSample)
{
    // Stray samples near block edges and at a clip's start, where the kernel groups outputs.
    const std::vector<juce::int64> stray { 0, 1000, 1001, 2755, 30000 };
    auto withStray = [&] (float value)
    {
        return [&stray, value] (int ch, juce::int64 i)
        {
            // Each stray index affects one channel, picked by its parity: 0, 1000 and 30000 on the
            // left, 1001 and 2755 on the right. The other channel keeps its normal sample there,
            // so a fault spreading across channels would show.
            return std::find (stray.begin(), stray.end(), i) != stray.end() && ch == (int) (i % 2) ? value : fixtureSample (ch, i);
        };
    };

    // Renders a one second clip whose stray samples hold the given value. The edit is replaced
    // first so that the previous value's clip is not mixed in, and renderCount goes into the name
    // to keep the files apart.
    auto renderClip = [&] (float value)
    {
        edit = makeEdit();
        auto file = writeFixture ("clip" + juce::String (renderCount), 1.0, 44100.0, withStray (value));
        addTrack()->insertWaveClip ("Clip", file, { { 0.0, 1.0 }, 0.0 }, false);
        return render (0.0, 1.0);
    };

    // The reference has plain zeros at the same indices, so a NaN or infinity has to act exactly
    // like a zero input sample, including in the neighbouring outputs that the resampling kernel
    // spreads it over.
    const auto expected = renderClip (0.0f);

    for (auto value : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (value);
        const auto rendered = renderClip (value);
        ASSERT_EQ (rendered.getNumSamples(), expected.getNumSamples());

        // Compares bits instead of using a tolerance, because a NaN difference can slip through a
        // maximum or a less-than test.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (std::memcmp (rendered.getReadPointer (ch), expected.getReadPointer (ch),
                                    sizeof (float) * (size_t) expected.getNumSamples()), 0) << ch;
    }
}

TEST_F (PlaybackTest, PluginLatencyIsCompensatedOnTrackAndClipChains)
{
    // Two tracks play the same file at the same time and only one passes through the delay. If the
    // latency were not compensated, the copies would be out of step and would not add up to twice
    // the signal.
    for (auto onClip : { false, true })
    {
        SCOPED_TRACE (onClip ? "delay on the clip" : "delay on the track");
        edit = makeEdit();
        auto file = writeFixture ("take", 2.0);
        auto plain = addTrack();
        auto delayed = addTrack();
        plain->insertWaveClip ("A", file, { { 0.5, 1.5 }, 0.0 }, false);
        auto clip = delayed->insertWaveClip ("B", file, { { 0.5, 1.5 }, 0.0 }, false);
        ASSERT_NE (addPlugin (onClip ? clip->pluginList : delayed->pluginList, "test.delay", 0), nullptr);

        auto rendered = render (0.0, 2.0);
        ASSERT_EQ (rendered.getNumSamples(), 96000);
        EXPECT_LT (maxError (rendered, [] (int ch, int i)
        {
            // The clip must still start at 0.5 s, sample 24000, and end at 72000. Delaying the
            // plain track to match is therefore not enough: the shared latency must also be taken
            // off the start of the output.
            return i >= 24000 && i < 72000 ? 2.0f * fixtureSample (ch, i - 24000) : 0.0f;
        }), 1.0e-6f);
    }
}

TEST_F (PlaybackTest, SendsReachTheReturnBusAndStemsKeepOnlyTheirShare)
{
    auto file = writeFixture ("take", 2.0);
    auto vocal = addTrack();
    auto other = addTrack();
    auto bus = addTrack();
    vocal->insertWaveClip ("Vocal", file, { { 0.0, 1.0 }, 0.0 }, false);
    other->insertWaveClip ("Other", file, { { 1.0, 2.0 }, 0.0 }, false);

    for (auto* t : { vocal.get(), other.get() })
    {
        // Inserting directly after the volume plugin makes this a send of the signal after the
        // fader.
        auto send = t->pluginList.insertPlugin (AuxSendPlugin::create(), t->pluginList.indexOf (t->getVolumePlugin()) + 1);
        ASSERT_NE (send, nullptr);
        dynamic_cast<AuxSendPlugin&> (*send).setGainDb (-6.0f);
    }

    // The return goes at index 0 and the gain at index 1, so the gain doubles what the bus has
    // received.
    ASSERT_NE (bus->pluginList.insertPlugin (AuxReturnPlugin::create(), 0), nullptr);
    auto busGain = addPlugin (bus->pluginList, "test.gain", 1);
    busGain->state.setProperty ("gain", 2.0f, nullptr);
    auto masterGain = addPlugin (edit->getMasterPluginList(), "test.gain");
    masterGain->state.setProperty ("gain", 0.5f, nullptr);

    // Each track is heard directly and again through the bus: 1 + 0.501 * 2 is about 2.002. With
    // the master gain of 0.5 the mix comes to about 1.001 times the source.
    auto share = 1.0 + dbToGain (-6.0f) * 2.0;
    auto expected = [&] (bool withOther, double master)
    {
        // Captures by copy because the returned lambda outlives the parameters it uses.
        return [=] (int ch, int i)
        {
            // The two clips do not overlap: the vocal fills the first second and the other track
            // the second one. A stem without the other track must therefore be silent from sample
            // 48000 on.
            auto dry = i < 48000 ? fixtureSample (ch, i) : (withOther ? fixtureSample (ch, i - 48000) : 0.0f);
            return (float) (dry * share * master);
        };
    };

    auto mix = render (0.0, 2.0);
    EXPECT_LT (maxError (mix, expected (true, 0.5)), 1.0e-6f);

    auto stem = render (0.0, 2.0, rate, [&] (Renderer::Parameters& p)
    {
        // The other track is left out although it also sends to the bus, so neither its direct
        // sound nor its share through the return may appear in the stem.
        p.tracksToDo = { bus->itemID, vocal->itemID };
        p.useMasterPlugins = false;
    });
    EXPECT_LT (maxError (stem, expected (false, 1.0)), 1.0e-6f);
}

TEST_F (PlaybackTest, MidiNotesReachPluginsExactToTheSample)
{
    // At 90 BPM a beat lasts 2/3 s, which is 32000 samples.
    edit->getTempoSequence().getTempo (0)->setBpm (90.0);
    auto track = addTrack (false);
    auto recorder = addPlugin (track->pluginList, "test.midirecorder");
    auto beat = 60.0 / 90.0;
    auto clip = track->insertMIDIClip ("Beat", { 0.0, 4 * beat });

    for (auto [pitch, start] : { std::pair { 36, 0.0 }, { 38, 1.0 }, { 42, 2.5 } })
        clip->getSequence().addNote (pitch, start, 0.25, 100, 0, &edit->getUndoManager());

    // Split in two and trim the right part's start: every note must still sound exactly once.
    auto right = track->splitClip (*clip, 2 * beat);
    ASSERT_NE (right, nullptr);
    // The trim moves the right part's start from beat 2 to beat 2.2. The note at beat 2.5 is still
    // inside and must keep its place on the timeline.
    right->setStart (2.2 * beat, false, false);

    // With blocks of 480 samples the notes at 32000 and 80000 both fall 320 samples into a block,
    // so rounding events to block starts would fail the test.
    render (0.0, 4 * beat, rate, [] (Renderer::Parameters& p) { p.blockSizeForAudio = 480; });

    auto& rec = dynamic_cast<testing::MidiRecorderPlugin&> (*recorder);
    std::vector<std::pair<int, juce::int64>> ons;

    for (auto& e : rec.events)
        if (e.message.isNoteOn())
            ons.push_back ({ e.message.getNoteNumber(), e.samplePosition });

    std::vector<std::pair<int, juce::int64>> expectedOns;

    // The expected positions are 0, 32000 and 80000. Rounding is needed because 2/3 s is not exact
    // in binary and plain truncation could land one sample early.
    for (auto [pitch, start] : { std::pair { 36, 0.0 }, { 38, 1.0 }, { 42, 2.5 } })
        expectedOns.push_back ({ pitch, (juce::int64) std::llround (start * beat * rate) });

    // Comparing whole vectors also catches a note played twice by the two parts, a missing one, or
    // a wrong order.
    EXPECT_EQ (ons, expectedOns);
    ASSERT_FALSE (rec.allNotesOffPositions.empty());
    EXPECT_EQ (rec.allNotesOffPositions.front(), 0);
}

TEST_F (PlaybackTest, DisabledPluginsAreDroppedOrKeptInLineAsTheBehaviourSays)
{
    struct DroppingBehaviour : public ProgramLimitsBehaviour
    {
        bool dropsDisabledPlugins() override    { return true; }
    };

    for (auto drops : { false, true })
    {
        SCOPED_TRACE (drops ? "dropped" : "kept");
        // The behaviour is handed over when the engine is made, so each case needs a new engine
        // and then a new edit.
        engine = makeEngine (drops ? std::unique_ptr<EngineBehaviour> (std::make_unique<DroppingBehaviour>())
                                   : std::make_unique<ProgramLimitsBehaviour>());
        edit = makeEdit();
        auto file = writeFixture ("take", 1.0);
        auto a = addTrack();
        auto b = addTrack();
        a->insertWaveClip ("A", file, { { 0.0, 1.0 }, 0.0 }, false);
        b->insertWaveClip ("B", file, { { 0.0, 1.0 }, 0.0 }, false);
        addPlugin (b->pluginList, "test.delay", 0)->setEnabled (false);

        ReaderPool readers (engine->getAudioFileManager().formatManager, ReaderPool::Mode::blocking);
        // The delay has a latency of 37 samples. Dropped, it adds nothing to the graph; kept in
        // line, it still counts while disabled.
        EXPECT_EQ (GraphBuilder::build (*edit, {}, readers)->getLatencySamples(), drops ? 0 : 37);

        auto rendered = render (0.0, 1.0);
        // The sound must be the same in both cases: two aligned copies, with no trace of the 37
        // samples.
        EXPECT_LT (maxError (rendered, [] (int ch, int i) { return 2.0f * fixtureSample (ch, i); }), 1.0e-6f);
    }
}

TEST_F (PlaybackTest, RenderFailuresGiveNoFile)
{
    addTrack()->insertWaveClip ("A", writeFixture ("take", 1.0), { { 0.0, 1.0 }, 0.0 }, false);

    Renderer::Parameters emptyRange (*edit);
    emptyRange.destFile = temp.getChildFile ("empty.wav");
    emptyRange.time = { 1.0, 1.0 };
    EXPECT_EQ (Renderer::renderToFile ("Export", emptyRange), juce::File());
    EXPECT_FALSE (emptyRange.destFile.exists());

    Renderer::Parameters unwritable (*edit);
    unwritable.destFile = temp.getChildFile ("empty.wav").getChildFile ("below-a-file.wav");
    unwritable.time = { 0.0, 1.0 };
    // Turning the parent path into an ordinary file makes it impossible to create anything below
    // it. This has to follow the check above that the empty range left no empty.wav behind.
    temp.getChildFile ("empty.wav").replaceWithText ("x");
    EXPECT_EQ (Renderer::renderToFile ("Export", unwritable), juce::File());
}

TEST_F (PlaybackTest, AFailedRenderLeavesTheOldFileAndAVanishedOneIsAFailure)
{
    /** Runs the first steps of a render, then does something to its destination. */
    struct MidwayUI : public UIBehaviour
    {
        std::function<void()> midway;

        // Drives the job to its end on the calling thread. The callback runs once, after the first
        // step, and only if the job asked to be run again, so a render that finishes in one step
        // would never be disturbed.
        void runTaskWithProgressBar (ThreadPoolJobWithProgress& job) override
        {
            for (int step = 0; job.runJob() == ThreadPoolJobWithProgress::jobNeedsRunningAgain; ++step)
                if (step == 0 && midway)
                    midway();
        }
    };

    auto ui = std::make_unique<MidwayUI>();
    // The pointer is taken before ownership moves to the engine, and is valid only as long as
    // midwayEngine lives.
    auto* midwayUI = ui.get();
    Engine::Options options;
    options.storageFolder = temp.getChildFile ("storage2");
    options.useDefaultDeviceTypes = false;
    Engine midwayEngine ("QuillmereTest", std::move (ui), std::make_unique<ProgramLimitsBehaviour>(), options);
    auto songFile = temp.getChildFile ("Song2/Song.quillmereedit");
    auto song = makeEdit (midwayEngine, {}, songFile);
    song->insertNewAudioTrack ({ nullptr, nullptr })->insertWaveClip ("A", writeFixture ("take", 10.0), { { 0.0, 10.0 }, 0.0 }, false);

    auto folder = temp.getChildFile ("Exports");
    auto target = folder.getChildFile ("mix.wav");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (target.replaceWithText ("the previous mix"));

    Renderer::Parameters params (*song);
    params.destFile = target;
    params.time = { 0.0, 10.0 };

    {
        SCOPED_TRACE ("a format the writer refuses");
        // Works on a copy, so the cases below still use the usable bit depth.
        auto refused = params;
        refused.bitDepth = 12;
        EXPECT_EQ (Renderer::renderToFile ("Export", refused), juce::File());
        EXPECT_EQ (target.loadFileAsString(), juce::String ("the previous mix"));
    }

    {
        SCOPED_TRACE ("the folder is removed while the render runs");
        midwayUI->midway = [&] { folder.deleteRecursively(); };
        EXPECT_EQ (Renderer::renderToFile ("Export", params), juce::File());
        // The render must not bring the removed folder back when it comes to deliver its file.
        EXPECT_FALSE (folder.exists());
    }

    {
        SCOPED_TRACE ("the target replaced by a folder while the render runs");
        // The previous case deleted the folder, so it and the old mix have to be set up again.
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (target.replaceWithText ("the previous mix"));
        midwayUI->midway = [&] { target.deleteFile(); target.createDirectory(); };
        EXPECT_EQ (Renderer::renderToFile ("Export", params), juce::File());
        EXPECT_TRUE (target.isDirectory());
        // The one entry allowed is the directory now standing at the target's path.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles | juce::File::findDirectories, "*"), 1) << "no temporary left";
    }

    // With the callback cleared and the path free again, the same parameters must succeed, which
    // shows that the failures above came from the interference and not from the edit.
    midwayUI->midway = nullptr;
    ASSERT_TRUE (target.deleteRecursively());
    EXPECT_EQ (Renderer::renderToFile ("Export", params), target);
    EXPECT_EQ (qm::test::readAudio (target).getNumSamples(), 480000);
}

TEST_F (PlaybackTest, UnusableSourcesPlaySilenceInsteadOfHangingOrThrowing)
{
    auto good = writeFixture ("take", 1.0);

    // A header claiming 2,000,000,000 Hz (rate and byte rate patched in place).
    auto hugeRate = writeFixture ("huge", 0.1);
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (hugeRate.loadFileAsData (bytes));
        auto* begin = static_cast<juce::uint8*> (bytes.getData());
        const char tag[] = "fmt ";
        // Searches for the chunk because others may come before it. The range leaves out the tag's
        // terminating zero, and a failed search returns the end, which the next assertion rejects.
        auto* fmt = std::search (begin, begin + bytes.getSize(), tag, tag + 4);
        ASSERT_LT (fmt, begin + bytes.getSize() - 16);
        auto* header = fmt - 12;   // where a plain header has its rate at 24
        // Confirms that the computed position really holds the rate before anything is
        // overwritten.
        ASSERT_EQ (juce::ByteOrder::littleEndianInt (header + 24), 48000u);
        const juce::uint32 rateValue = 2000000000u, byteRate = rateValue * 8u;
        std::memcpy (header + 24, &rateValue, 4);
        std::memcpy (header + 28, &byteRate, 4);
        ASSERT_TRUE (hugeRate.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    auto folder = temp.getChildFile ("Song/Audio/folder.flac");
    ASSERT_TRUE (folder.createDirectory());
    auto noExtension = temp.getChildFile ("Song/Audio/folder");
    ASSERT_TRUE (noExtension.createDirectory());

    auto track = addTrack();
    track->insertWaveClip ("Good", good, { { 0.0, 1.0 }, 0.0 }, false);

    for (auto& bad : { hugeRate, folder, noExtension })
    {
        // The clip is inserted with the good file and only then pointed at the bad one, so the
        // test reaches playback without relying on insertion to accept an unusable source.
        auto clip = addTrack()->insertWaveClip ("Bad", good, { { 0.0, 1.0 }, 0.0 }, false);
        clip->state.setProperty (IDs::source, bad.getFullPathName(), nullptr);
        EXPECT_FALSE (engine->getAudioFileManager().getInfo (bad).valid) << bad.getFileName();
    }

    auto rendered = render (0.0, 1.0);
    // Only the first clip may be heard. A bad clip that still played the good file would double
    // the level.
    EXPECT_LT (maxError (rendered, fixtureSample), 1.0e-6f);
}

TEST_F (PlaybackTest, SplittingFadedClipsLeavesTheRenderUnchanged)
{
    auto track = addTrack();
    // One clip is at the render's rate and the other must be resampled, so both reading paths are
    // tested across the cuts.
    auto same = track->insertWaveClip ("Take", writeFixture ("take", 3.0), { { 0.5, 2.5 }, 0.25 }, false);
    auto other = addTrack()->insertWaveClip ("Other", writeFixture ("other", 3.0, 44100.0), { { 0.5, 2.5 }, 0.25 }, false);

    for (auto clip : { same, other })
    {
        clip->setGainDB (-3.0f);
        clip->setFadeIn (0.3);
        clip->setFadeOut (0.4);
    }

    auto before = render (0.0, 3.0);

    for (auto clip : { same, other })
    {
        // The cuts at 1.25 and 2.0 s lie between the fades, which cover 0.5 to 0.8 s and 2.1 to
        // 2.5 s. The inner pieces must gain no fade of their own, and the outer ones must keep
        // theirs.
        auto middle = clip->getClipTrack()->splitClip (*clip, 1.25);
        ASSERT_NE (middle, nullptr);
        ASSERT_NE (middle->getClipTrack()->splitClip (*middle, 2.0), nullptr);
    }

    // The unsplit render is the reference, so resampling must carry on across each cut as if it
    // were not there.
    EXPECT_TRUE (qm::test::identical (render (0.0, 3.0), before));
}

TEST_F (PlaybackTest, AFaderMovedBetweenRendersAppliesFromTheFirstSample)
{
    auto track = addTrack();
    track->insertWaveClip ("A", writeFixture ("take", 1.0), { { 0.0, 1.0 }, 0.0 }, false);
    auto fader = track->getVolumePlugin();
    ASSERT_NE (fader, nullptr);

    // The first render uses the fader's starting values, so the second one would show any level
    // carried over or ramped from them.
    EXPECT_LT (maxError (render (0.0, 1.0), fixtureSample), 1.0e-6f);

    fader->setVolumeDb (-12.0f);
    fader->setPan (0.5f);
    auto gain = juce::Decibels::decibelsToGain (-12.0f);
    auto rendered = render (0.0, 1.0);
    // Pan 0.5 scales the left by 0.5 and the right by 1.5. With -12 dB, about 0.251, that gives
    // roughly 0.126 and 0.377, due in full at sample 0.
    EXPECT_LT (maxError (rendered, [&] (int ch, int i) { return gain * (ch == 0 ? 0.5f : 1.5f) * fixtureSample (ch, i); }), 1.0e-6f);
}

TEST_F (PlaybackTest, IntegerRendersHoldTheBytesJucesConversionWrites)
{
    // Full scale and past it, a rounding tie (0.5 of the int range), the smallest steps, infinities,
    // NaN, then a spread of ordinary values; the channels take the table at different offsets.
    const std::vector<float> table { 0.0f, -0.0f, 1.0f, -1.0f, 1.5f, -1.5f, 0.99999994f, -0.99999994f, 0.5f, -0.5f,
                                     1.0f / 32768.0f, -1.0f / 32768.0f, 0.5f / 32768.0f, 1.0f / 8388608.0f, 1.0e-30f,
                                     std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                     std::numeric_limits<float>::quiet_NaN() };
    auto signal = [&] (int ch, juce::int64 i)
    {
        // The right channel starts three entries further on, so at sample 0 the left holds 0.0 and
        // the right -1.0. A mix-up of the channels changes the bytes.
        auto k = (size_t) (i + 3 * ch);
        return k < table.size() ? table[k] : (float) (1.2 * std::sin ((double) k * 0.37));
    };

    addTrack()->insertWaveClip ("A", writeFixture ("table", 0.01, rate, signal), { { 0.0, 0.01 }, 0.0 }, false);
    // This float render is the input for JUCE's writer below, so the comparison covers only the
    // conversion to integers, whatever rendering made of the special values.
    auto asFloat = render (0.0, 0.01);
    ASSERT_EQ (asFloat.getNumSamples(), 480);

    for (auto bits : { 16, 24 })
    {
        SCOPED_TRACE (bits);
        juce::File file;
        // Keeps the destination path so that the file's raw bytes can be compared, not just the
        // decoded samples.
        render (0.0, 0.01, rate, [&] (Renderer::Parameters& p) { p.bitDepth = bits; file = p.destFile; });

        // JUCE's writer given the same floats.
        auto expected = temp.getChildFile ("expected-" + juce::String (bits) + ".wav");
        {
            // The inner scope destroys the writer, which completes the header and closes the file
            // before its bytes are read.
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (expected.createOutputStream().release(),
                                                                                  rate, 2, bits, {}, 0));
            ASSERT_NE (writer, nullptr);
            ASSERT_TRUE (writer->writeFromFloatArrays (asFloat.getArrayOfReadPointers(), 2, asFloat.getNumSamples()));
        }

        const auto want = qm::test::bytesOf (expected);
        // 480 frames of two channels at two bytes make 1920 bytes, so two empty or truncated files
        // cannot pass as equal.
        ASSERT_GT (want.getSize(), 480u * 2u * 2u);
        EXPECT_EQ (qm::test::bytesOf (file), want);
    }
}

TEST_F (PlaybackTest, TwentyFourBitRenderHoldsTheSignal)
{
    addTrack()->insertWaveClip ("A", writeFixture ("take", 1.0), { { 0.0, 1.0 }, 0.0 }, false);
    auto rendered = render (0.0, 1.0, rate, [] (Renderer::Parameters& p) { p.bitDepth = 24; });
    // A 24-bit step is about 1.2e-7, so its rounding fits the tolerance. A file written at 16
    // bits, with steps of about 3.1e-5, would fail.
    EXPECT_LT (maxError (rendered, fixtureSample), 1.0e-6f);
}

} // namespace qm::eng::test
