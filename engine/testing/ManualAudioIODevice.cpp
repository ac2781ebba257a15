/*
 * Simulates an audio device in memory: inputs come from signal functions and delayed copies of the
 * outputs, and what the callback plays is captured for reading back. A device is opened, then
 * started with a callback, and blocks then flow either from pump and pumpSamples on the caller's
 * thread or from a thread that keeps real time. The two ways exclude each other, and both end in
 * deliverPiece. The sample position set to 0 by open is the common timeline of the signals and the
 * loop histories.
 */
#include "engine/testing/ManualAudioIODevice.h"
#include "engine/testing/ManualAudioIODeviceType.h"

namespace qm::eng
{

// Delivers blocks at the pace of the sample rate, for example every 10 ms for 480 samples at 48000
// Hz.
class ManualAudioIODevice::RealtimeThread final : public juce::Thread
{
public:
    explicit RealtimeThread (ManualAudioIODevice& d) : juce::Thread ("Manual audio device"), device (d) {}

    void run() override
    {
        const double blockMs = 1000.0 * device.blockSize / device.sampleRate;
        auto due = juce::Time::getMillisecondCounterHiRes();

        while (! threadShouldExit())
        {
            device.deliver (device.blockSize);
            // Due times advance by the exact block length rather than from the present time, so
            // rounding in the waits does not add up and late blocks are caught up without waiting.
            due += blockMs;
            const auto wait = due - juce::Time::getMillisecondCounterHiRes();

            if (wait > 1.0)
                this->wait ((int) wait);
        }
    }

private:
    ManualAudioIODevice& device;
};

ManualAudioIODevice::ManualAudioIODevice (const ManualDeviceLayout& s, const juce::String& typeName,
                                          ManualAudioIODeviceType* o)
    : juce::AudioIODevice (s.name, typeName), layout (s), owner (o)
{
    signals.resize ((size_t) layout.inputNames.size());
}

ManualAudioIODevice::~ManualAudioIODevice()
{
    close();

    if (auto* t = owner.get())
        t->forgetDevice (this);
}

void ManualAudioIODevice::setInputSignal (int inputChannel, Signal signal)
{
    if (juce::isPositiveAndBelow (inputChannel, (int) signals.size()))
        signals[(size_t) inputChannel] = std::move (signal);
}

bool ManualAudioIODevice::loopOutputToInput (int outputChannel, int inputChannel, int delaySamples, float gain)
{
    // An input is filled before the callback produces the output of the same sample, so a loop
    // needs a delay of at least one sample.
    if (delaySamples < 1)
        return false;

    Loop loop;
    loop.outputChannel = outputChannel;
    loop.inputChannel = inputChannel;
    loop.delay = delaySamples;
    loop.gain = gain;
    prepareLoop (loop);
    loops.push_back (std::move (loop));
    return true;
}

void ManualAudioIODevice::clearLoops()
{
    loops.clear();
}

void ManualAudioIODevice::prepareLoop (Loop& loop) const
{
    // Room for the delay and one whole block; output from before the loop existed counts as silence.
    loop.history.assign ((size_t) (loop.delay + juce::jmax (blockSize, layout.defaultBufferSize, 1)), 0.0f);
}

juce::String ManualAudioIODevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                                        double newRate, int newBlockSize)
{
    // The old callback and the realtime thread must be finished before the buffers they use are
    // resized.
    close();
    lastError.clear();

    if (unplugged)
        return lastError = "The device has been unplugged.";

    if (layout.openError.isNotEmpty())
        return lastError = layout.openError;

    sampleRate = newRate > 0.0 ? newRate : layout.sampleRates[0];
    blockSize = newBlockSize > 0 ? newBlockSize : layout.defaultBufferSize;

    activeInputs = inputChannels;
    // Clears the bits of channels the layout lacks: with two inputs, a mask of channels 0, 1 and 3
    // keeps 0 and 1.
    activeInputs.setRange (layout.inputNames.size(), juce::jmax (0, activeInputs.getHighestBit() + 1), false);
    activeOutputs = outputChannels;
    activeOutputs.setRange (layout.outputNames.size(), juce::jmax (0, activeOutputs.getHighestBit() + 1), false);

    inputIndices.clear();
    outputIndices.clear();

    // The callback sees active channels packed together: with channels 0 and 2 active, buffer 1
    // belongs to channel 2.
    for (int c = 0; c < layout.inputNames.size(); ++c)
        if (activeInputs[c])
            inputIndices.push_back (c);

    for (int c = 0; c < layout.outputNames.size(); ++c)
        if (activeOutputs[c])
            outputIndices.push_back (c);

    inputBuffers.setSize (juce::jmax (1, (int) inputIndices.size()), blockSize);
    outputBuffers.setSize (juce::jmax (1, (int) outputIndices.size()), blockSize);
    inputPointers.assign (inputIndices.size(), nullptr);
    outputPointers.assign (outputIndices.size(), nullptr);

    // Unlike the output buffers, the capture has a row for every output of the layout, so it is
    // indexed by device channel.
    capture.setSize (juce::jmax (1, layout.outputNames.size()),
                     juce::jmax (1, (int) std::ceil (layout.captureSeconds * sampleRate)));
    capture.clear();
    capturedLength = 0;

    // The histories are sized by block length and indexed by sample position, so both a new size
    // and the return to position 0 call for fresh ones.
    for (auto& loop : loops)
        prepareLoop (loop);

    samplePosition = 0;
    numCallbacks = 0;
    opened = true;
    return {};
}

void ManualAudioIODevice::close()
{
    stop();
    opened = false;
}

void ManualAudioIODevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (! opened || unplugged || newCallback == nullptr || newCallback == callback)
        return;

    stop();
    // The callback is prepared before it is installed, so no block can reach it earlier.
    newCallback->audioDeviceAboutToStart (this);
    callback = newCallback;
}

void ManualAudioIODevice::stop()
{
    // The thread has to end first, because deliverPiece uses the callback without a lock.
    stopRealtime();

    // Cleared before the callback is told, so a nested stop does not tell it twice.
    if (auto* old = std::exchange (callback, nullptr))
        old->audioDeviceStopped();
}

void ManualAudioIODevice::markUnplugged()
{
    unplugged = true;
    stop();
}

bool ManualAudioIODevice::pump (int numBlocks)
{
    if (callback == nullptr || unplugged || isRealtime())
        return false;

    for (int i = 0; i < numBlocks; ++i)
        deliver (blockSize);

    return true;
}

bool ManualAudioIODevice::pumpSamples (int numSamples)
{
    if (callback == nullptr || unplugged || isRealtime())
        return false;

    // The last block may be short: 1200 samples in blocks of 512 arrive as 512, 512 and 176.
    for (int done = 0; done < numSamples; done += blockSize)
        deliver (juce::jmin (blockSize, numSamples - done));

    return true;
}

bool ManualAudioIODevice::startRealtime()
{
    if (callback == nullptr || unplugged || isRealtime())
        return false;

    realtimeThread = std::make_unique<RealtimeThread> (*this);
    realtimeThread->startThread (juce::Thread::Priority::high);
    return true;
}

void ManualAudioIODevice::stopRealtime()
{
    if (realtimeThread != nullptr)
    {
        // Waits without limit for the current block to end, so it must not be called from the
        // callback on that thread.
        realtimeThread->stopThread (-1);  // a thread killed by force aborts the process
        realtimeThread.reset();
    }
}

bool ManualAudioIODevice::isRealtime() const noexcept
{
    return realtimeThread != nullptr;
}

// A piece may not outlast the shortest loop delay, or its input would need output the callback has
// yet to make. With blocks of 512 and a delay of 64, the callback gets eight pieces of 64.
int ManualAudioIODevice::longestPiece() const noexcept
{
    auto piece = blockSize;

    for (auto& loop : loops)
        piece = juce::jmin (piece, loop.delay);

    return juce::jmax (1, piece);
}

void ManualAudioIODevice::deliver (int numSamples)
{
    const auto piece = longestPiece();

    for (int done = 0; done < numSamples; done += piece)
        deliverPiece (juce::jmin (piece, numSamples - done));
}

void ManualAudioIODevice::deliverPiece (int n)
{
    const auto start = samplePosition.load();

    for (size_t k = 0; k < inputIndices.size(); ++k)
    {
        const auto channel = inputIndices[k];
        auto* in = inputBuffers.getWritePointer ((int) k);
        // Signals are asked by absolute position, so their samples do not depend on how the blocks
        // are cut.
        auto& signal = signals[(size_t) channel];

        for (int i = 0; i < n; ++i)
            in[i] = signal ? signal (start + i) : 0.0f;

        for (auto& loop : loops)
        {
            if (loop.inputChannel != channel)
                continue;

            const auto size = (juce::int64) loop.history.size();

            for (int i = 0; i < n; ++i)
                if (const auto from = start + i - loop.delay; from >= 0)
                    in[i] += loop.gain * loop.history[(size_t) (from % size)];
        }

        inputPointers[k] = in;
    }

    for (size_t k = 0; k < outputIndices.size(); ++k)
    {
        outputPointers[k] = outputBuffers.getWritePointer ((int) k);
        // The outputs are prefilled with junk, so samples the callback fails to write show up in
        // the capture and the loops instead of passing as silence.
        juce::FloatVectorOperations::fill (outputPointers[k], junkSample, n);
    }

    const juce::AudioIODeviceCallbackContext context;
    callback->audioDeviceIOCallbackWithContext (inputPointers.data(), (int) inputPointers.size(),
                                                outputPointers.data(), (int) outputPointers.size(), n, context);

    const auto captured = capturedLength.load();
    // A full capture keeps its beginning and drops what follows, while the device runs on.
    const auto toCapture = juce::jmin (n, capture.getNumSamples() - captured);

    for (size_t k = 0; k < outputIndices.size(); ++k)
        if (toCapture > 0)
            capture.copyFrom (outputIndices[k], captured, outputPointers[k], toCapture);

    capturedLength = captured + juce::jmax (0, toCapture);

    // Written after the callback, for later pieces to read. An inactive output stores silence,
    // which also overwrites old samples in the ring.
    for (auto& loop : loops)
    {
        const auto size = (juce::int64) loop.history.size();
        const auto k = std::find (outputIndices.begin(), outputIndices.end(), loop.outputChannel);
        const float* out = k != outputIndices.end() ? outputPointers[(size_t) (k - outputIndices.begin())] : nullptr;

        for (int i = 0; i < n; ++i)
            loop.history[(size_t) ((start + i) % size)] = out != nullptr ? out[i] : 0.0f;
    }

    // Moves on last, since the signals, loop reads and history writes of this piece all count from
    // the same start.
    samplePosition = start + n;
    ++numCallbacks;
}

std::vector<float> ManualAudioIODevice::getCapturedOutput (int outputChannel) const
{
    if (! activeOutputs[outputChannel] || ! juce::isPositiveAndBelow (outputChannel, capture.getNumChannels()))
        return {};

    auto* data = capture.getReadPointer (outputChannel);
    return { data, data + capturedLength.load() };
}

void ManualAudioIODevice::clearCapture()
{
    // Only the length goes back to 0: the timeline and the loops run on, so the capture then
    // begins at the current sample position.
    capturedLength = 0;
}

} // namespace qm::eng
