#include <gtest/gtest.h>

#include "app/LogFile.h"
#include "tests/support/TestSupport.h"

namespace qm::test
{
namespace
{
constexpr juce::int64 kept = 256 * 1024;

juce::MemoryBlock linesOf (int count)
{
    juce::MemoryOutputStream text;

    for (int i = 0; i < count; ++i)
        text << "line " << i << " of what the program said\n";

    return text.getMemoryBlock();
}
} // namespace

// A log past its size is cut to its last 256 kB from a whole line on, whatever its end holds: a run
// of zero bytes (what a crash leaves at the end of a file being appended to) is cut like text.
TEST (LogFile, IsCutToItsLastBytesWhateverTheyHold)
{
    TempFolder temp;
    const auto log = temp.getChildFile ("Quillmere.log");

    auto text = linesOf (40000);
    ASSERT_GT ((juce::int64) text.getSize(), 4 * kept);
    ASSERT_TRUE (log.replaceWithData (text.getData(), text.getSize()));
    logFile::keepTail (log, kept);
    const auto cut = log.loadFileAsString();
    EXPECT_LE (log.getSize(), kept);
    EXPECT_GT (log.getSize(), kept - 100);
    EXPECT_TRUE (cut.startsWith ("line ")) << "a whole line first";
    EXPECT_TRUE (cut.endsWith ("line 39999 of what the program said\n"));

    juce::MemoryBlock zeros (2 * kept);
    zeros.fillWith (0);
    text.append (zeros.getData(), zeros.getSize());
    ASSERT_TRUE (log.replaceWithData (text.getData(), text.getSize()));
    logFile::keepTail (log, kept);
    EXPECT_EQ (bytesOf (log), juce::MemoryBlock (zeros.getData(), (size_t) kept));

    const auto small = linesOf (3);
    ASSERT_TRUE (log.replaceWithData (small.getData(), small.getSize()));
    logFile::keepTail (log, kept);
    EXPECT_EQ (bytesOf (log), small) << "a log within its size is left alone";
}

// A link in the log's place goes whatever the size of what it names, which is left as it was: the
// log is never written through a link.
TEST (LogFile, ALinkInItsPlaceGoesAndWhatItNamedStays)
{
    TempFolder temp;
    const auto log = temp.getChildFile ("Quillmere.log");

    for (const auto lines : { 3, 40000 })
    {
        SCOPED_TRACE (lines);
        const auto named = temp.getChildFile ("elsewhere " + juce::String (lines));
        const auto content = linesOf (lines);
        ASSERT_TRUE (named.replaceWithData (content.getData(), content.getSize()));
        ASSERT_TRUE (named.createSymbolicLink (log, true));

        logFile::keepTail (log, kept);
        EXPECT_FALSE (log.isSymbolicLink());
        EXPECT_FALSE (log.exists());
        EXPECT_EQ (bytesOf (named), content);

        juce::FileLogger logger (log, "welcome", -1);
        logger.logMessage ("a line");
        EXPECT_FALSE (log.isSymbolicLink());
        EXPECT_TRUE (log.loadFileAsString().contains ("a line"));
        EXPECT_EQ (bytesOf (named), content);
        log.deleteFile();
    }
}
} // namespace qm::test
