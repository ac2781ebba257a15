#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

namespace qm
{

/** What a song separation ended with: ok, or a sentence for the user. */
struct SeparationResult
{
    bool ok = false;
    juce::String error;
};

/** Takes the singing out of a song with the vocal model, run by ONNX Runtime on the CPU.

    Static functions only. Every call blocks and runs on the caller's (worker) thread; progress
    functions are called there too. One loaded separator must not run on two threads at once:
    each job loads its own.
*/
class VocalSeparator
{
public:
    /** Runs one model segment: n samples of each input channel in, the vocal's n samples of each
        channel out; false on any failure. Empty when no model is loaded. */
    using Separator = std::function<bool (const float* inL, const float* inR, int n, float* outL, float* outR)>;

    /** Gets a fraction from 0 to 1; returning false asks the work to stop. May be empty. */
    using Progress = std::function<bool (float)>;

    static constexpr int modelSampleRate = 44100;
    static constexpr int segmentLength = 343980;           // 7.8 s at 44,100 Hz
    static constexpr int segmentHop = 257985;              // three quarters of a segment
    static constexpr int segmentOverlap = segmentLength - segmentHop;
    static constexpr int vocalSource = 3;
    static constexpr int numSources = 4;

    static const char* const modelFileName;

    //==============================================================================
    /** Where the model is: the first existing of the bundle's resources, "Models" beside the
        executable and the per-user "Models" folder; the per-user one when none exists. */
    static juce::File modelFile();

    /** True when modelFile() exists. */
    static bool isModelInstalled();
    /** What a window says when a song is to be separated and the model is not installed: the
        loader's own message would name an empty path, and the singer needs to know what to do. */
    static constexpr const char* modelMissingText = "Install the Vocal remover in Setup to take the vocals out of songs.";

    /** Loads the model. On failure the result is empty and error holds the runtime's message,
        "The installed ONNX Runtime is too old for the vocal model." or "The vocal model couldn't
        be loaded."; on success error is untouched. Never throws. */
    static Separator loadModel (const juce::File& model, juce::String& error);

    /** The runtime's worker threads for one run: half the physical cores, at least one. */
    static int intraOpThreadsFor (int physicalCores) noexcept;

    //==============================================================================
    /** Separates a song file into a backing stem (the song without its vocal) and a vocal stem:
        44,100 Hz, two-channel, 24-bit WAV files. Never throws.

        The song is streamed a segment at a time, so memory stays the same whatever its length.
        The input must be a regular file, read with the format its extension names. The stems are
        written and finished beside their targets and replace them only when both are complete, by
        two renames (backing first); a stop or a failure leaves the old files as they were. Hidden
        temporaries that an interrupted separation left beside the stems go when the next starts.
    */
    static SeparationResult separate (const juce::File& input, const juce::File& backing, const juce::File& vocals,
                                      const Separator&, Progress);

    /** separate() without the exception guard. */
    static SeparationResult separateFile (const juce::File& input, const juce::File& backing, const juce::File& vocals,
                                          const Separator&, Progress);

    /** Separates a whole 44,100 Hz mix held in memory into its vocal (two channels, the mix's
        length). On false, reason is "Stopped." when the progress function asked to stop, else
        "The vocal model couldn't process this song.". */
    static bool separateBuffer (const juce::AudioBuffer<float>& mix, juce::AudioBuffer<float>& vocal,
                                const Separator&, Progress, juce::String& reason);

    /** Replaces the file with the buffer as a 44,100 Hz, two-channel, 24-bit WAV file. */
    static bool writeWav (const juce::File&, const juce::AudioBuffer<float>&);

    /** Deletes the hidden partial files that separations into the folder left when they were
        killed, for stems of any name, last written before the given time (a separation writing
        now keeps its own); the stems themselves stay. Returns how many went. */
    static int removeLeftoversIn (const juce::File& folder, juce::Time writtenBefore);

    //==============================================================================
    /** How many runtime environments this process has made (one at most, once a load succeeded). */
    static int environmentsCreatedForTesting();

    /** loadModel() asking the runtime for another API version, to see a runtime that is too old. */
    static Separator loadModelWithApiVersionForTesting (const juce::File& model, juce::String& error, int apiVersion);

private:
    struct Runner;

    VocalSeparator() = delete;
};

} // namespace qm
