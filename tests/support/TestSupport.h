#pragma once

#include <juce_events/juce_events.h>
#include <juce_audio_basics/juce_audio_basics.h>

namespace qm::test
{

/** How many times longer a child process takes in this build than in a plain one. A sanitized
    program starts and runs several times slower, so a test's time-outs on its children, and its
    waits that must outlast those time-outs, are multiplied by this. */
constexpr int childTimeScale =
   #if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
    4;
   #else
    1;
   #endif

/** Runs the message loop on the calling (message) thread for the given time. */
void pumpMessageLoop (int milliseconds);

/** Runs the message loop until the predicate holds or the time runs out; returns the predicate's last
    answer. The time is a bound, never a wait, so a sanitized build stretches it by childTimeScale. */
bool pumpUntil (const std::function<bool()>& predicate, int timeoutMilliseconds = 5000);

/** Runs the work on a thread of its own and waits for it at most the given time; returns whether it
    finished. Work that hangs is left running (the test fails instead of hanging), so it must own
    everything it touches: capture by value. */
bool finishesWithin (int timeoutMilliseconds, std::function<void()> work);

/** A fresh folder under the test run's private temp root, deleted with its contents when it goes. */
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();

    const juce::File& getFolder() const noexcept     { return folder; }
    juce::File getChildFile (const juce::String& relativePath) const;

private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (TempFolder)
};

/** Writes a buffer as a WAV file (32-bit float unless a bit depth is given); returns false on failure. */
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bitsPerSample = 32);

/** Reads any format the program reads (JUCE's basic formats and FFmpeg's); an empty buffer when unreadable. */
juce::AudioBuffer<float> readAudio (const juce::File& file, double* sampleRateOut = nullptr);

/** Encodes a file with the ffmpeg program, e.g. codec arguments { "-c:a", "aac", "-b:a", "192k" };
    the output's extension picks the container. Returns false when ffmpeg fails. */
bool encodeWithFFmpeg (const juce::File& input, const juce::File& output, const juce::StringArray& codecArguments);

/** A stereo file of a 440 Hz tone at half scale lasting the given seconds, made with the ffmpeg program
    and the codec arguments: ten seconds are encoded once and repeated without encoding again, so an
    hour takes seconds to make. Returns false when ffmpeg fails. */
bool writeLongTone (const juce::File& output, double seconds, double sampleRate, const juce::StringArray& codecArguments);

/** Same channel count, same length and the very same samples, bit for bit. */
bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

/** Whether channel ch of a and b hold the very same samples from start for count samples. */
bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel, int start, int count);

/** The folder that stands in for the user's home during the test run. */
juce::File testHome();

/** The file's bytes; empty when it can't be read. */
juce::MemoryBlock bytesOf (const juce::File&);

/** The names of the files directly inside the folder, in the order the folder lists them. */
juce::StringArray fileNamesIn (const juce::File& folder);

/** Texts every document must carry through saving and opening: one for each C0 control, DEL, the
    two noncharacters XML has no place for (U+FFFE, U+FFFF), a note past the Basic Multilingual
    Plane (U+1F3B5), U+FDD0 (the XML reader's own mark) and plain text, each between two letters. */
juce::StringArray oddCharacterTexts();

} // namespace qm::test
