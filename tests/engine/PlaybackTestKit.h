/*
 * Gives playback tests a known signal, an edit to build on and an offline render to measure. A
 * test writes the signal to a WAV file with writeFixture, places it on tracks from addTrack, adds
 * plug-ins with addPlugin, then calls render and compares the result with a per-sample formula
 * through maxError. The edit and the render count belong to the test object, so what a test adds
 * is still there for its later renders.
 */
#pragma once

#include "tests/engine/EngineTestFixture.h"

#include "engine/playback/GraphBuilder.h"
#include "engine/plugins/AuxReturnPlugin.h"
#include "engine/plugins/AuxSendPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "engine/render/Renderer.h"

namespace qm::eng::test
{

/** The deterministic fixture signal: every sample differs from its neighbours, the channels differ. */
inline float fixtureSample (int channel, juce::int64 i)
{
    auto x = (double) i;
    // The terms peak at 0.4, 0.3 and 0.1, so the sum stays within 0.8. The last one climbs from
    // -0.1 at i = 0 to 0.1 at i = 6 and then starts again.
    auto v = 0.4 * std::sin (x * 0.0123) + 0.3 * std::sin (x * 0.000731 + 1.0) + 0.1 * ((i % 7) - 3) / 3.0;
    return (float) (channel == 0 ? v : -0.5 * v);
}

/** Edits, fixture files and renders read back as buffers. */
class PlaybackTest : public EngineTest
{
protected:
    std::unique_ptr<Edit> edit = makeEdit();

    juce::File writeFixture (const juce::String& name, double seconds, double rate = 48000.0,
                             std::function<float (int, juce::int64)> signal = fixtureSample)
    {
        juce::AudioBuffer<float> buffer (2, juce::roundToInt (seconds * rate));

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, signal (ch, i));

        auto file = temp.getChildFile ("Song/Audio/" + name + ".wav");
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (qm::test::writeWav (file, buffer, rate, 32));
        return file;
    }

    AudioTrack::Ptr addTrack (bool defaultPlugins = true)
    {
        auto tracks = getAudioTracks (*edit);
        // Naming the current last track as the one to follow keeps tracks in the order of the
        // calls; an empty edit has none to name.
        return edit->insertNewAudioTrack ({ nullptr, tracks.isEmpty() ? nullptr : tracks.getLast() }, defaultPlugins);
    }

    Plugin::Ptr addPlugin (PluginList& list, const juce::String& type, int index = -1)
    {
        return list.insertPlugin (edit->getPluginCache().createNewPlugin (type, {}), index);
    }

    /** Renders [start, end) as 32-bit float at the rate and returns what the file holds. */
    juce::AudioBuffer<float> render (double start, double end, double rate = 48000.0,
                                     std::function<void (Renderer::Parameters&)> adjust = {})
    {
        Renderer::Parameters params (*edit);
        // The count goes up before use, so a test's renders go to render-1.wav, render-2.wav and
        // so on without overwriting one another.
        params.destFile = temp.getChildFile ("render-" + juce::String (++renderCount) + ".wav");
        params.sampleRateForAudio = rate;
        params.time = { start, end };

        // Runs after the defaults are set, so a test can override them.
        if (adjust)
            adjust (params);

        auto file = Renderer::renderToFile ("Export", params);
        EXPECT_EQ (file, params.destFile);
        return qm::test::readAudio (file);
    }

    /** The largest difference between a render and an expectation per sample. */
    static float maxError (const juce::AudioBuffer<float>& rendered, const std::function<float (int, int)>& expected)
    {
        float worst = 0.0f;

        for (int ch = 0; ch < rendered.getNumChannels(); ++ch)
            for (int i = 0; i < rendered.getNumSamples(); ++i)
                worst = juce::jmax (worst, std::abs (rendered.getSample (ch, i) - expected (ch, i)));

        // An empty buffer gives 0, so a test must check the length separately.
        return worst;
    }

    int renderCount = 0;
};

} // namespace qm::eng::test
