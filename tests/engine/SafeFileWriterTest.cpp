/*
 * Provokes real write failures (a size limit standing in for a full disk, vanished folders, names
 * too long, sources that change) and checks what SafeFileWriter and the code saving through it
 * leave behind. The tests follow one pattern: write a good file, make the next write fail, then
 * compare the file's bytes and the folder's listing with what was there before. Size limits live
 * in their own blocks, because the steps after them need room to write again. Where a stream is
 * used, it has to be destroyed before the writer commits.
 */
#include "tests/engine/EngineTestFixture.h"

#include "engine/core/SafeFileWriter.h"
#include "tests/support/FileSizeLimit.h"

#include <sys/stat.h>
#include <unistd.h>

namespace qm::eng::test
{

namespace
{
    using qm::test::FileSizeLimit;

    // Sorted, because directory iteration has no fixed order and callers compare whole lists.
    // Folders and dot files are listed too, so a stray temporary makes the comparison fail.
    juce::StringArray fileNames (const juce::File& folder)
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());

        names.sort (false);
        return names;
    }

    // The result of the load is ignored: a missing file gives an empty block, which differs from
    // the non-empty contents it is compared with.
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

    // The added tracks must outgrow the 100 bytes of headroom below, or the save would fit and the
    // test would prove nothing.
    for (int i = 0; i < 20; ++i)
        edit->insertNewAudioTrack ({ nullptr, nullptr })->setName ("Track " + juce::String (i));

    {
        // Room for the old size plus 100 bytes lets the save begin and then fail partway.
        FileSizeLimit limit ((rlim_t) before.getSize() + 100);
        EXPECT_FALSE (EditFileOperations (*edit).writeToFile (editFile, false));
    }

    EXPECT_EQ (contentOf (editFile), before);
    EXPECT_EQ (fileNames (editFile.getParentDirectory()), juce::StringArray ("Song.quillmereedit"));

    ASSERT_TRUE (EditFileOperations (*edit).writeToFile (editFile, false)) << "room again: the save goes through";
    // Reads the saved file back into a new edit, so the count comes from the disk and not from the
    // edit in memory.
    EXPECT_EQ (getAudioTracks (*makeEdit (loadEditFromFile (*engine, editFile), editFile)).size(), 20);
}

TEST_F (EngineTest, SafeFileWriterReplacesOnlyWithACompleteVerifiedFile)
{
    auto target = temp.getChildFile ("out/settings.xml");
    ASSERT_TRUE (SafeFileWriter::replaceWithText (target, "first").wasOk()) << "the folder is created";
    ASSERT_TRUE (SafeFileWriter::replaceWithText (target, "second, longer").wasOk());
    EXPECT_EQ (target.loadFileAsString(), juce::String ("second, longer"));

    // 262144 bytes, four times the 65536 allowed below. The streamed lines exceed it as well: 4000
    // of 33 bytes make 132000.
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

        // Destroying the stream pushes out what it still buffers, so a failure there is known
        // before the commit decides.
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
        // POSIX lets an open file be unlinked, so writing can seem to succeed although the name is
        // gone. The commit has to notice, and must not bring the folder back.
        ASSERT_TRUE (folder.deleteRecursively());
        out.reset();
        EXPECT_TRUE (writer.commit().failed());
        EXPECT_FALSE (folder.exists());
    }

    {
        SCOPED_TRACE ("a writer dropped without a commit leaves the target alone");
        SafeFileWriter writer (target);
        // Declared after the writer, so the stream is destroyed first here as well.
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
        // The limit is the file's present size, so the 10000 added characters cannot fit.
        FileSizeLimit limit ((rlim_t) before.getSize());
        EXPECT_TRUE (storage.setProperty (SettingID::audioDeviceState, juce::String::repeatedString ("x", 10000)).failed());
    }

    EXPECT_EQ (contentOf (file), before);

    // Settings written the way earlier versions did (an XML value as a child element) still read.
    ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"countInMode\" val=\"3\"/>"
                                       "<VALUE name=\"audioDeviceState\"><DEVICESETUP deviceType=\"Manual\"/></VALUE></PROPERTIES>"));
    // A new storage on the same folder has to take its values from the file just written, not from
    // what the engine's storage holds.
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

    // These must survive the clean-up: the first belongs to another song, and the other two lack
    // the leading dot of a temporary.
    const juce::StringArray kept { ".Other.quillmereedit.1a2b.partial", "Song.quillmereedit.bak", "Song.quillmereedit.partial" };
    // A failed ASSERT_TRUE in here returns from the lambda only; the test itself goes on.
    auto leaveBehind = [&]
    {
        for (auto name : { ".Song.quillmereedit.1a2b.partial", ".Song.quillmereedit.ffff0000.partial" })
            ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("<EDIT"));

        for (auto& name : kept)
            ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("keep"));
    };

    auto expected = kept;
    expected.add ("Song.quillmereedit");
    // The same case-sensitive sort as in fileNames, so the lists can be compared directly.
    expected.sort (false);

    leaveBehind();
    ASSERT_TRUE (EditFileOperations (*edit).writeToFile (editFile, false));
    EXPECT_EQ (fileNames (folder), expected);

    // Put back because the save has just cleared them: this time opening the song must do it
    // alone.
    leaveBehind();
    EXPECT_TRUE (loadEditFromFile (*engine, editFile).isValid());
    EXPECT_EQ (fileNames (folder), expected);
}

// A name that fits the folder is never refused for its temporary's longer name: the temporary keeps
// what of it fits and a hash of the whole, so two long names alike but for their end each get their
// own, and each one's leftovers are told apart from the other's.
TEST_F (EngineTest, ANameThatFitsIsWrittenWhateverItsTemporaryNeeds)
{
    // The character takes four bytes in UTF-8, so 62 of them and "a.txt" make 248 + 5 = 253.
    // Common file systems allow 255 bytes, so even adding ".part" (258) would be too long.
    const auto notes = juce::String::repeatedString (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb5"), 62);
    const auto first = temp.getChildFile (notes + "a.txt"), second = temp.getChildFile (notes + "b.txt");
    ASSERT_EQ (first.getFileName().getNumBytesAsUTF8(), 253u);

    juce::Random random;
    // This only picks a name; the file itself is created below.
    const auto leftover = SafeFileWriter::newTemporaryFor (first, random);
    EXPECT_LE (leftover.getFileName().getNumBytesAsUTF8(), 255u);
    EXPECT_TRUE (SafeFileWriter::isTemporaryOf (leftover, first));
    EXPECT_FALSE (SafeFileWriter::isTemporaryOf (leftover, second));
    ASSERT_TRUE (leftover.create().wasOk());   // JUCE's own replaceWithText takes a longer temporary

    for (const auto& target : { first, second })
    {
        FileError cause;
        EXPECT_TRUE (SafeFileWriter::replaceWithText (target, "song", &cause).wasOk()) << cause.describe();
        EXPECT_EQ (target.loadFileAsString(), "song");
    }

    // Writing a target through replaceWithText does not sweep its old temporaries; removeLeftovers
    // does, and returns how many it deleted.
    EXPECT_TRUE (leftover.existsAsFile()) << "another name's leftover stays";
    EXPECT_EQ (SafeFileWriter::removeLeftovers (second), 0);
    EXPECT_EQ (SafeFileWriter::removeLeftovers (first), 1);

    // Unlike the temporary's name, this one takes no random source. A short name simply gains
    // ".part", while a long one is shortened but stays distinct.
    const auto part = SafeFileWriter::partFileFor (first);
    EXPECT_LE (part.getFileName().getNumBytesAsUTF8(), 255u);
    EXPECT_TRUE (part.getFileName().endsWith (".part"));
    EXPECT_NE (part, SafeFileWriter::partFileFor (second));
    EXPECT_EQ (SafeFileWriter::partFileFor (temp.getChildFile ("Mix.wav")).getFileName(), "Mix.wav.part");
}

} // namespace qm::eng::test

namespace qm::eng::test
{

// Each failure carries the cause the system gave at the call that failed: a disk that fills (a short
// write first, the refusal after it), a name the disk can't hold, something else in the place, and a
// copy whose source goes or is cut while it is read. Nothing is left of a failed copy.
TEST_F (EngineTest, AFailedWriteOrCopyNamesTheCauseTheSystemGave)
{
    using Cause = FileError::Cause;
    const auto source = temp.getChildFile ("source.bin");
    juce::MemoryBlock big (3 << 20);
    big.fillWith (5);
    ASSERT_TRUE (source.replaceWithData (big.getData(), big.getSize()));
    const auto out = temp.getChildFile ("out");
    ASSERT_TRUE (out.createDirectory());

    // Writes in pieces of 1000 bytes and returns the writer's error. The stream's scope ends with
    // the if, before the commit; when no stream could be made, the error still tells why.
    const auto streamed = [] (const juce::File& target, const juce::MemoryBlock& bytes)
    {
        SafeFileWriter writer (target);

        if (auto stream = writer.createStream())
            for (size_t done = 0; done < bytes.getSize(); done += 1000)
                stream->write (static_cast<const char*> (bytes.getData()) + done, juce::jmin ((size_t) 1000, bytes.getSize() - done));

        writer.commit();
        return writer.getError();
    };

    {
        // The odd 300 bytes keep the limit off a round block boundary, so one write is cut short
        // before the next is refused.
        FileSizeLimit disk ((1 << 20) + 300);
        EXPECT_EQ (streamed (out.getChildFile ("a.bin"), big).getCause(), Cause::diskFull) << "through the buffer";
        EXPECT_EQ (SafeFileWriter::copyFile (source, out.getChildFile ("b.bin")).getCause(), Cause::diskFull) << "a piece at a time";
    }

    const auto longName = out.getChildFile (juce::String::repeatedString ("n", 300) + ".wav");
    const auto inTheWay = out.getChildFile ("taken.wav");
    // A folder with something in it, which a rename cannot replace with a file.
    ASSERT_TRUE (inTheWay.getChildFile ("inside").createDirectory());

    EXPECT_EQ (streamed (longName, big).getCause(), Cause::nameTooLong);
    EXPECT_EQ (streamed (inTheWay, big).getCause(), Cause::inTheWay);
    // The parent is a regular file, so no folder can be made there.
    EXPECT_EQ (streamed (source.getChildFile ("below a file.wav"), big).getCause(), Cause::inTheWay);
    EXPECT_EQ (SafeFileWriter::copyFile (temp.getChildFile ("missing.wav"), out.getChildFile ("c.bin")).getCause(), Cause::gone);

    const auto pipe = temp.getChildFile ("pipe.wav");
    // Opening a pipe for reading normally blocks until something opens it for writing, so a copy
    // that did so would hang the test.
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (SafeFileWriter::copyFile (pipe, out.getChildFile ("c.bin")).getCause(), Cause::unreadableFormat) << "and no wait for a writer";

    for (const auto cut : { true, false })
    {
        SCOPED_TRACE (cut ? "cut while read" : "deleted while read");
        const auto going = temp.getChildFile ("going.bin");
        ASSERT_TRUE (going.replaceWithData (big.getData(), big.getSize()));

        const auto copied = SafeFileWriter::copyFile (going, out.getChildFile ("d.bin"), [&] (juce::int64 done, juce::int64)
        {
            // Acts once some bytes are copied. A deleted file stays readable through its open
            // handle, so reading to the end is not enough to show that the source was still there.
            // The void casts give both branches one type.
            if (done > 0 && going.existsAsFile())
                cut ? (void) ::truncate (going.getFullPathName().toRawUTF8(), 1000) : (void) going.deleteFile();

            return true;
        });

        EXPECT_EQ (copied.getCause(), Cause::changedWhileRead);
    }

    EXPECT_EQ (fileNames (out), juce::StringArray ("taken.wav")) << "no copy and no temporary left";
    // The same source copies whole once nothing interferes, so the failures above came from the
    // conditions set up.
    EXPECT_FALSE (SafeFileWriter::copyFile (source, out.getChildFile ("e.bin")).failed());
    EXPECT_EQ (contentOf (out.getChildFile ("e.bin")), big);
}

} // namespace qm::eng::test
