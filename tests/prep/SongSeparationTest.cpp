#include "prep/VocalSeparator.h"
#include "tests/support/StandInModel.h"
#include "tests/support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <csignal>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <thread>

namespace qm::test
{
namespace
{
// A song whose channels differ: a tone on the left, a slower tone plus a ramp on the right.
juce::AudioBuffer<float> song (int channels, int length, double sampleRate)
{
    juce::AudioBuffer<float> buffer (channels, length);

    for (int i = 0; i < length; ++i)
    {
        const auto t = (double) i / sampleRate;
        buffer.setSample (0, i, (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * 330.0 * t)));

        if (channels > 1)
            buffer.setSample (1, i, (float) (0.3 * std::sin (juce::MathConstants<double>::twoPi * 125.0 * t) + 0.1 * (i % 1000) / 1000.0));
    }

    return buffer;
}

// The whole song resampled at once, each channel through its own interpolator, silence past the end.
juce::AudioBuffer<float> resampledWhole (const juce::AudioBuffer<float>& file, double sampleRate)
{
    const auto ratio = sampleRate / 44100.0;
    const auto length = (int) std::lround (file.getNumSamples() / ratio);
    juce::AudioBuffer<float> mix (2, length);
    mix.clear();

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto* source = file.getReadPointer (juce::jmin (ch, file.getNumChannels() - 1));

        if (std::abs (ratio - 1.0) < 1e-9)
        {
            mix.copyFrom (ch, 0, source, juce::jmin (length, file.getNumSamples()));
        }
        else
        {
            juce::WindowedSincInterpolator interpolator;
            interpolator.process (ratio, source, mix.getWritePointer (ch), length, file.getNumSamples(), 0);
        }
    }

    return mix;
}

struct StemsInfo
{
    double sampleRate = 0.0;
    int channels = 0, bits = 0;
    juce::AudioBuffer<float> samples;
};

StemsInfo readStem (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr)
        return {};

    StemsInfo info { reader->sampleRate, (int) reader->numChannels, (int) reader->bitsPerSample,
                     juce::AudioBuffer<float> ((int) reader->numChannels, (int) reader->lengthInSamples) };
    reader->read (&info.samples, 0, info.samples.getNumSamples(), 0, true, true);
    return info;
}

float largestError (const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& mix, float gain)
{
    float largest = 0.0f;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < mix.getNumSamples(); ++i)
            largest = juce::jmax (largest, std::abs (actual.getSample (ch, i) - gain * mix.getSample (ch, i)));

    return largest;
}

// The stand-in model's vocal is 0.8 x the mix, so the backing is 0.2 x.
struct Separation
{
    TempFolder temp;
    juce::File model = temp.getChildFile ("model.onnx");
    juce::File backing = temp.getChildFile ("out/backing.wav");
    juce::File vocal = temp.getChildFile ("out/vocal.wav");
    VocalSeparator::Separator separator;

    Separation()
    {
        EXPECT_TRUE (writeStandInModel (model));
        juce::String error;
        separator = VocalSeparator::loadModel (model, error);
        EXPECT_TRUE (separator) << error;
        EXPECT_TRUE (backing.getParentDirectory().createDirectory());
    }

    juce::File writeSong (const juce::AudioBuffer<float>& buffer, double sampleRate, const juce::String& name = "song.wav")
    {
        auto file = temp.getChildFile (name);
        EXPECT_TRUE (writeWav (file, buffer, sampleRate));
        return file;
    }

    SeparationResult run (const juce::File& input, VocalSeparator::Progress progress = {})
    {
        return VocalSeparator::separate (input, backing, vocal, separator, std::move (progress));
    }

    /** Files in the output folder, leftovers included. */
    int filesWritten() const
    {
        return backing.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*")
             + backing.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, ".*");
    }
};

bool changesFiles (long call)
{
    switch (call)
    {
        case SYS_open: case SYS_openat: case SYS_creat: case SYS_close:
        case SYS_write: case SYS_pwrite64: case SYS_writev: case SYS_pwritev: case SYS_ftruncate:
        case SYS_fsync: case SYS_fdatasync:
        case SYS_rename: case SYS_renameat: case SYS_renameat2:
        case SYS_unlink: case SYS_unlinkat: case SYS_mkdir: case SYS_mkdirat:
            return true;
        default:
            return false;
    }
}

bool isRename (long call)
{
    return call == SYS_rename || call == SYS_renameat || call == SYS_renameat2;
}

enum class TracedRun { killed, ended, hung };

/** Runs the work in a child process traced by this one and kills it just before its killAt-th
    system call that opens, writes, syncs, closes, renames or deletes a file (counting from 1).
    The calls seen, in order, go into calls. A run that fails to trace counts as ended. A child
    that makes no system call for 30 s is killed and said to hang: a fork of a threaded process
    can leave a lock held for good in the child (the sanitizer's allocator does, now and then). */
TracedRun runAndKillBeforeCall (int killAt, const std::function<void()>& work, std::vector<long>& calls)
{
    calls.clear();
    const auto child = fork();

    if (child == 0)
    {
        if (ptrace (PTRACE_TRACEME, 0, nullptr, nullptr) == 0)
            raise (SIGSTOP);

        work();
        _exit (0);
    }

    std::atomic<bool> finished { false }, hung { false };
    std::atomic<juce::uint32> lastStop { juce::Time::getMillisecondCounter() };
    std::thread watchdog ([&]
    {
        while (! finished)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (100));

            if (child > 0 && juce::Time::getMillisecondCounter() - lastStop > 30000 && ! hung.exchange (true))
                kill (child, SIGKILL);
        }
    });

    const auto outcome = [&]
    {
        int status = 0;

        if (child < 0 || waitpid (child, &status, 0) != child || ! WIFSTOPPED (status))
            return TracedRun::ended;

        ptrace (PTRACE_SETOPTIONS, child, nullptr, (void*) (PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
        int signalToPass = 0;

        for (;;)
        {
            ptrace (PTRACE_SYSCALL, child, nullptr, (void*) (intptr_t) signalToPass);
            signalToPass = 0;

            const auto stopped = waitpid (child, &status, 0) == child;
            lastStop = juce::Time::getMillisecondCounter();

            if (hung)
                return TracedRun::hung;

            if (! stopped || WIFEXITED (status) || WIFSIGNALED (status))
                return TracedRun::ended;

            if (WSTOPSIG (status) != (SIGTRAP | 0x80))
            {
                signalToPass = WSTOPSIG (status);
                continue;
            }

            __ptrace_syscall_info info {};

            if (ptrace (PTRACE_GET_SYSCALL_INFO, child, (void*) sizeof (info), &info) <= 0
                 || info.op != PTRACE_SYSCALL_INFO_ENTRY || ! changesFiles ((long) info.entry.nr))
                continue;

            calls.push_back ((long) info.entry.nr);

            if ((int) calls.size() == killAt)
            {
                kill (child, SIGKILL);
                waitpid (child, &status, 0);
                return TracedRun::killed;
            }
        }
    }();

    finished = true;
    watchdog.join();
    return outcome;
}

} // namespace

TEST (SongSeparation, StemsAreTheModelsVocalAndTheRestOfTheResampledSong)
{
    struct Case { double rate; int channels; int length; int expectedLength; };
    const Case cases[] = {
        { 48000.0, 2, 48000, 44100 },       // one short segment
        { 48000.0, 2, 600000, 551250 },     // three segments, two overlaps
        { 44100.0, 2, 300000, 300000 },     // copied, not resampled; the second segment is short
        { 44100.0, 1, 300000, 300000 },     // mono goes to both channels
        { 22050.0, 1, 30001, 60002 },
    };

    Separation separation;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, " + juce::String (c.channels) + " channels, " + juce::String (c.length));
        const auto file = song (c.channels, c.length, c.rate);
        const auto result = separation.run (separation.writeSong (file, c.rate));
        ASSERT_TRUE (result.ok) << result.error;
        EXPECT_TRUE (result.error.isEmpty());

        const auto mix = resampledWhole (file, c.rate);
        ASSERT_EQ (mix.getNumSamples(), c.expectedLength);

        for (const auto& [stem, gain] : { std::pair { separation.vocal, 0.8f }, std::pair { separation.backing, 0.2f } })
        {
            const auto read = readStem (stem);
            EXPECT_EQ (read.sampleRate, 44100.0);
            EXPECT_EQ (read.channels, 2);
            EXPECT_EQ (read.bits, 24);
            ASSERT_EQ (read.samples.getNumSamples(), c.expectedLength);
            // 24-bit rounding and float sums; a blend that is off anywhere misses by far more.
            EXPECT_LT (largestError (read.samples, mix, gain), 4.0e-7f) << stem.getFileName();
        }
    }
}

TEST (SongSeparation, SegmentsAndProgressFollowTheSongsLength)
{
    struct Case { int length; int runs; std::vector<float> progress; };
    const Case cases[] = {
        { 257985, 1, { 0.0f, 1.0f } },
        { 257986, 2, { 0.0f, 0.5f, 1.0f } },
        { 1, 1, { 0.0f, 1.0f } },
    };

    Separation separation;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.length);
        int runs = 0;
        const auto model = separation.separator;
        separation.separator = [&] (const float* a, const float* b, int n, float* l, float* r) { ++runs; return model (a, b, n, l, r); };

        std::vector<float> seen;
        const auto result = separation.run (separation.writeSong (song (2, c.length, 44100.0), 44100.0),
                                            [&] (float p) { seen.push_back (p); return true; });
        separation.separator = model;

        EXPECT_TRUE (result.ok) << result.error;
        EXPECT_EQ (runs, c.runs);
        EXPECT_EQ (seen, c.progress);
        EXPECT_EQ (readStem (separation.vocal).samples.getNumSamples(), c.length);
    }
}

TEST (SongSeparation, StopsAndFailuresWriteNothing)
{
    Separation separation;
    const auto input = separation.writeSong (song (2, 300000, 44100.0), 44100.0);

    // A stop at the first call: the model never runs, no file appears.
    int runs = 0;
    const auto model = separation.separator;
    separation.separator = [&] (const float* a, const float* b, int n, float* l, float* r) { ++runs; return model (a, b, n, l, r); };
    auto result = separation.run (input, [] (float) { return false; });
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.error, "Stopped.");
    EXPECT_EQ (runs, 0);

    // A stop after the first segment has been written: its parts go too.
    result = separation.run (input, [] (float p) { return p == 0.0f; });
    EXPECT_EQ (result.error, "Stopped.");
    EXPECT_EQ (runs, 1);
    EXPECT_EQ (separation.filesWritten(), 0);

    // A model that fails is not a stop, with a progress function or without; nor is no model.
    Separation renamedModel;
    ASSERT_TRUE (writeStandInModel (renamedModel.model, { 0.1f, 0.2f, 0.3f, 0.8f }, "song"));
    juce::String error;
    const auto failing = VocalSeparator::loadModel (renamedModel.model, error);
    ASSERT_TRUE (failing) << error;

    for (const auto& separator : { failing, VocalSeparator::Separator() })
    {
        separation.separator = separator;
        EXPECT_EQ (separation.run (input, [] (float) { return true; }).error, "The vocal model couldn't process this song.");
        EXPECT_EQ (separation.run (input).error, "The vocal model couldn't process this song.");
    }

    EXPECT_EQ (separation.filesWritten(), 0);

    juce::AudioBuffer<float> vocal;
    juce::String reason;
    EXPECT_FALSE (VocalSeparator::separateBuffer (song (2, 1000, 44100.0), vocal, failing, [] (float) { return true; }, reason));
    EXPECT_EQ (reason, "The vocal model couldn't process this song.");
    EXPECT_FALSE (VocalSeparator::separateBuffer (song (2, 1000, 44100.0), vocal, model, [] (float) { return false; }, reason));
    EXPECT_EQ (reason, "Stopped.");
}

TEST (SongSeparation, FilesThatAreNotSongsOrTooLongAreRefusedBeforeReading)
{
    Separation separation;

    // A WAV of that many silent frames, whose data is a hole in the file: nothing is written, and a
    // length is believed only as far as the file holds it.
    const auto claiming = [&] (juce::uint32 frames, double sampleRate)
    {
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt (36 + 8);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort (1);
        out.writeInt ((int) sampleRate);
        out.writeInt ((int) sampleRate * 2);
        out.writeShort (2);
        out.writeShort (16);
        out.write ("data", 4);
        out.writeInt ((int) (frames * 2));
        const auto file = separation.temp.getChildFile ("claims " + juce::String (frames) + ".wav");
        EXPECT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
        std::filesystem::resize_file (file.getFullPathName().toStdString(), out.getDataSize() + (std::uintmax_t) frames * 2);
        return file;
    };

    struct Case { juce::File input; const char* error; };
    const auto garbage = separation.temp.getChildFile ("garbage.wav");
    ASSERT_TRUE (garbage.replaceWithText ("not audio"));
    const auto empty = separation.writeSong (juce::AudioBuffer<float> (2, 0), 44100.0, "empty.wav");

    const Case cases[] = {
        { claiming (52920001, 44100.0), "That song is over 20 minutes long." },
        { claiming (57600001, 48000.0), "That song is over 20 minutes long." },
        { claiming (52920000, 44100.0), "Stopped." },      // exactly 20 minutes: on to the first segment
        { separation.writeSong (song (2, 44100, 44100.0), 44100.0, "WAV inside.m4a"), "Stopped." },   // read for what it holds
        { claiming (1000, 0.0), "That file couldn't be read as audio." },
        { garbage, "That file couldn't be read as audio." },
        { empty, "That file couldn't be read as audio." },
        { separation.temp.getChildFile ("missing.wav"), "Couldn't read that file. The file or its folder is no longer there." },
    };

    for (const auto& c : cases)
    {
        const auto result = separation.run (c.input, [] (float) { return false; });
        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.error, c.error) << c.input.getFileName();
    }

    EXPECT_EQ (separation.filesWritten(), 0);
}

TEST (SongSeparation, OldStemsAreReplacedOnlyByCompleteOnes)
{
    Separation separation;
    const auto input = separation.writeSong (song (2, 50000, 44100.0), 44100.0);

    ASSERT_TRUE (separation.backing.replaceWithText ("an old, much longer backing file that must not survive in part"));
    ASSERT_TRUE (separation.vocal.replaceWithText ("an old vocal"));
    auto result = separation.run (input);
    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_EQ (readStem (separation.backing).samples.getNumSamples(), 50000);
    EXPECT_EQ (readStem (separation.vocal).samples.getNumSamples(), 50000);

    // The backing cannot be written (a folder stands in its place): the vocal stays as it was.
    ASSERT_TRUE (separation.vocal.replaceWithText ("an old vocal"));
    const auto folder = separation.temp.getChildFile ("out/folder.wav");
    ASSERT_TRUE (folder.createDirectory());
    result = VocalSeparator::separate (input, folder, separation.vocal, separation.separator, {});
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.error, "The separated tracks couldn't be saved. Something else has that name there. Move it away or choose another name.");
    EXPECT_EQ (separation.vocal.loadFileAsString(), "an old vocal");
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (separation.filesWritten(), 3); // the two stems and the folder, no leftovers
}

TEST (SongSeparation, StreamedStemsEqualTheWholeSongSeparatedInMemory)
{
    Separation separation;

    // Five segments at 44,100 Hz either way.
    for (const auto& [rate, length] : { std::pair { 44100.0, 1200000 }, std::pair { 48000.0, 1306000 } })
    {
        SCOPED_TRACE (rate);
        const auto file = song (2, length, rate);
        const auto result = separation.run (separation.writeSong (file, rate));
        ASSERT_TRUE (result.ok) << result.error;

        auto mix = resampledWhole (file, rate);
        juce::AudioBuffer<float> vocal;
        juce::String reason;
        ASSERT_TRUE (VocalSeparator::separateBuffer (mix, vocal, separation.separator, {}, reason)) << reason;

        for (int ch = 0; ch < 2; ++ch)
            mix.addFrom (ch, 0, vocal, ch, 0, mix.getNumSamples(), -1.0f);

        const auto expectedBacking = separation.temp.getChildFile ("expected backing.wav");
        const auto expectedVocal = separation.temp.getChildFile ("expected vocal.wav");
        ASSERT_TRUE (VocalSeparator::writeWav (expectedBacking, mix));
        ASSERT_TRUE (VocalSeparator::writeWav (expectedVocal, vocal));

        EXPECT_TRUE (separation.backing.hasIdenticalContentTo (expectedBacking));
        EXPECT_TRUE (separation.vocal.hasIdenticalContentTo (expectedVocal));
    }
}

TEST (SongSeparation, LeftoversOfAnInterruptedRunGoWhenTheNextStarts)
{
    Separation separation;
    const auto input = separation.writeSong (song (2, 50000, 44100.0), 44100.0);
    const auto folder = separation.backing.getParentDirectory();

    // What a killed separation leaves: hidden temporaries of either stem, of any size.
    const juce::StringArray leftovers { ".backing.wav.0123456789abcdef.partial", ".vocal.wav.42.partial" };

    for (const auto& name : leftovers)
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText (juce::String::repeatedString ("x", 100000)));

    const auto unrelated = folder.getChildFile (".backing.wav.notes");
    ASSERT_TRUE (unrelated.replaceWithText ("kept"));

    const auto result = separation.run (input);
    ASSERT_TRUE (result.ok) << result.error;

    for (const auto& name : leftovers)
        EXPECT_FALSE (folder.getChildFile (name).exists()) << name;

    EXPECT_EQ (unrelated.loadFileAsString(), "kept");
    EXPECT_EQ (separation.filesWritten(), 3);
}

// A song separated before under other stem names (a second separation numbers its stems while the
// first one's exist) left partials of those names: they go too, and only partial stems go. A partial
// being written now stays.
TEST (SongSeparation, LeftoversOfStemsOfOtherNamesGoToo)
{
    TempFolder temp;
    const auto audio = temp.getFolder();
    const juce::StringArray left { ".Song (backing).wav.1a2b.partial", ".Song 2 (vocals).wav.3c.partial" };
    const juce::StringArray kept { "Song (backing).wav", ".Song (backing).wav.notes", ".other.wav.1a.partial", "Take (vocals).wav" };

    juce::StringArray all (left);
    all.addArray (kept);

    for (const auto& name : all)
    {
        ASSERT_TRUE (audio.getChildFile (name).replaceWithText ("x"));
        ASSERT_TRUE (audio.getChildFile (name).setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::minutes (5)));
    }

    const auto writing = audio.getChildFile (".Song (vocals).wav.9f.partial");
    ASSERT_TRUE (writing.replaceWithText ("being written"));

    EXPECT_EQ (VocalSeparator::removeLeftoversIn (audio, juce::Time::getCurrentTime() - juce::RelativeTime::minutes (1)), 2);

    for (const auto& name : left)
        EXPECT_FALSE (audio.getChildFile (name).exists()) << name;

    for (const auto& name : kept)
        EXPECT_TRUE (audio.getChildFile (name).existsAsFile()) << name;

    EXPECT_TRUE (writing.existsAsFile());
}

TEST (SongSeparation, OnlyARegularFileIsOpenedAsTheSong)
{
    Separation separation;
    const auto pipe = separation.temp.getChildFile ("pipe.wav");
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto folder = separation.temp.getChildFile ("folder.wav");
    ASSERT_TRUE (folder.createDirectory());

    for (const auto& input : { pipe, folder })
    {
        // A pipe opened as a file waits for a writer for ever.
        auto error = std::make_shared<juce::String>();
        const auto backing = separation.backing, vocal = separation.vocal;
        const auto separator = separation.separator;
        EXPECT_TRUE (finishesWithin (10000, [=] { *error = VocalSeparator::separate (input, backing, vocal, separator, {}).error; }))
            << input.getFileName();
        EXPECT_EQ (*error, "That file couldn't be read as audio.") << input.getFileName();
    }

    // Lets a reader that did open the pipe go on (and fail).
    if (const auto fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
        ::close (fd);
}

TEST (SongSeparation, AKillAtAnyPointLeavesTheOldPairOrTheNew)
{
    Separation separation;
    const auto input = separation.writeSong (song (2, 50000, 44100.0), 44100.0);
    const juce::String oldBacking ("old backing"), oldVocal ("old vocal");

    // In the child the model is a plain function: the runtime's threads do not live through a fork.
    const VocalSeparator::Separator model = [] (const float* inL, const float* inR, int n, float* outL, float* outR)
    {
        juce::FloatVectorOperations::multiply (outL, inL, 0.8f, n);
        juce::FloatVectorOperations::multiply (outR, inR, 0.8f, n);
        return true;
    };

    const auto work = [&] { VocalSeparator::separate (input, separation.backing, separation.vocal, model, {}); };

    enum class Stem { old, fresh, other };
    const auto stateOf = [] (const juce::File& file, const juce::String& old)
    {
        if (file.loadFileAsString() == old)
            return Stem::old;

        return readStem (file).samples.getNumSamples() == 50000 ? Stem::fresh : Stem::other;
    };

    std::vector<long> calls;
    int killPoints = 0, mixed = 0;

    // A kill before each file call of the run, in turn, until a run ends by itself.
    for (int killAt = 1; killAt < 10000; ++killAt)
    {
        auto outcome = TracedRun::hung;

        for (int attempt = 0; attempt < 3 && outcome == TracedRun::hung; ++attempt)
        {
            ASSERT_TRUE (separation.backing.replaceWithText (oldBacking));
            ASSERT_TRUE (separation.vocal.replaceWithText (oldVocal));
            outcome = runAndKillBeforeCall (killAt, work, calls);
        }

        if (outcome != TracedRun::killed)
            break;

        ++killPoints;
        const auto backing = stateOf (separation.backing, oldBacking);
        const auto vocal = stateOf (separation.vocal, oldVocal);
        ASSERT_NE (backing, Stem::other) << "killed before call " << killAt;
        ASSERT_NE (vocal, Stem::other) << "killed before call " << killAt;

        // The one instant no pair of files can close: between its two renames, and nothing else there.
        if (backing != vocal)
        {
            ++mixed;
            EXPECT_TRUE (killAt >= 2 && isRename (calls[(size_t) killAt - 1]) && isRename (calls[(size_t) killAt - 2]))
                << "killed before call " << killAt << ": backing " << (backing == Stem::fresh ? "new" : "old")
                << ", vocal " << (vocal == Stem::fresh ? "new" : "old");
        }
    }

    // The run was traced to its end, through writing both stems.
    EXPECT_GT (killPoints, 20);
    EXPECT_LE (mixed, 1);
    EXPECT_EQ (stateOf (separation.backing, oldBacking), Stem::fresh);
    EXPECT_EQ (stateOf (separation.vocal, oldVocal), Stem::fresh);

    // The next run leaves nothing of the killed ones behind.
    ASSERT_TRUE (VocalSeparator::separate (input, separation.backing, separation.vocal, model, {}).ok);
    EXPECT_EQ (separation.filesWritten(), 2);
}

} // namespace qm::test
