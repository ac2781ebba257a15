/*
 * Times one block of an audio device callback while sixteen inputs record onto sixteen tracks. A
 * hand-driven device stands in for hardware, so audio moves only when the benchmark pumps it. The
 * engine, device and edit are set up in that order, each input is tied to a track, and recording
 * starts before the timed loop. Each pass times one pump, then waits out the block's real
 * duration.
 */
#include <benchmark/benchmark.h>

#include "engine/core/Engine.h"
#include "engine/devices/DeviceManager.h"
#include "engine/devices/EditInputDevices.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/playback/TransportControl.h"
#include "engine/testing/ManualDevicePump.h"
#include "engine/testing/TestSignals.h"

namespace
{
    using namespace qm::eng;

    constexpr int numInputs = 16;
    constexpr int blockSize = 64;
    constexpr double sampleRate = 48000.0;

    struct RecordingBehaviour : public EngineBehaviour
    {
        EditLimits getEditLimits() override                 { return { 400, 1500, 12, 32, 24 }; }
        juce::String recordingFilePattern() override        { return "%projectdir%/Audio/%track%_Take_%take%"; }
    };
}

// Target: the device callback under 10 % of a 64-sample block (133 us) with 16 mono inputs recording
// onto 16 monitored tracks, nothing dropped. Blocks are paced at the device's rate, so the writer
// works as it would live; worst_us is the slowest block.
static void BM_RecordSixteenMonitoredInputs (benchmark::State& state)
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("qm-recording-bench", {}, false);
    folder.createDirectory();

    {
        // This inner scope destroys the edit before the engine, and both before the folder they
        // were given is deleted.
        Engine::Options options;
        options.storageFolder = folder.getChildFile ("storage");
        options.useDefaultDeviceTypes = false;
        Engine engine ("QuillmereBench", nullptr, std::make_unique<RecordingBehaviour>(), options);

        ManualDeviceLayout layout;
        // Cleared first so that the layout holds exactly the inputs In 1 to In 16.
        layout.inputNames.clear();

        for (int i = 0; i < numInputs; ++i)
            layout.inputNames.add ("In " + juce::String (i + 1));

        engine.getDeviceManager().addDeviceTypeForTesting (std::make_unique<ManualAudioIODeviceType> (std::vector<ManualDeviceLayout> { layout }));
        auto& dm = engine.getDeviceManager().deviceManager;
        manualDevice::open (dm, layout, sampleRate, blockSize);
        auto* device = manualDevice::current (dm);

        auto editFile = folder.getChildFile ("Song/Song.quillmereedit");
        Edit::Options editOptions { engine, createEmptyEditState (engine), {} };
        editOptions.editFileRetriever = [editFile] { return editFile; };
        // No tracks to start with: the loop below adds the sixteen itself.
        editOptions.numAudioTracks = 0;
        Edit edit (editOptions);
        AudioTrack* previous = nullptr;
        // Indexed by input number below, so it must hold at least numInputs entries.
        auto instances = edit.getEditInputDevices().getInputInstances();

        for (int i = 0; i < numInputs; ++i)
        {
            auto track = edit.insertNewAudioTrack ({ nullptr, previous });
            track->setName ("Voice " + juce::String (i + 1));
            instances[i]->setTarget (track->itemID, true, nullptr);
            instances[i]->setRecordingEnabled (track->itemID, true);
            instances[i]->owner.setMonitorMode (InputDevice::MonitorMode::automatic);
            device->setInputSignal (i, testSignals::ramp());
            previous = track.get();
        }

        auto& transport = edit.getTransport();
        transport.ensureContextAllocated (true);
        transport.record (false, false);
        // Ten blocks, 640 samples or about 13 ms, run untimed so the first blocks of the recording
        // stay out of the figures.
        manualDevice::pump (dm, 10);

        // 64 / 48000 s, about 1.33 ms.
        const auto blockTime = std::chrono::duration<double> (blockSize / sampleRate);
        double worst = 0.0;

        for (auto _ : state)
        {
            auto start = std::chrono::steady_clock::now();
            manualDevice::pump (dm, 1);
            auto took = std::chrono::duration<double> (std::chrono::steady_clock::now() - start);
            // Only the pump is reported; the wait below falls outside the measured time.
            state.SetIterationTime (took.count());
            worst = std::max (worst, took.count());

            // Measured from the block's start, so a pump of 0.1 ms is followed by about 1.23 ms of
            // waiting. A pump longer than a block gets no wait, and the lost time is not made up
            // later.
            while (std::chrono::steady_clock::now() - start < blockTime)
                std::this_thread::yield();
        }

        juce::int64 dropped = 0;

        for (auto& recorder : transport.getCurrentPlaybackContext()->getRecorders())
            dropped += recorder->getDroppedSamples();

        transport.stop (false, false);
        // Held in seconds, so 0.0002 shows as 200.
        state.counters["worst_us"] = worst * 1.0e6;
        state.counters["dropped"] = (double) dropped;
    }

    folder.deleteRecursively();
}
// Manual time makes the benchmark use the value set in each pass. 3000 blocks at 1.33 ms record
// about four seconds of audio.
BENCHMARK (BM_RecordSixteenMonitoredInputs)->UseManualTime()->Unit (benchmark::kMicrosecond)->Iterations (3000);
