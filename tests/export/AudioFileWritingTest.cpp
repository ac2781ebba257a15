/*
 * Exercises writeAudioFile from the outside: the tests hand it audio, settings and a target, then
 * read the finished file back and check its properties, its samples and the message. The audio
 * goes to a sibling part file, normally the target's name with ".part" added, which is moved onto
 * the target once complete. A write that fails part way must leave the old target as it was and no
 * part file, while a failed final move must leave the complete part file behind. Results are
 * reopened with JUCE's readers, independently of the writing code.
 */
#include <gtest/gtest.h>

#include "export/AudioFileWriting.h"
#include "prep/KnownFolders.h"
#include "tests/support/ExportFixtures.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

using namespace qm;

namespace
{
constexpr double rate = 48000.0;

// The other settings keep their defaults. The size check for MP3 relies on that, since it expects
// the default bit rate to be 320 kbit/s.
ExportSettings settingsFor (ExportFormat format, int bits)
{
    ExportSettings settings;
    settings.format = format;
    settings.bitDepth = bits;
    return settings;
}

struct FileInfo
{
    juce::String formatName;
    int bits = 0;
    bool isFloat = false;
    int channels = 0;
    double sampleRate = 0;
    juce::int64 length = 0;
};

FileInfo infoOf (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    // A file that can't be read gives zeros, so the comparisons that follow fail on values and no
    // null reader is touched.
    if (reader == nullptr)
        return {};

    return { reader->getFormatName(), (int) reader->bitsPerSample, reader->usesFloatingPointData,
             (int) reader->numChannels, reader->sampleRate, reader->lengthInSamples };
}

} // namespace

TEST (AudioFileWriting, WritesEachPcmFormatAtItsBitDepth)
{
    struct Case
    {
        ExportFormat format;
        int requestedBits, writtenBits;
        bool isFloat;
        float tolerance;
    };

    // A 24-bit file may differ by one step, 1/8388608, and a float file not at all. FLAC takes a
    // request for 32 bits down to 24 and one for 8 bits up to 16.
    const Case cases[] = {
        { ExportFormat::wav, 16, 16, false, 2.5f / 32768.0f },  // dither adds up to one step
        { ExportFormat::wav, 24, 24, false, 1.0f / 8388608.0f },
        { ExportFormat::wav, 32, 32, true, 0.0f },
        { ExportFormat::flac, 16, 16, false, 2.5f / 32768.0f },
        { ExportFormat::flac, 24, 24, false, 1.0f / 8388608.0f },
        { ExportFormat::flac, 32, 24, false, 1.0f / 8388608.0f },
        { ExportFormat::flac, 8, 16, false, 2.5f / 32768.0f },
    };

    test::TempFolder temp;
    const auto source = test::pinkNoise (1.0, rate, -20.0);

    for (const auto& c : cases)
    {
        const auto target = temp.getChildFile ("out " + juce::String (c.requestedBits) + exportExtension (c.format));
        juce::String message;

        ASSERT_TRUE (writeAudioFile (source, rate, settingsFor (c.format, c.requestedBits), target, message)) << message;
        EXPECT_TRUE (message.isEmpty());
        EXPECT_FALSE (target.getSiblingFile (target.getFileName() + ".part").exists());

        const auto info = infoOf (target);
        EXPECT_EQ (info.bits, c.writtenBits) << target.getFileName();
        EXPECT_EQ (info.isFloat, c.isFloat) << target.getFileName();
        EXPECT_EQ (info.channels, 2);
        EXPECT_EQ (info.sampleRate, rate);
        EXPECT_EQ (info.length, source.getNumSamples());
        EXPECT_LE (test::largestDifference (source, test::readAudio (target)), c.tolerance) << target.getFileName();
    }
}

TEST (AudioFileWriting, DithersOnlyAt16BitsAndTheSameWayEveryTime)
{
    test::TempFolder temp;
    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    juce::String message;

    const auto a = temp.getChildFile ("a.wav"), b = temp.getChildFile ("b.wav"), deep = temp.getChildFile ("deep.wav");
    ASSERT_TRUE (writeAudioFile (silence, rate, settingsFor (ExportFormat::wav, 16), a, message));
    ASSERT_TRUE (writeAudioFile (silence, rate, settingsFor (ExportFormat::wav, 16), b, message));
    ASSERT_TRUE (writeAudioFile (silence, rate, settingsFor (ExportFormat::wav, 24), deep, message));

    // Equal bytes mean the dither noise repeats from one call to the next, so exporting the same
    // audio twice gives the same file.
    EXPECT_EQ (test::bytesOf (a), test::bytesOf (b));

    const auto dithered = test::readAudio (a);
    EXPECT_GT (dithered.getMagnitude (0, 0, dithered.getNumSamples()), 0.0f);
    // Dithered silence may reach one 16-bit step. The bound is 1/32767 plus a little, so it holds
    // whether samples are scaled by 32767 or 32768.
    EXPECT_LE (dithered.getMagnitude (0, 0, dithered.getNumSamples()), 1.0f / 32767.0f + 1e-7f);
    EXPECT_EQ (test::readAudio (deep).getMagnitude (0, 0, 48000), 0.0f);
}

TEST (AudioFileWriting, Mp3CarriesAnInfoTagAndBothChannels)
{
    test::TempFolder temp;
    auto mono = test::sine (2.0, rate, -6.0, true, false);
    // The third argument keeps the samples while the buffer shrinks to one channel, so the encoder
    // gets mono input and the file must still have two channels.
    mono.setSize (1, mono.getNumSamples(), true);
    const auto target = temp.getChildFile ("song.mp3");
    juce::String message;

    ASSERT_TRUE (writeAudioFile (mono, rate, settingsFor (ExportFormat::mp3, 24), target, message)) << message;

    // The first frame is the encoder's info tag (a constant bit rate stream calls it "Info").
    const auto bytes = test::bytesOf (target);
    ASSERT_GT (bytes.getSize(), 1000u);
    const auto* data = static_cast<const unsigned char*> (bytes.getData());
    // An MPEG frame starts with eleven set bits: all of the first byte and the top three of the
    // second. The top two bits of the fourth byte are the channel mode, where 0 is stereo, 1 joint
    // stereo and 3 mono.
    EXPECT_EQ (data[0], 0xff);
    EXPECT_EQ (data[1] & 0xe0, 0xe0);
    EXPECT_EQ (data[3] >> 6, 1);  // joint stereo
    const char* info = "Info";
    const char* lame = "LAME";
    EXPECT_NE (std::search (data, data + 400, info, info + 4), data + 400);
    EXPECT_NE (std::search (data, data + 400, lame, lame + 4), data + 400);

    // 320 kbit/s for two seconds.
    EXPECT_NEAR ((double) bytes.getSize(), 320000.0 / 8.0 * 2.0, 4000.0);

    const auto decoded = test::readAudio (target);
    ASSERT_EQ (decoded.getNumChannels(), 2);
    EXPECT_GE (decoded.getNumSamples(), mono.getNumSamples());
    EXPECT_NEAR (decoded.getRMSLevel (0, 0, decoded.getNumSamples()), decoded.getRMSLevel (1, 0, decoded.getNumSamples()), 1e-4);
    // -6 dB is an amplitude of about 0.501. Testing channel 1 shows that the mono input reached
    // the second channel too.
    EXPECT_NEAR (decoded.getMagnitude (1, 0, decoded.getNumSamples()), 0.5f, 0.03f);
}

TEST (AudioFileWriting, ReplacesAnExistingTargetAndAStalePartFile)
{
    test::TempFolder temp;
    const auto target = temp.getChildFile ("Song.wav");
    const auto part = temp.getChildFile ("Song.wav.part");
    target.replaceWithText ("old");
    part.replaceWithText ("left over from a crash");
    juce::String message;

    ASSERT_TRUE (writeAudioFile (test::sine (0.5, rate, -6.0), rate, settingsFor (ExportFormat::wav, 24), target, message));
    EXPECT_EQ (infoOf (target).length, 24000);
    EXPECT_FALSE (part.exists());

    // A name of 254 bytes has no room for ".part" after it: its part file is named to fit.
    const auto longTarget = temp.getChildFile (juce::String::repeatedString (juce::CharPointer_UTF8 ("\xe6\xad\x8c"), 83) + "a.wav");
    // 83 characters of three bytes are 249 bytes, and "a.wav" brings them to 254. With ".part" the
    // name would take 259, over the 255 that common file systems allow.
    ASSERT_EQ (longTarget.getFileName().getNumBytesAsUTF8(), 254u);
    ASSERT_TRUE (writeAudioFile (test::sine (0.5, rate, -6.0), rate, settingsFor (ExportFormat::wav, 24), longTarget, message)) << message;
    EXPECT_EQ (infoOf (longTarget).length, 24000);
    // Counting entries also catches a part file under a name this test doesn't know. The two
    // expected are the exports themselves.
    EXPECT_EQ (temp.getFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2) << "no part file left";
}

TEST (AudioFileWriting, FailuresSaySoAndKeepTheOldTarget)
{
    test::TempFolder temp;
    const auto audio = test::sine (0.5, rate, -6.0);

    const auto notAFolder = temp.getChildFile ("plain file");
    notAFolder.replaceWithText ("x");

    struct Case
    {
        juce::File target;
        ExportSettings settings;
        double sampleRate;
        juce::String expected;
    };

    // The cases cover a plain file where the folder should be, a bit depth or rate the format
    // refuses, rates outside the MPEG set, which tops out at 48000 Hz, and 7 kbit/s, which is not
    // an MP3 bit rate.
    const Case cases[] = {
        { notAFolder.getChildFile ("Song.wav"), settingsFor (ExportFormat::wav, 24), rate,
          "Couldn't create the folder " + notAFolder.getFullPathName() + ". Something else has that name there. Move it away or choose another name." },
        { temp.getChildFile ("Song.wav"), settingsFor (ExportFormat::wav, 20), rate, "Couldn't write Song.wav in that format." },
        { temp.getChildFile ("Song.flac"), settingsFor (ExportFormat::flac, 24), 700000.0, "Couldn't write Song.flac in that format." },
        { temp.getChildFile ("Song.mp3"), settingsFor (ExportFormat::mp3, 24), 96000.0, "The MP3 encoder doesn't support these settings." },
        { temp.getChildFile ("Odd.mp3"), settingsFor (ExportFormat::mp3, 24), 44099.0, "The MP3 encoder doesn't support these settings." },
        { temp.getChildFile ("Low.mp3"), [] { auto s = settingsFor (ExportFormat::mp3, 24); s.mp3Kbps = 7; return s; }(), rate,
          "The MP3 encoder doesn't support these settings." },
    };

    for (const auto& c : cases)
    {
        // Below a plain file no target can exist, so the first case has no earlier export to plant
        // or to compare.
        const bool targetCanExist = c.target.getParentDirectory().isDirectory();
        if (targetCanExist)
            c.target.replaceWithText ("the previous export");

        juce::String message;
        EXPECT_FALSE (writeAudioFile (audio, c.sampleRate, c.settings, c.target, message));
        EXPECT_EQ (message, c.expected);
        EXPECT_FALSE (c.target.getSiblingFile (c.target.getFileName() + ".part").exists()) << c.expected;

        if (targetCanExist)
            EXPECT_EQ (c.target.loadFileAsString(), "the previous export");
    }
}

// A disk that fills up while an export is written: the sentence names the cause and the place, not
// the format, and nothing half-written is left beside the older export.
TEST (AudioFileWriting, AFullDiskNamesTheCauseAndThePlace)
{
    const auto folder = knownFolders::music().getChildFile ("Quillmere Exports");
    ASSERT_TRUE (folder.createDirectory());
    // Five seconds have to outgrow the 16384-byte limit set below: even the MP3, at 320 kbit/s,
    // would need about 200000 bytes.
    const auto audio = test::sine (5.0, rate, -6.0);

    for (const auto format : { ExportFormat::wav, ExportFormat::flac, ExportFormat::mp3 })
    {
        const auto target = folder.getChildFile ("Untitled" + exportExtension (format));
        SCOPED_TRACE (target.getFileName());
        ASSERT_TRUE (target.replaceWithText ("the previous export"));
        juce::String message;

        {
            // The limit ends with this block, so that the checks and the next format's setup run
            // without it.
            test::FileSizeLimit disk (16384);
            EXPECT_FALSE (writeAudioFile (audio, rate, settingsFor (format, 24), target, message));
        }

        EXPECT_EQ (message, "Couldn't write " + target.getFileName() + " to Music > Quillmere Exports. The disk is full. Free some disk space, then try again.");
        EXPECT_EQ (target.loadFileAsString(), "the previous export");
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1) << "nothing half-written";
        target.deleteFile();
    }

    folder.deleteRecursively();
}

TEST (AudioFileWriting, AFailedFinalMoveKeepsTheCompletePartFile)
{
    test::TempFolder temp;
    const auto target = temp.getChildFile ("Song.wav");
    ASSERT_TRUE (target.createDirectory());  // nothing can be renamed over a folder
    juce::String message;

    EXPECT_FALSE (writeAudioFile (test::sine (0.5, rate, -6.0), rate, settingsFor (ExportFormat::wav, 24), target, message));
    EXPECT_EQ (message, "Couldn't save " + target.getFullPathName() + ". Something else has that name there. Move it away or choose another name.");
    EXPECT_TRUE (target.isDirectory());
    // The part file is copied to a .wav name because JUCE picks the reader by extension. Its 24000
    // samples, 0.5 s at 48 kHz, show that it was complete when the move failed.
    const auto kept = temp.getChildFile ("kept.wav");
    ASSERT_TRUE (temp.getChildFile ("Song.wav.part").copyFileTo (kept));
    EXPECT_EQ (infoOf (kept).length, 24000);
}
