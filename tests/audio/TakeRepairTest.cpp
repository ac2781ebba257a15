/*
 * Checks repairTakeFile on WAV files damaged in the ways an interrupted recording can leave them.
 * Most tests write a proper take, change its size fields or its tail byte by byte, repair it and
 * compare the bytes with what a finished file would hold. Two sizes have to agree with the file:
 * the RIFF size at offset 4 and the data chunk's size, found by dataSizeField(). Several tests
 * repair twice, since a repaired take must then count as consistent.
 */
#include <gtest/gtest.h>

#include "audio/TakeRepair.h"
#include "tests/support/TestSupport.h"

using namespace qm;
using test::bytesOf;

namespace
{
constexpr double rate = 48000.0;

// A 16-bit stereo take as the writer leaves it when it finishes properly.
juce::File writeTake (const test::TempFolder& temp, double seconds, const juce::String& name = "Vocal_Take_1.wav")
{
    const auto file = temp.getChildFile (name);
    // Two channels of 16 bits make 4 bytes per frame, so one second is 192,000 bytes. The byte
    // counts in the tests follow from this.
    juce::AudioBuffer<float> audio (2, (int) (seconds * rate));

    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        audio.setSample (0, i, 0.5f * std::sin ((float) i * 0.01f));
        audio.setSample (1, i, -0.25f);
    }

    EXPECT_TRUE (test::writeWav (file, audio, rate, 16));
    return file;
}

juce::uint32 u32At (const juce::MemoryBlock& bytes, size_t offset)
{
    // WAV sizes are little-endian, so they are read as such whatever the byte order of the
    // machine.
    return juce::ByteOrder::littleEndianInt (static_cast<const char*> (bytes.getData()) + offset);
}

void setU32 (juce::MemoryBlock& bytes, size_t offset, juce::uint32 value)
{
    const auto little = juce::ByteOrder::swapIfBigEndian (value);
    bytes.copyFrom (&little, (int) offset, 4);
}

// The offset of the data chunk's size field.
size_t dataSizeField (const juce::MemoryBlock& bytes)
{
    // Chunks begin after the 12 bytes of "RIFF", the size and "WAVE". The loop goes on only while
    // a full 8-byte chunk header fits.
    for (size_t i = 12; i + 8 <= bytes.getSize();)
    {
        const auto* tag = static_cast<const char*> (bytes.getData()) + i;
        const auto size = u32At (bytes, i + 4);

        if (juce::String (tag, 4) == "data")
            return i + 4;

        // Chunks of odd size are followed by a pad byte that their size does not count. A body of
        // 5 bytes therefore moves on by 8 + 5 + 1 = 14.
        i += 8 + size + (size & 1);
    }

    ADD_FAILURE() << "no data chunk";
    return 0;
}

void save (const juce::File& file, const juce::MemoryBlock& bytes)
{
    // ASSERT_TRUE returns from the function it stands in, which is why this helper returns void. A
    // failure ends the helper but not the test that called it.
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}

// What a crash leaves: the sizes the header had when recording began.
void resetSizesAsAtStart (const juce::File& file)
{
    auto bytes = bytesOf (file);
    const auto field = dataSizeField (bytes);
    // The RIFF size leaves out the first 8 bytes of the file. The audio starts at field + 4, so
    // this is the size of a file that ends right there, with no audio.
    setU32 (bytes, 4, (juce::uint32) (field + 4 - 8));
    setU32 (bytes, field, 0);
    save (file, bytes);
}

void appendBytes (const juce::File& file, const void* data, size_t size)
{
    // FileOutputStream opens an existing file at its end, so the take is kept and the bytes are
    // added behind it.
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.write (data, size));
}

int framesReadable (const juce::File& file)
{
    return test::readAudio (file).getNumSamples();
}
} // namespace

TEST (TakeRepair, RestoresSizesOfAnInterruptedTake)
{
    test::TempFolder temp;
    const auto take = writeTake (temp, 10.0);
    const auto original = bytesOf (take);
    const auto field = dataSizeField (original);
    const auto dataStart = field + 4;
    // 10 s * 48,000 frames * 4 bytes = 1,920,000.
    ASSERT_EQ (u32At (original, field), 1920000u);

    resetSizesAsAtStart (take);
    // Confirms that the damage works: the audio is still in the file, but a reader sees none of
    // it.
    ASSERT_EQ (framesReadable (take), 0);

    EXPECT_EQ (repairTakeFile (take), takeRepaired);
    const auto repaired = bytesOf (take);
    EXPECT_EQ (u32At (repaired, field), 1920000u);
    EXPECT_EQ (u32At (repaired, 4), dataStart + 1920000 - 8);
    // Only the two sizes were changed, so putting them right must give back the original file byte
    // for byte.
    EXPECT_EQ (repaired, original);
    EXPECT_EQ (framesReadable (take), 480000);

    EXPECT_EQ (repairTakeFile (take), takeWasConsistent);
    EXPECT_EQ (bytesOf (take), original);
}

TEST (TakeRepair, CutsBackToTheLastWholeFrame)
{
    test::TempFolder temp;
    const auto take = writeTake (temp, 1.0);
    const auto field = dataSizeField (bytesOf (take));
    resetSizesAsAtStart (take);
    // Three bytes are one short of a frame. The file then holds 192,003 bytes of audio, and repair
    // must cut it back to 192,000 or later frames would not line up.
    const char partialFrame[3] = { 1, 2, 3 };
    appendBytes (take, partialFrame, sizeof (partialFrame));

    EXPECT_EQ (repairTakeFile (take), takeRepaired);
    const auto bytes = bytesOf (take);
    EXPECT_EQ (bytes.getSize(), field + 4 + 192000);
    EXPECT_EQ (u32At (bytes, field), 192000u);
    EXPECT_EQ (u32At (bytes, 4), (juce::uint32) bytes.getSize() - 8);
    EXPECT_EQ (repairTakeFile (take), takeWasConsistent);
}

TEST (TakeRepair, DataSizePastTheEndShrinksToTheAudioThere)
{
    test::TempFolder temp;
    const auto take = writeTake (temp, 1.0);
    auto bytes = bytesOf (take);
    const auto field = dataSizeField (bytes);
    // The header now claims ten seconds of audio while the file holds one. The RIFF size below is
    // raised to match, so the two fields agree with each other but not with the file.
    setU32 (bytes, field, 10 * 192000);
    setU32 (bytes, 4, (juce::uint32) (field + 4 + 10 * 192000 - 8));
    save (take, bytes);

    EXPECT_EQ (repairTakeFile (take), takeRepaired);
    EXPECT_EQ (u32At (bytesOf (take), field), 192000u);
    EXPECT_EQ (framesReadable (take), 48000);
}

TEST (TakeRepair, CutOffChunkAfterTheAudioStaysOutOfIt)
{
    test::TempFolder temp;
    const auto take = writeTake (temp, 1.0);
    const auto field = dataSizeField (bytesOf (take));

    // A trailing chunk that claims 100 bytes but was cut after 20, with a RIFF size counting all of it.
    juce::MemoryOutputStream chunk;
    chunk.write ("LIST", 4);
    chunk.writeInt (100);
    for (int i = 0; i < 20; ++i)
        chunk.writeByte ('x');
    appendBytes (take, chunk.getData(), chunk.getDataSize());
    auto bytes = bytesOf (take);
    // 108 is the chunk's 8-byte header plus the 100 bytes it claims; only 28 of them are in the
    // file.
    setU32 (bytes, 4, (juce::uint32) (field + 4 + 192000 + 108 - 8));
    save (take, bytes);
    const auto length = bytes.getSize();

    EXPECT_EQ (repairTakeFile (take), takeRepaired);
    bytes = bytesOf (take);
    // The remains of the chunk stay in the file. Only the RIFF size is drawn back to the end of
    // the audio, so they are neither read as sound nor counted.
    EXPECT_EQ (bytes.getSize(), length);
    EXPECT_EQ (u32At (bytes, field), 192000u);
    EXPECT_EQ (u32At (bytes, 4), field + 4 + 192000 - 8);
    EXPECT_EQ (framesReadable (take), 48000);
    EXPECT_EQ (repairTakeFile (take), takeWasConsistent);
}

TEST (TakeRepair, EmptyTakeIsConsistentAndLeftAlone)
{
    test::TempFolder temp;
    const auto take = writeTake (temp, 0.0);
    const auto before = bytesOf (take);
    // A fixed time in the past makes a rewrite visible even if it stores the same bytes.
    const auto time = juce::Time (2020, 0, 1, 0, 0);
    take.setLastModificationTime (time);

    // A finished take without audio has the same sizes as one that was just begun: data size 0 and
    // nothing behind it. There is nothing to restore, so the file must not be written.
    EXPECT_EQ (repairTakeFile (take), takeWasConsistent);
    EXPECT_EQ (repairTakeFile (take), takeWasConsistent);
    EXPECT_EQ (bytesOf (take), before);
    EXPECT_EQ (take.getLastModificationTime(), time);
}

TEST (TakeRepair, UnusableFilesAreLeftUntouched)
{
    test::TempFolder temp;
    const auto take = writeTake (temp, 0.1);
    const auto good = bytesOf (take);
    const auto field = dataSizeField (good);

    // Builds a RIFF file from the given chunks.
    auto riff = [] (std::initializer_list<std::pair<const char*, juce::MemoryBlock>> chunks)
    {
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt (0);
        out.write ("WAVE", 4);

        for (const auto& [tag, body] : chunks)
        {
            // No pad byte is written, so the bodies passed in need an even size. The ones used
            // below have 16, 400 and 8 bytes.
            out.write (tag, 4);
            out.writeInt ((int) body.getSize());
            out.write (body.getData(), body.getSize());
        }

        return out.getMemoryBlock();
    };

    juce::MemoryBlock fmt (16, true);
    fmt[12] = 4; // block align
    const juce::MemoryBlock audio (400, true);

    auto otherTag = good;
    otherTag.copyFrom ("RIFX", 0, 4);
    auto notWave = good;
    notWave.copyFrom ("AVI ", 8, 4);
    auto cutInHeader = good;
    // field - 4 is where the "data" tag starts, so the file ends just before its data chunk.
    cutInHeader.setSize (field - 4);

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "other tag", otherTag },
        { "not WAVE", notWave },
        { "cut inside the header", cutInHeader },
        { "data before fmt", riff ({ { "data", audio }, { "fmt ", fmt } }) },
        { "no data chunk", riff ({ { "fmt ", fmt }, { "LIST", juce::MemoryBlock (8, true) } }) },
        { "no fmt chunk", riff ({ { "data", audio } }) },
        { "only the RIFF header", riff ({}) },
        { "shorter than a header", juce::MemoryBlock ("RIFF", 4) },
    };

    for (const auto& [what, bytes] : cases)
    {
        // Each case overwrites the same file, so it does not depend on what the case before left
        // there.
        save (take, bytes);
        EXPECT_EQ (repairTakeFile (take), takeNotUsable) << what;
        EXPECT_EQ (bytesOf (take), bytes) << what;
    }

    // A missing file is reported like an unusable one, and trying to repair it must not create it.
    EXPECT_EQ (repairTakeFile (temp.getChildFile ("missing.wav")), takeNotUsable);
    EXPECT_FALSE (temp.getChildFile ("missing.wav").exists());
}
