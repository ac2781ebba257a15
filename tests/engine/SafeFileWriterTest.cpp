#include "tests/engine/EngineTestFixture.h"

#include "engine/core/SafeFileWriter.h"
#include "tests/support/FileSizeLimit.h"

namespace qm::eng::test
{

namespace
{
    using qm::test::FileSizeLimit;

    juce::StringArray fileNames (const juce::File& folder)
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());

        names.sort (false);
        return names;
    }

    juce::MemoryBlock contentOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }
}

TEST_F (EngineTest, ASaveThatRunsOutOfSpaceKeepsTheOldSongAndFails)
{
    auto editFile = temp.getChildFile ("Song/Song.quillmereedit");
    auto edit = makeEdit ({}, editFile);
    ASSERT_TRUE (EditFileOperations (*edit).writeToFile (editFile, false));
    const auto before = contentOf (editFile);

    for (int i = 0; i < 20; ++i)
        edit->insertNewAudioTrack ({ nullptr, nullptr })->setName ("Track " + juce::String (i));

    {
        FileSizeLimit limit ((rlim_t) before.getSize() + 100);
        EXPECT_FALSE (EditFileOperations (*edit).writeToFile (editFile, false));
    }

    EXPECT_EQ (contentOf (editFile), before);
    EXPECT_EQ (fileNames (editFile.getParentDirectory()), juce::StringArray ("Song.quillmereedit"));

    ASSERT_TRUE (EditFileOperations (*edit).writeToFile (editFile, false)) << "room again: the save goes through";
    EXPECT_EQ (getAudioTracks (*makeEdit (loadEditFromFile (*engine, editFile), editFile)).size(), 20);
}

TEST_F (EngineTest, SafeFileWriterReplacesOnlyWithACompleteVerifiedFile)
{
    auto target = temp.getChildFile ("out/settings.xml");
    ASSERT_TRUE (SafeFileWriter::replaceWithText (target, "first").wasOk()) << "the folder is created";
    ASSERT_TRUE (SafeFileWriter::replaceWithText (target, "second, longer").wasOk());
    EXPECT_EQ (target.loadFileAsString(), juce::String ("second, longer"));

    juce::MemoryBlock big (1 << 18);
    big.fillWith (7);

    {
        SCOPED_TRACE ("out of space partway, both in one block and through the stream's buffer");
        FileSizeLimit limit (1 << 16);
        EXPECT_TRUE (SafeFileWriter::replaceWithData (target, big.getData(), big.getSize()).failed());

        SafeFileWriter writer (target);
        auto out = writer.createStream();
        ASSERT_NE (out, nullptr);

        for (int i = 0; i < 4000; ++i)
            *out << "a line of text that does not fit\n";

        out.reset();
        EXPECT_TRUE (writer.commit().failed());
    }

    EXPECT_EQ (target.loadFileAsString(), juce::String ("second, longer"));

    {
        SCOPED_TRACE ("the folder is removed before the file is complete");
        auto folder = temp.getChildFile ("vanishing");
        SafeFileWriter writer (folder.getChildFile ("mix.wav"));
        auto out = writer.createStream();
        ASSERT_NE (out, nullptr);
        out->write (big.getData(), big.getSize());
        ASSERT_TRUE (folder.deleteRecursively());
        out.reset();
        EXPECT_TRUE (writer.commit().failed());
        EXPECT_FALSE (folder.exists());
    }

    {
        SCOPED_TRACE ("a writer dropped without a commit leaves the target alone");
        SafeFileWriter writer (target);
        auto out = writer.createStream();
        ASSERT_NE (out, nullptr);
        *out << "abandoned";
    }

    EXPECT_EQ (target.loadFileAsString(), juce::String ("second, longer"));
    EXPECT_EQ (fileNames (target.getParentDirectory()), juce::StringArray ("settings.xml"));

    EXPECT_TRUE (SafeFileWriter::replaceWithText (target.getParentDirectory(), "x").failed()) << "a folder is never replaced";
}

TEST_F (EngineTest, EngineSettingsSurviveADiskThatFillsUp)
{
    auto& storage = engine->getPropertyStorage();
    ASSERT_TRUE (storage.setProperty (SettingID::countInMode, 2).wasOk());
    auto file = storage.getAppPrefsFolder().getChildFile ("Settings.xml");
    const auto before = contentOf (file);

    {
        FileSizeLimit limit ((rlim_t) before.getSize());
        EXPECT_TRUE (storage.setProperty (SettingID::audioDeviceState, juce::String::repeatedString ("x", 10000)).failed());
    }

    EXPECT_EQ (contentOf (file), before);

    // Settings written the way earlier versions did (an XML value as a child element) still read.
    ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"countInMode\" val=\"3\"/>"
                                       "<VALUE name=\"audioDeviceState\"><DEVICESETUP deviceType=\"Manual\"/></VALUE></PROPERTIES>"));
    PropertyStorage reread ("QuillmereTest", file.getParentDirectory());
    EXPECT_EQ ((int) reread.getProperty (SettingID::countInMode), 3);
    EXPECT_EQ (reread.getProperty (SettingID::audioDeviceState).toString(), "<DEVICESETUP deviceType=\"Manual\"/>");
}

TEST_F (EngineTest, TemporariesOfAnInterruptedSaveGoWhenTheSongIsSavedOrOpened)
{
    auto editFile = temp.getChildFile ("Song/Song.quillmereedit");
    auto folder = editFile.getParentDirectory();
    auto edit = makeEdit ({}, editFile);
    ASSERT_TRUE (EditFileOperations (*edit).writeToFile (editFile, false));

    const juce::StringArray kept { ".Other.quillmereedit.1a2b.partial", "Song.quillmereedit.bak", "Song.quillmereedit.partial" };
    auto leaveBehind = [&]
    {
        for (auto name : { ".Song.quillmereedit.1a2b.partial", ".Song.quillmereedit.ffff0000.partial" })
            ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("<EDIT"));

        for (auto& name : kept)
            ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("keep"));
    };

    auto expected = kept;
    expected.add ("Song.quillmereedit");
    expected.sort (false);

    leaveBehind();
    ASSERT_TRUE (EditFileOperations (*edit).writeToFile (editFile, false));
    EXPECT_EQ (fileNames (folder), expected);

    leaveBehind();
    EXPECT_TRUE (loadEditFromFile (*engine, editFile).isValid());
    EXPECT_EQ (fileNames (folder), expected);
}

} // namespace qm::eng::test
