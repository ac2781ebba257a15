/*
 * Gives tests their waits, temporary folders, audio files and exact comparisons. Waiting takes two
 * shapes: pumpUntil keeps the message loop running on the calling thread, while finishesWithin
 * blocks the caller and leaves the work to another thread. Audio is written and read through
 * JUCE's writers and readers, and files that need a codec come from the ffmpeg program, run as a
 * child process whose exit code has to be 0. Failures come back as false or an empty result, so
 * the caller has to check for them.
 */
#include "tests/support/TestSupport.h"

#include "engine/core/FFmpegAudioFormat.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstring>
#include <thread>

#include <unistd.h>

namespace qm::test
{

void pumpMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool pumpUntil (const std::function<bool()>& predicate, int timeoutMilliseconds)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) (timeoutMilliseconds * childTimeScale);

    // Asked before the loop first runs, so a condition that already holds returns without handling
    // a message, and asked once more at the deadline for a change made since the last look.
    while (! predicate())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return predicate();

        pumpMessageLoop (5);
    }

    return true;
}

bool finishesWithin (int timeoutMilliseconds, std::function<void()> work)
{
    // Both threads share the event, so after a time-out the detached thread can still signal it
    // although this call has returned.
    auto done = std::make_shared<juce::WaitableEvent> (true);
    std::thread ([done, work = std::move (work)] { work(); done->signal(); }).detach();
    return done->wait (timeoutMilliseconds);
}

juce::File testHome()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

juce::StringArray fileNamesIn (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
        names.add (file.getFileName());

    return names;
}

TempFolder::TempFolder()
{
    // The process id keeps parallel runs apart, and the counter separates folders made within the
    // same millisecond.
    static std::atomic<int> counter { 0 };
    auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("qm-tests");
    folder = root.getChildFile (juce::String (juce::Time::currentTimeMillis()) + "-"
                                + juce::String ((int) getpid()) + "-"
                                + juce::String (counter++));
    folder.createDirectory();
}

TempFolder::~TempFolder()
{
    folder.deleteRecursively();
}

juce::File TempFolder::getChildFile (const juce::String& relativePath) const
{
    return folder.getChildFile (relativePath);
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bitsPerSample)
{
    // A JUCE file stream opens an existing file at its end, so without this the new WAV would
    // follow the old bytes.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());

    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate,
                                                                          (unsigned int) buffer.getNumChannels(),
                                                                          bitsPerSample, {}, 0));
    if (writer == nullptr)
        return false;

    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

juce::AudioBuffer<float> readAudio (const juce::File& file, double* sampleRateOut)
{
    juce::AudioFormatManager formats;
    qm::eng::registerAudioFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return {};

    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);

    if (sampleRateOut != nullptr)
        *sampleRateOut = reader->sampleRate;

    return buffer;
}

bool encodeWithFFmpeg (const juce::File& input, const juce::File& output, const juce::StringArray& codecArguments)
{
    // -nostdin keeps ffmpeg from reading the terminal, and -y makes it replace an existing output
    // without asking.
    juce::StringArray command { "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", input.getFullPathName() };
    command.addArray (codecArguments);
    command.add (output.getFullPathName());

    juce::ChildProcess ffmpeg;

    if (! ffmpeg.start (command, juce::ChildProcess::wantStdErr))
        return false;

    ffmpeg.readAllProcessOutput(); // waits for the end; its messages are not needed
    return ffmpeg.getExitCode() == 0 && output.existsAsFile();
}

bool writeLongTone (const juce::File& output, double seconds, double sampleRate, const juce::StringArray& codecArguments)
{
    const auto run = [] (const juce::StringArray& arguments)
    {
        juce::StringArray command { "ffmpeg", "-nostdin", "-v", "error", "-y" };
        command.addArray (arguments);
        juce::ChildProcess ffmpeg;

        if (! ffmpeg.start (command, juce::ChildProcess::wantStdErr))
            return false;

        ffmpeg.readAllProcessOutput();
        return ffmpeg.getExitCode() == 0;
    };

    // Ten seconds of the tone, the source's eighth of full scale made a half, on both channels.
    constexpr double pieceSeconds = 10.0;
    const auto wav = output.getSiblingFile (".piece-" + output.getFileNameWithoutExtension() + ".wav");
    // Keeps the output's extension, so ffmpeg picks the same container for the piece and can copy
    // its packets across.
    const auto piece = output.getSiblingFile (".piece-" + output.getFileName());
    // -stream_loop counts the plays after the first: 25 seconds gives 3 - 1 = 2, so 30 seconds are
    // supplied and -t cuts them to 25. Ten seconds hold 4400 whole cycles of the tone, so the wave
    // carries on smoothly where the PCM repeats.
    const auto repeats = juce::String ((int) std::ceil (seconds / pieceSeconds) - 1);
    auto made = run ({ "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=" + juce::String ((int) sampleRate) + ":duration=" + juce::String (pieceSeconds),
                       "-af", "pan=stereo|c0=4*c0|c1=4*c0", "-c:a", "pcm_s16le", wav.getFullPathName() });

    // Lossless files are encoded whole (cheap), so their headers count every sample; lossy ones are
    // encoded once and their packets repeated.
    const auto lossless = codecArguments.contains ("flac") || codecArguments.joinIntoString (" ").contains ("pcm_");
    juce::StringArray whole { "-stream_loop", repeats, "-i", (lossless ? wav : piece).getFullPathName() };
    whole.addArray (lossless ? codecArguments : juce::StringArray { "-c", "copy" });
    whole.addArray ({ "-t", juce::String (seconds), output.getFullPathName() });

    if (! lossless)
    {
        juce::StringArray encode { "-i", wav.getFullPathName() };
        encode.addArray (codecArguments);
        encode.add (piece.getFullPathName());
        made = made && run (encode);
    }

    // A failed step skips the ones after it, but both temporary files are deleted either way.
    made = made && run (whole);
    wav.deleteFile();
    piece.deleteFile();
    return made && output.existsAsFile();
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Checked first, because the comparison below reads b with a's channel and sample counts.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (! identical (a, b, ch, 0, a.getNumSamples()))
            return false;

    return true;
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel, int start, int count)
{
    // Comparing bytes tells 0.0 from -0.0 and lets NaNs with the same bits match. The range is not
    // checked, so it must lie within both buffers; a count of zero or less gives true without
    // touching them.
    return count <= 0
        || std::memcmp (a.getReadPointer (channel, start), b.getReadPointer (channel, start), sizeof (float) * (size_t) count) == 0;
}

juce::StringArray oddCharacterTexts()
{
    juce::StringArray texts;

    // Starts at 1 because a zero character would end the string.
    for (juce::juce_wchar c = 1; c < 0x20; ++c)
        texts.add ("a" + juce::String::charToString (c) + "b");

    for (const juce::juce_wchar c : { 0x7f, 0xfffe, 0xffff, 0x1f3b5, 0xfdd0 })
        texts.add ("a" + juce::String::charToString (c) + "b");

    texts.add ("plain text");
    return texts;
}

} // namespace qm::test
