#include "tests/song/SessionTestKit.h"

#include "song/AudioImport.h"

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
} // namespace qm::test
