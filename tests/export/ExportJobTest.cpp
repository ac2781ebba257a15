/*
 * Runs complete export jobs into a temporary folder and judges them by the files on disk and by
 * the result each job holds afterwards. A job gets its settings, mix and stems, `finish` then
 * writes the mix first and the stems in their order, and the tests read the files back to compare
 * samples, bytes or loudness. Besides the plain exports, the tests cover stems held in a file,
 * clipping, bad samples, silence, name clashes, stops and a full disk. The failure cases also
 * check what stays on disk and in `result.files`.
 */
#include <gtest/gtest.h>

#include "export/AudioFileWriting.h"
#include "export/ExportJob.h"
#include "export/Loudness.h"
#include "tests/support/ExportFixtures.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestSupport.h"

#include <cmath>

using namespace qm;

namespace
{
constexpr double jobRate = 48000.0;

// The mix is generated at -30, far below the -14 LUFS the tests expect, so a job that skips
// normalising can't pass by luck. Tests rely on the order of the stems: index 0 is Vocal and index
// 1 is Drums, each 5 s or 240,000 samples long.
ExportJob makeJob (const juce::File& file, ExportFormat format, int bits, bool normalise = true)
{
    ExportJob job;
    job.settings.format = format;
    job.settings.bitDepth = bits;
    job.settings.normalise = normalise;
    job.settings.file = file;
    job.sampleRate = jobRate;
    job.mix = test::pinkNoise (5.0, jobRate, -30.0);
    job.stems.push_back ({ "Vocal", test::sine (5.0, jobRate, -12.0) });
    job.stems.push_back ({ "Drums", test::pinkNoise (5.0, jobRate, -24.0, 2, 5) });
    return job;
}
} // namespace

TEST (ExportJob, WritesNormalisedMixAndStemsInEveryFormat)
{
    struct Case
    {
        ExportFormat format;
        int bits;
        // Largest sample difference allowed between the stem and its file: three 16-bit steps
        // (about 0.00009), two 24-bit steps, or none for float. A negative value skips the
        // comparison, because MP3 doesn't keep the samples.
        float stemTolerance;
    };

    const Case cases[] = {
        { ExportFormat::wav, 16, 3.0f / 32768.0f },
        { ExportFormat::wav, 24, 2.0f / 8388608.0f },
        { ExportFormat::wav, 32, 0.0f },
        { ExportFormat::flac, 16, 3.0f / 32768.0f },
        { ExportFormat::flac, 24, 2.0f / 8388608.0f },
        { ExportFormat::mp3, 24, -1.0f },
    };

    test::TempFolder temp;

    for (const auto& c : cases)
    {
        const auto ext = exportExtension (c.format);
        // The extension without its dot becomes part of the name, as in "Song 24wav". Without it
        // the 24-bit WAV, FLAC and MP3 cases would share one "Song 24 stems" folder.
        const auto name = "Song " + juce::String (c.bits) + ext.substring (1);
        // The job must swap the ending ".anything" for the one of its format and create the "out"
        // folder, since nothing here does.
        auto job = makeJob (temp.getChildFile ("out/" + name + ".anything"), c.format, c.bits);
        // A copy taken before `finish`, so the comparison below doesn't depend on what the job
        // does to its own buffers.
        const auto vocal = job.stems[0].audio;
        std::vector<float> progress;

        job.finish ([&progress] (float p) { progress.push_back (p); });

        ASSERT_TRUE (job.result.ok) << job.result.error;
        EXPECT_TRUE (job.result.error.isEmpty());
        EXPECT_TRUE (job.result.note.isEmpty());

        const auto folder = temp.getChildFile ("out");
        const juce::Array<juce::File> expectedFiles { folder.getChildFile (name + ext),
                                                      folder.getChildFile (name + " stems/Vocal" + ext),
                                                      folder.getChildFile (name + " stems/Drums" + ext) };
        EXPECT_EQ (job.result.files, expectedFiles) << name;
        // Compared exactly, so both the values and the number of calls are fixed, including the
        // second 1.0 at the end.
        EXPECT_EQ (progress, (std::vector<float> { 0.7f, 0.875f, 1.0f, 1.0f }));

        // Measured on the file as written.
        const auto written = test::readAudio (expectedFiles[0]);
        ASSERT_EQ (written.getNumChannels(), 2) << name;
        // The decoded file is measured, so for MP3 the level and peak limits also cover what the
        // encoding changes.
        const auto measured = test::referenceLoudness (written, jobRate);
        EXPECT_NEAR (measured.integrated, -14.0, 0.2) << name;
        EXPECT_LE (measured.truePeakDb, -1.0) << name;
        // The job has to report the loudness after normalising, not that of the quiet mix it was
        // given.
        EXPECT_NEAR (job.result.loudness.integratedLufs, -14.0, 0.2);

        // Stems are written as rendered.
        if (c.stemTolerance >= 0.0f)
        {
            const auto stem = test::readAudio (expectedFiles[1]);
            // The lengths must match before samples are compared: a WAV or FLAC stem may be
            // neither padded nor cut.
            ASSERT_EQ (stem.getNumSamples(), vocal.getNumSamples());
            EXPECT_LE (test::largestDifference (stem, vocal), c.stemTolerance) << name;
        }
    }
}

// Both jobs are built from equal inputs, so anything random in the conversion to 16 bits must
// start from the same state in each run.
TEST (ExportJob, SixteenBitExportsAreByteIdentical)
{
    test::TempFolder temp;
    auto first = makeJob (temp.getChildFile ("a/Song.wav"), ExportFormat::wav, 16);
    auto second = makeJob (temp.getChildFile ("b/Song.wav"), ExportFormat::wav, 16);
    first.finish ({});
    second.finish ({});

    ASSERT_TRUE (first.result.ok && second.result.ok);
    ASSERT_EQ (first.result.files.size(), 3);

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (test::bytesOf (first.result.files[i]), test::bytesOf (second.result.files[i])) << i;
}

// A stem rendered into a file is written a piece at a time: cut to its length (the file runs longer),
// with a number that is not one as silence, it gives the bytes the same stem held whole gives.
TEST (ExportJob, AStemReadFromItsRenderedFileGivesTheBytesOfTheStemHeldWhole)
{
    struct Case
    {
        ExportFormat format;
        int bits;
    };

    test::TempFolder temp;

    for (const auto c : { Case { ExportFormat::wav, 16 }, { ExportFormat::wav, 24 }, { ExportFormat::wav, 32 },
                          { ExportFormat::flac, 16 }, { ExportFormat::mp3, 24 } })
    {
        const auto name = juce::String (c.bits) + exportExtension (c.format);
        SCOPED_TRACE (name);
        auto whole = makeJob (temp.getChildFile ("whole/" + name), c.format, c.bits);
        auto& stem = whole.stems[1].audio;
        // Set before the copy below, so both jobs meet the same single bad sample.
        stem.setSample (0, 70000, std::numeric_limits<float>::quiet_NaN());

        // 6 s is 288,000 samples against the stem's 240,000. The extra second is noise rather than
        // silence, so reading past the stem's length would change the bytes.
        auto longer = test::pinkNoise (6.0, jobRate, -24.0, 2, 5);
        // Copying the stem over the start makes the first 240,000 samples equal, whatever noise
        // the generator gives for a longer buffer.
        for (int ch = 0; ch < 2; ++ch)
            longer.copyFrom (ch, 0, stem, ch, 0, stem.getNumSamples());

        auto rendered = std::make_shared<juce::TemporaryFile> (".wav");
        // Written as 32 bits because the NaN has to survive in the file: the job reading it must
        // count one bad sample too.
        ASSERT_TRUE (test::writeWav (rendered->getFile(), longer, jobRate, 32));

        auto pieces = makeJob (temp.getChildFile ("pieces/" + name), c.format, c.bits);
        // The audio buffer stays empty, so the samples can only come from the file, and the last
        // value tells the job where to cut it. The shared pointer keeps the temporary file from
        // being deleted while the stem still needs it.
        pieces.stems[1] = { "Drums", {}, rendered, stem.getNumSamples() };

        whole.finish ({});
        pieces.finish ({});
        ASSERT_TRUE (whole.result.ok && pieces.result.ok) << pieces.result.error;
        EXPECT_EQ (pieces.result.note, whole.result.note);
        // Comparing the two notes alone would also pass if both were empty, so the count is
        // checked as well.
        EXPECT_TRUE (pieces.result.note.contains ("1 sample was not a number")) << pieces.result.note;
        ASSERT_EQ (pieces.result.files.size(), 3);

        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (test::bytesOf (pieces.result.files[i]), test::bytesOf (whole.result.files[i])) << i;
    }
}

TEST (ExportJob, ClipProtectionOnlyWhereTheFileWouldClip)
{
    test::TempFolder temp;

    // Scales the mix to a sample peak of exactly 1.5, which is 20 * log10 (1.5) = 3.52 dB over
    // full scale, the 3.5 dB in the note below. Normalising is off, as it would bring the peak
    // down by itself.
    auto loud = [&temp] (const char* name, int bits)
    {
        auto job = makeJob (temp.getChildFile (name), ExportFormat::wav, bits, false);
        job.stems.clear();
        job.mix.applyGain (1.5f / job.mix.getMagnitude (0, job.mix.getNumSamples()));
        return job;
    };

    auto fixed = loud ("fixed.wav", 24);
    fixed.finish ({});
    ASSERT_TRUE (fixed.result.ok);
    EXPECT_EQ (fixed.result.note, "The mix went 3.5 dB over full scale, so its loudest moments were limited to stop it "
                                  "clipping. Turn the master down for a clean master.");
    EXPECT_LE (test::referenceLoudness (test::readAudio (fixed.result.files[0]), jobRate).truePeakDb, -0.05 + 1e-3);
    // `fixed.mix` is read after `finish`, so the reported values must be those of the mix as the
    // job leaves it.
    EXPECT_DOUBLE_EQ (fixed.result.loudness.integratedLufs, measureLoudness (fixed.mix, jobRate).integratedLufs);
    EXPECT_DOUBLE_EQ (fixed.result.loudness.truePeakDb, measureLoudness (fixed.mix, jobRate).truePeakDb);

    // A float file can hold values beyond 1.0, so nothing would clip and the job must neither
    // limit the mix nor add a note.
    auto floating = loud ("float.wav", 32);
    const auto original = floating.mix;
    floating.finish ({});
    ASSERT_TRUE (floating.result.ok);
    EXPECT_TRUE (floating.result.note.isEmpty());
    const auto written = test::readAudio (floating.result.files[0]);
    EXPECT_FLOAT_EQ (written.getMagnitude (0, written.getNumSamples()), 1.5f);
    EXPECT_EQ (written.getSample (1, 1234), original.getSample (1, 1234));
}

TEST (ExportJob, FailuresStopWithASentenceAndKeepWhatWasWritten)
{
    test::TempFolder temp;

    auto noFile = makeJob ({}, ExportFormat::wav, 24);
    noFile.finish ({});
    EXPECT_FALSE (noFile.result.ok);
    EXPECT_EQ (noFile.result.error, "Choose where to save the export first.");
    EXPECT_TRUE (noFile.result.files.isEmpty());

    // The second stem's place is taken by a folder, so only its final rename fails.
    const auto blocked = temp.getChildFile ("Song stems/Drums.wav");
    // Creating this folder also creates "Song stems" above it, so the job has to cope with a stems
    // folder that is already there.
    ASSERT_TRUE (blocked.createDirectory());
    auto job = makeJob (temp.getChildFile ("Song.wav"), ExportFormat::wav, 24);
    job.finish ({});

    EXPECT_FALSE (job.result.ok);
    EXPECT_EQ (job.result.error, "Couldn't save " + blocked.getFullPathName() + ". Something else has that name there. Move it away or choose another name.");
    const juce::Array<juce::File> written { temp.getChildFile ("Song.wav"), temp.getChildFile ("Song stems/Vocal.wav") };
    // Files finished before the failure stay and are listed in writing order, unlike after a stop,
    // where the list is empty.
    EXPECT_EQ (job.result.files, written);
    EXPECT_TRUE (written[0].existsAsFile() && written[1].existsAsFile());
}

TEST (ExportJob, AStopLeavesNoNewFileNoPartAndTheOlderExportIntact)
{
    test::TempFolder temp;
    const auto mixFile = temp.getChildFile ("Song.wav");
    auto older = makeJob (mixFile, ExportFormat::wav, 16);
    older.finish ({});
    ASSERT_TRUE (older.result.ok);

    juce::MemoryBlock before;
    ASSERT_TRUE (mixFile.loadFileAsData (before));

    // Stops before the first file, between files and after the last one.
    for (int stopAfter = 0; stopAfter <= 4; ++stopAfter)
    {
        // 24 bits against the older 16, so a replaced mix would show up as different bytes.
        auto job = makeJob (mixFile, ExportFormat::wav, 24);
        // Bass has no older file, which shows whether a stop leaves a new one behind. With it the
        // job writes four files and asks five times: once before each file and once after the
        // last.
        job.stems.push_back ({ "Bass", test::sine (5.0, jobRate, -18.0) });
        int asked = 0;
        // Says stop on one call only, so the job must act on the first yes. With `stopAfter` at 4
        // the four files have been written, yet the older mix must still be there, so replacing
        // has to wait for the last answer.
        job.finish ({}, [&] { return asked++ == stopAfter; });

        EXPECT_FALSE (job.result.ok) << stopAfter;
        EXPECT_EQ (job.result.error, "The export was stopped.") << stopAfter;
        EXPECT_TRUE (job.result.files.isEmpty()) << stopAfter;

        juce::MemoryBlock after;
        ASSERT_TRUE (mixFile.loadFileAsData (after));
        EXPECT_EQ (after, before) << stopAfter;
        EXPECT_FALSE (temp.getChildFile ("Song stems/Bass.wav").exists()) << stopAfter;

        for (const auto& file : temp.getFolder().findChildFiles (juce::File::findFiles, true, "*.part"))
            ADD_FAILURE() << file.getFullPathName();
    }
}

// Normalising is on here, but a silent mix measures minus infinity, and a gain worked out from
// that would not be finite. The samples must stay 0.
TEST (ExportJob, SilentMixIsWrittenUnchangedAndUnmeasured)
{
    test::TempFolder temp;
    auto job = makeJob (temp.getChildFile ("Quiet.wav"), ExportFormat::wav, 32);
    job.stems.clear();
    job.mix.clear();
    job.finish ({});

    ASSERT_TRUE (job.result.ok);
    EXPECT_TRUE (std::isinf (job.result.loudness.integratedLufs));
    EXPECT_EQ (test::readAudio (job.result.files[0]).getMagnitude (0, job.mix.getNumSamples()), 0.0f);
}

TEST (ExportJob, SamplesThatAreNotNumbersBecomeSilence)
{
    // One NaN in the mix and an infinity in a stem; the references hold 0 in their places.
    auto clean = makeJob ({}, ExportFormat::wav, 32);
    // 12 s is longer than the 5 s stems and leaves room for many short-term windows around the bad
    // sample, which sits at 3 s, index 144,000.
    clean.mix = test::pinkNoise (12.0, jobRate, -26.0);
    clean.mix.setSample (0, 3 * 48000, 0.0f);
    clean.stems[0].audio.setSample (1, 1000, 0.0f);

    auto broken = clean.mix;
    broken.setSample (0, 3 * 48000, std::numeric_limits<float>::quiet_NaN());

    const auto measuredClean = measureLoudness (clean.mix, jobRate);
    const auto measuredBroken = measureLoudness (broken, jobRate);
    // A loudness filter feeds its output back into itself, so one NaN let in would spoil the
    // readings from there on. A NaN reading fails these checks, as no comparison with it holds.
    EXPECT_NEAR (measuredBroken.integratedLufs, measuredClean.integratedLufs, 0.01);
    EXPECT_NEAR (measuredBroken.truePeakDb, measuredClean.truePeakDb, 0.01);
    EXPECT_NEAR (measuredBroken.maxShortTermLufs, measuredClean.maxShortTermLufs, 0.01);

    test::TempFolder temp;

    // Runs the job with and without the loudness change, because bad samples have to be replaced
    // on both paths.
    for (const auto normalise : { true, false })
    {
        SCOPED_TRACE (normalise);
        auto reference = makeJob (temp.getChildFile ("clean.wav"), ExportFormat::wav, 32, normalise);
        reference.mix = clean.mix;
        reference.stems[0].audio = clean.stems[0].audio;
        reference.finish ({});

        auto job = makeJob (temp.getChildFile ("broken.wav"), ExportFormat::wav, 32, normalise);
        job.mix = broken;
        job.stems[0].audio = clean.stems[0].audio;
        job.stems[0].audio.setSample (1, 1000, std::numeric_limits<float>::infinity());
        job.finish ({});

        ASSERT_TRUE (reference.result.ok && job.result.ok) << job.result.error;
        EXPECT_TRUE (reference.result.note.isEmpty());
        // The count covers mix and stems together, one NaN and one infinity, so infinity counts as
        // not a number too.
        EXPECT_TRUE (job.result.note.startsWith ("2 samples were not a number")) << job.result.note;
        EXPECT_NEAR (job.result.loudness.integratedLufs, reference.result.loudness.integratedLufs, 0.01);

        for (int i = 0; i < job.result.files.size(); ++i)
        {
            const auto written = test::readAudio (job.result.files[i]);
            // Two empty buffers could compare as identical, so a file that can't be read has to
            // fail here.
            ASSERT_GT (written.getNumSamples(), 0);
            EXPECT_TRUE (test::identical (written, test::readAudio (reference.result.files[i]))) << job.result.files[i].getFileName();
        }
    }

    // The writers on their own: a float WAV holds 0 where the buffer held NaN, and the MP3 encoder
    // sees 0 there too (the very same bytes).
    juce::String message;
    const auto wav = temp.getChildFile ("direct.wav");
    // Called without a job, so the writer itself has to replace the NaN. Only the settings of the
    // made job are used.
    ASSERT_TRUE (writeAudioFile (broken, jobRate, makeJob (wav, ExportFormat::wav, 32).settings, wav, message)) << message;
    EXPECT_TRUE (test::identical (test::readAudio (wav), clean.mix));

    const auto cleanMp3 = temp.getChildFile ("clean.mp3"), brokenMp3 = temp.getChildFile ("broken.mp3");
    ASSERT_TRUE (writeMp3 (clean.mix, jobRate, 192, cleanMp3, message)) << message;
    ASSERT_TRUE (writeMp3 (broken, jobRate, 192, brokenMp3, message)) << message;
    EXPECT_EQ (test::bytesOf (cleanMp3), test::bytesOf (brokenMp3));
}

TEST (ExportJob, ADiskThatFillsUpKeepsTheOlderExport)
{
    test::TempFolder temp;

    for (const auto format : { ExportFormat::wav, ExportFormat::flac, ExportFormat::mp3 })
    {
        const auto name = "Song" + exportExtension (format);
        auto newer = makeJob (temp.getChildFile ("sizes/" + name), format, 24);
        // The 8 s mix is longer than the 5 s stems, which makes it the largest file for the limit
        // below.
        newer.mix = test::pinkNoise (8.0, jobRate, -20.0);
        // The copy is exported first to learn the size of the mix, while `newer` stays unexported
        // for the real run.
        auto measuring = newer;
        measuring.finish ({});
        ASSERT_TRUE (measuring.result.ok) << measuring.result.error;
        const auto mixSize = measuring.result.files[0].getSize();

        const auto file = temp.getChildFile (name);
        auto older = makeJob (file, format, 16);
        older.finish ({});
        ASSERT_TRUE (older.result.ok) << older.result.error;

        std::vector<juce::MemoryBlock> before;
        for (const auto& written : older.result.files)
            before.push_back (test::bytesOf (written));

        // The disk fills up 100 bytes short of the new mix: only the last flush comes up short.
        newer.settings.file = file;

        {
            // The limit lasts only for this inner scope, so the checks and the next format run
            // without it. For WAV the mix holds 8 * 48,000 * 2 * 3 = 2,304,000 bytes of audio, so
            // nearly all of it is written before the failure shows.
            test::FileSizeLimit disk ((rlim_t) mixSize - 100);
            newer.finish ({});
        }

        EXPECT_FALSE (newer.result.ok) << name;
        EXPECT_EQ (newer.result.error, "Couldn't write " + name + " to " + temp.getFolder().getFullPathName() + ". The disk is full. Free some disk space, then try again.");
        // The mix is the first file written, so its failure leaves nothing to list, and the older
        // stems must be untouched as well.
        EXPECT_TRUE (newer.result.files.isEmpty());

        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ (test::bytesOf (older.result.files[(int) i]), before[i]) << older.result.files[(int) i].getFileName();

        for (const auto& left : temp.getFolder().findChildFiles (juce::File::findFiles, true, "*part*"))
            ADD_FAILURE() << left.getFullPathName();
    }
}
