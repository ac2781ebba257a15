#include "tests/song/SessionTestKit.h"

#include "song/AudioImport.h"

#include "fuzz/DamagedAudio.h"

namespace qm::test
{
namespace
{
class AudioImportTest : public SessionTest
{
protected:
    std::unique_ptr<Session> s = open();

    void TearDown() override
    {
        AudioImport::holdCopiesForTesting (false);
    }

    juce::StringArray namesInAudio() const
    {
        auto names = fileNamesIn (audioFolder());
        names.sort (false);
        return names;
    }

    static bool finished (const AudioImport& import)
    {
        return pumpUntil ([&import] { return import.isFinished(); }, 60000);
    }
};
} // namespace

// Copies take their free names the moment an import starts, so an import started meanwhile takes
// the next ones; each file's length is known before its copy is written. A file already in "Audio"
// is used in place, one the engine can't read is not copied. What no clip took goes with the
// import, and the files given stay as they were.
TEST_F (AudioImportTest, CopiesHoldTheirNamesFromTheStartAndWhatNoClipTookGoesWithTheImport)
{
    const auto first = writeWav (temp.getChildFile ("a/take.wav"), 1.0);
    const auto second = writeWav (temp.getChildFile ("b/take.wav"), 0.5);
    const auto inPlace = writeWav (audioFolder().getChildFile ("Stems/bass.wav"), 1.0);
    const auto text = temp.getChildFile ("a/notes.wav");
    ASSERT_TRUE (text.replaceWithText ("not samples"));
    ASSERT_NE (s->addTrack ("Vocal", false), nullptr);

    AudioImport::holdCopiesForTesting (true);
    auto import = std::make_unique<AudioImport> (*s, juce::Array<juce::File> { first, second, inPlace, text });
    auto later = std::make_unique<AudioImport> (*s, juce::Array<juce::File> { first });

    const auto items = import->items();
    ASSERT_EQ (items.size(), 4u);
    EXPECT_EQ (items[0].copy, audioFolder().getChildFile ("take.wav"));
    EXPECT_EQ (items[1].copy, audioFolder().getChildFile ("take2.wav"));
    EXPECT_EQ (items[2].copy, inPlace);
    EXPECT_EQ (later->items()[0].copy, audioFolder().getChildFile ("take3.wav"));

    // Held back before their copies: measured, nothing copied yet.
    ASSERT_TRUE (pumpUntil ([&] { const auto i = import->items(); return i[1].seconds >= 0.0 && i[3].failed; }, 60000));
    EXPECT_DOUBLE_EQ (import->items()[0].seconds, 1.0);
    EXPECT_DOUBLE_EQ (import->items()[1].seconds, 0.5);
    EXPECT_FALSE (import->isFinished());
    EXPECT_EQ (audioFolder().getChildFile ("take.wav").getSize(), 0) << "only its name is held";

    AudioImport::holdCopiesForTesting (false);
    ASSERT_TRUE (finished (*import));
    ASSERT_TRUE (finished (*later));

    const auto done = import->items();
    EXPECT_TRUE (done[0].ready && done[1].ready && done[2].ready && ! done[3].ready);
    EXPECT_EQ (done[0].progress, 1.0f);
    EXPECT_EQ (bytesOf (done[0].copy), bytesOf (first));
    EXPECT_EQ (bytesOf (done[1].copy), bytesOf (second));

    // The clip finds its copy in place.
    auto* clip = s->importAudio (0, done[1].copy, 2.0);
    ASSERT_NE (clip, nullptr);
    EXPECT_EQ (dynamic_cast<eng::AudioClipBase&> (*clip).getCurrentSourceFile(), done[1].copy);
    EXPECT_NEAR (clip->getPosition().getLength(), 0.5, 1.0e-9);
    import->take (1);

    import.reset();
    later.reset();
    EXPECT_EQ (namesInAudio(), juce::StringArray ("take2.wav")) << namesInAudio().joinIntoString (", ");
    EXPECT_TRUE (inPlace.existsAsFile());

    for (const auto& given : { first, second, text })
        EXPECT_TRUE (given.existsAsFile()) << given.getFullPathName();
}

// An import that goes before its files are in (its song closed) leaves nothing in "Audio": no held
// name, no copy.
TEST_F (AudioImportTest, AnImportThatGoesBeforeItsFilesAreInLeavesNothing)
{
    const auto file = writeWav (temp.getChildFile ("a/take.wav"), 1.0);
    const auto before = namesInAudio();
    AudioImport::holdCopiesForTesting (true);

    {
        AudioImport import (*s, { file, file });
        ASSERT_TRUE (pumpUntil ([&] { return import.items()[0].seconds >= 0.0; }, 60000));
        EXPECT_EQ (namesInAudio().size(), before.size() + 2);
    }

    EXPECT_EQ (namesInAudio(), before) << namesInAudio().joinIntoString (", ");
}

// Files from outside are believed only as far as they hold: a WAV cut short (an interrupted copy),
// a Vorbis file whose last page claims five hours, and MP3s cut short (an interrupted download: a
// constant bit rate with an Info header, a variable one with a Xing header) import as clips as long
// as their sound. WAVs whose XML chunks stopped JUCE's parser import for their samples, or are
// refused when they hold nothing else.
TEST_F (AudioImportTest, OutsideFilesImportAsLongAsTheSoundTheyHold)
{
    const auto write = [this] (juce::AudioFormat& format, const juce::String& name, double seconds)
    {
        const auto file = temp.getChildFile ("outside/" + name);
        file.getParentDirectory().createDirectory();
        auto out = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (out.get(), 48000.0, 2, 16, {}, 0));
        EXPECT_NE (writer, nullptr);
        out.release();
        writer->writeFromAudioSampleBuffer (tone (440.0, 0.5f, seconds), 0, juce::roundToInt (seconds * 48000.0));
        writer.reset();
        return std::make_pair (file, bytesOf (file));
    };
    const auto replace = [] (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    };

    juce::WavAudioFormat wav;
    juce::OggVorbisAudioFormat vorbis;
    auto [cut, cutBytes] = write (wav, "cut.wav", 3.0);
    cutBytes.setSize (44 + 48000 * 4 + 3);
    auto [lying, lyingBytes] = write (vorbis, "lying.ogg", 3.0);
    auto [tagged, taggedBytes] = write (wav, "tagged.wav", 1.0);
    // Half of an MP3, and the seconds of sound ffmpeg decodes from it (a frame cut through is one
    // more to ffmpeg).
    const auto halfOfMp3 = [&, source = write (wav, "source.wav", 3.0).first] (const juce::String& name, const juce::StringArray& codec)
    {
        const auto file = temp.getChildFile ("outside/" + name);
        const auto decoded = temp.getChildFile ("decoded.wav");
        EXPECT_TRUE (encodeWithFFmpeg (source, file, codec));
        auto bytes = bytesOf (file);
        bytes.setSize (bytes.getSize() / 2);
        replace (file, bytes);
        EXPECT_TRUE (decoded.deleteFile() && encodeWithFFmpeg (file, decoded, {}));
        const std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (decoded.createInputStream().release(), true));
        return std::pair { file, reader != nullptr ? (double) reader->lengthInSamples / reader->sampleRate : 0.0 };
    };
    juce::MemoryOutputStream nested;

    for (int i = 0; i < 30000; ++i)
        nested << "<a>";

    // What each opens as, in seconds.
    const std::vector<std::pair<juce::File, double>> readable {
        { replace (cut, cutBytes), 1.0 },
        { replace (lying, qm::damaged::oggWithLastGranule (lyingBytes, (juce::int64) 5 * 3600 * 48000)), 3.0 },
        { replace (tagged, qm::damaged::wavWithChunk (taggedBytes, "iXML", nested.getMemoryBlock(), (juce::uint32) nested.getDataSize())), 1.0 },
        halfOfMp3 ("cut cbr.mp3", { "-c:a", "libmp3lame", "-b:a", "320k" }),
        halfOfMp3 ("cut vbr.mp3", { "-c:a", "libmp3lame", "-q:a", "2" }),
    };
    const juce::Array<juce::File> refused {
        replace (temp.getChildFile ("outside/endless.wav"),
                 qm::damaged::wavWithChunk ({}, "iXML", juce::MemoryBlock ("<?\?><R><?\xff?>", 12), 12)),
        replace (temp.getChildFile ("outside/gigabyte.wav"),
                 qm::damaged::wavWithChunk ({}, "iXML", juce::MemoryBlock ("<=<\xff\xff\xff", 6), 1u << 30)),
    };

    juce::Array<juce::File> files;

    for (const auto& [file, seconds] : readable)
        files.add (file);

    files.addArray (refused);
    ASSERT_NE (s->addTrack ("Vocal", false), nullptr);
    AudioImport import (*s, files);
    ASSERT_TRUE (finished (import));
    const auto done = import.items();
    const auto numReadable = (int) readable.size();

    for (int i = 0; i < numReadable; ++i)
    {
        SCOPED_TRACE (files[i].getFileName());
        const auto expected = readable[(size_t) i].second;
        ASSERT_TRUE (done[(size_t) i].ready);
        EXPECT_NEAR (done[(size_t) i].seconds, expected, 0.05);

        auto* clip = s->importAudio (0, done[(size_t) i].copy, 10.0 * i);
        ASSERT_NE (clip, nullptr);
        import.take (i);
        EXPECT_NEAR (clip->getPosition().getLength(), expected, 0.05);
    }

    for (int i = numReadable; i < files.size(); ++i)
    {
        EXPECT_TRUE (done[(size_t) i].failed) << files[i].getFileName() << " holds nothing but its chunk";
        EXPECT_EQ (s->importAudio (0, files[i], 40.0), nullptr);
    }

    EXPECT_NEAR (s->length(), 10.0 * (numReadable - 1) + readable.back().second, 0.05) << "the song ends with the last clip's sound";
}
} // namespace qm::test
