#pragma once

#include <juce_core/juce_core.h>

namespace qm
{

/** bar.beat.tick at 960 ticks a beat, from 1.1.000; bars and beats unpadded, ticks three digits. */
juce::String barBeatTickText (double timeSeconds, double bpm, int beatsPerBar);

/** minutes:seconds.milliseconds, minutes unpadded and past 59 (62:05.500). */
juce::String minutesSecondsText (double timeSeconds);

/** "10.0 ms"; "-" when the rate is unknown. */
juce::String latencyText (int samples, double sampleRate);

/** Input plus output latency, each direction counting at least one buffer. */
int roundTripLatency (int inputLatency, int outputLatency, int bufferSize);

/** Whether an output's name looks like a Bluetooth headset, which adds a long delay. */
bool isBluetoothDeviceName (const juce::String& deviceName);

/** The largest available size up to 128, else the smallest; 128 when the list is empty. */
int chooseLowLatencyBufferSize (const juce::Array<int>& availableSizes);

} // namespace qm
