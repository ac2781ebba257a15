/*
 * Checks, through real files in a temporary folder, that settings held by eng::SafePropertiesFile
 * outlast failed saves, damaged files and awkward values. Values go in through a settings object
 * or as raw bytes, and a new object reads them back, so a match comes from the disk and not from
 * memory. The inner blocks matter: a settings object makes its last save when it is destroyed, so
 * the file is reopened only after the block ends. Tests share no state, as each has its own
 * folder.
 */
#include <gtest/gtest.h>

#include "engine/core/SafePropertiesFile.h"
#include "engine/core/XmlWriter.h"
#include "tests/app/AppTestKit.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestSupport.h"

namespace qm::test
{

TEST (SettingsFile, AFullDiskNeverCostsTheSettingsAlreadySaved)
{
    TempFolder temp;
    auto options = settingsOptionsIn (temp.getChildFile ("Settings"));
    const auto file = options.getDefaultFile();
    const auto longValue = juce::String::repeatedString ("x", 20000);

    {
        eng::SafePropertiesFile settings (options);
        settings.setValue ("setupSeen", true);
        settings.setValue ("device", "<DEVICESETUP deviceType=\"Manual\"/>");
        ASSERT_TRUE (settings.save().wasOk());
    }

    // The reference for the later comparisons; it must not be empty, or a lost file would compare
    // equal to it.
    const auto saved = bytesOf (file);
    ASSERT_GT (saved.getSize(), 0u);

    {
        // The limit leaves 100 bytes beyond the saved file, so adding the 20000-character value
        // cannot fit. Locals go in reverse order, so the limit must be declared before the
        // settings.
        FileSizeLimit disk ((rlim_t) saved.getSize() + 100);   // lifted only after the file has gone
        eng::SafePropertiesFile settings (options);
        // A limit on file size stops writes and not reads, so the earlier values still load.
        EXPECT_TRUE (settings.getBoolValue ("setupSeen"));
        EXPECT_EQ (settings.getValue ("device"), "<DEVICESETUP deviceType=\"Manual\"/>");

        settings.setValue ("recent", longValue);
        EXPECT_TRUE (settings.saveIfNeeded().failed());
        // A failed save must leave the change pending, or no later save would try it again.
        EXPECT_TRUE (settings.needsToBeSaved()) << "still to be saved";

        // The two saveIfNeeded differ in return type, so one hides the other and a call through
        // the base reference runs JUCE's own.
        juce::PropertiesFile& asJuce = settings;
        EXPECT_FALSE (asJuce.saveIfNeeded()) << "the base class never writes";
        EXPECT_EQ (bytesOf (file), saved);
    }   // destroyed while the disk is still full: its last save fails too

    EXPECT_EQ (bytesOf (file), saved);
    EXPECT_EQ (fileNamesIn (file.getParentDirectory()), juce::StringArray (file.getFileName())) << "no temporary left";

    // With room again the change goes through, on the delay after it or when the file goes.
    options.millisecondsBeforeSaving = 20;

    {
        // The unsaved change went with the earlier object, so it is set again here. JUCE's delayed
        // save runs on a timer, which needs the message loop that the wait keeps going.
        eng::SafePropertiesFile settings (options);
        settings.setValue ("recent", longValue);
        EXPECT_TRUE (pumpUntil ([&] { return ! settings.needsToBeSaved(); }));
    }

    // A negative delay turns JUCE's timed saving off, so the last value set below can reach the
    // disk only when its object is destroyed.
    options.millisecondsBeforeSaving = -1;

    {
        eng::SafePropertiesFile settings (options);
        EXPECT_EQ (settings.getValue ("recent"), longValue);
        EXPECT_TRUE (settings.getBoolValue ("setupSeen"));
        settings.setValue ("lowLatencyBufferApplied", true);
    }

    EXPECT_TRUE (eng::SafePropertiesFile (options).getBoolValue ("lowLatencyBufferApplied"));
}

} // namespace qm::test

namespace qm::test
{

TEST (SettingsFile, DeepOrDamagedFilesOpenEmptyWithTheReasonAndAreReplaced)
{
    TempFolder temp;
    const auto options = settingsOptionsIn (temp.getChildFile ("Settings"));
    const auto file = options.getDefaultFile();
    // Made by hand because the damaged file is put there before any settings object exists.
    ASSERT_TRUE (file.getParentDirectory().createDirectory());

    // 100000 levels at 3 + 4 characters each, 700000 in all: a parser that recurses once per level
    // can run out of stack.
    const auto deep = juce::String::repeatedString ("<a>", 100000) + juce::String::repeatedString ("</a>", 100000);
    // Held as std::string because the third entry is not valid UTF-8: 0xc3 lacks its second byte
    // and 0xf0 the three that should follow. The fourth never closes its root element.
    const std::string damaged[] = {
        ("<PROPERTIES><VALUE name=\"setupSeen\" val=\"1\"/><VALUE name=\"x\">" + deep + "</VALUE></PROPERTIES>").toStdString(),
        "<PROPERTIES><VALUE name=\"setupSeen\" val=\"1\"><?x </VALUE></PROPERTIES>",   // JUCE's parser never ends here
        "<PROPERTIES><VALUE name=\"setupSeen\" val=\"1\xc3\"/></PROPERTIES>\xf0",       // not UTF-8
        "<PROPERTIES><VALUE name=\"setupSeen\" val=\"1\"/>",
    };

    const auto today = juce::Time::getCurrentTime().formatted ("%Y-%m-%d");
    juce::StringArray keptNames;

    for (const auto& bytes : damaged)
    {
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));

        {
            eng::SafePropertiesFile settings (options);
            // Each damaged file holds setupSeen as 1, so true here would mean that part of it had
            // been taken.
            EXPECT_FALSE (settings.getBoolValue ("setupSeen")) << bytes.substr (0, 60);
            EXPECT_TRUE (settings.getLoadError().contains (file.getFullPathName())) << settings.getLoadError();
            // This change makes the object save as the block ends, which puts a readable file in
            // place for the reopening below.
            settings.setValue ("setupSeen", true);

            // The file as it was stays beside the new one, under a name of its own each time.
            const auto kept = settings.getKeptAside();
            EXPECT_EQ (bytesOf (kept), juce::MemoryBlock (bytes.data(), bytes.size())) << kept.getFullPathName();
            EXPECT_EQ (kept.getParentDirectory(), file.getParentDirectory());
            EXPECT_TRUE (kept.getFileName().startsWith (file.getFileName() + ".unreadable-" + today)) << kept.getFileName();
            // All the kept files share one folder and one date, so the date alone cannot tell them
            // apart.
            EXPECT_FALSE (keptNames.contains (kept.getFileName())) << kept.getFileName();
            keptNames.add (kept.getFileName());
        }

        eng::SafePropertiesFile reopened (options);
        EXPECT_TRUE (reopened.getLoadError().isEmpty()) << reopened.getLoadError();
        EXPECT_EQ (reopened.getKeptAside(), juce::File());
        EXPECT_TRUE (reopened.getBoolValue ("setupSeen"));
    }
}

// Each odd text as a value, a path that holds it, and XML that holds it: saved, then read as it was.
TEST (SettingsFile, EveryValueReadsBackAsSaved)
{
    TempFolder temp;
    const auto options = settingsOptionsIn (temp.getChildFile ("Settings"));
    const auto texts = oddCharacterTexts();
    // The text goes in both as an attribute and as element content, because XML escapes the two
    // differently.
    const auto xmlHolding = [] (const juce::String& text)
    {
        juce::XmlElement element ("DEVICESETUP");
        element.setAttribute ("audioInputDeviceName", text);
        element.addTextElement (text);
        return eng::XmlWriter::toSingleLine (element);
    };

    {
        eng::SafePropertiesFile settings (options);

        for (int i = 0; i < texts.size(); ++i)
        {
            settings.setValue ("text" + juce::String (i), texts[i]);
            settings.setValue ("path" + juce::String (i), "/home/x/Music/Quillmere/" + texts[i] + ".quillmere");
            settings.setValue ("xml" + juce::String (i), xmlHolding (texts[i]));
        }

        ASSERT_TRUE (settings.save().wasOk());
    }

    eng::SafePropertiesFile reopened (options);
    ASSERT_TRUE (reopened.getLoadError().isEmpty()) << reopened.getLoadError();

    for (int i = 0; i < texts.size(); ++i)
    {
        // Failures show the UTF-8 bytes in hex, since odd characters may not print: "A" would
        // appear as 41.
        const auto shown = juce::String::toHexString (texts[i].toRawUTF8(), (int) texts[i].getNumBytesAsUTF8());
        EXPECT_EQ (reopened.getValue ("text" + juce::String (i)), texts[i]) << shown;
        EXPECT_EQ (reopened.getValue ("path" + juce::String (i)), "/home/x/Music/Quillmere/" + texts[i] + ".quillmere") << shown;
        EXPECT_EQ (reopened.getValue ("xml" + juce::String (i)), xmlHolding (texts[i])) << shown;
    }
}

// A value that is XML holding text and then an element with long attributes: JUCE's single-line
// form of it, which reading the file made, crashed every start. Read, and saved again, as it was.
TEST (SettingsFile, AValueOfTextThenAnElementWithLongAttributesReadsAndSaves)
{
    TempFolder temp;
    const auto options = settingsOptionsIn (temp.getChildFile ("Settings"));
    const auto file = options.getDefaultFile();
    const auto value = "<B>x<C a=\"" + juce::String::repeatedString ("y", 64) + "\" b=\"\"/></B>";
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    // The value is nested as an element, not put in a val attribute, so loading has to turn XML
    // back into a string.
    ASSERT_TRUE (file.replaceWithText ("<PROPERTIES><VALUE name=\"a\">" + value + "</VALUE></PROPERTIES>"));

    {
        eng::SafePropertiesFile settings (options);
        ASSERT_TRUE (settings.getLoadError().isEmpty()) << settings.getLoadError();
        EXPECT_EQ (settings.getValue ("a"), value);
        ASSERT_TRUE (settings.save().wasOk());
    }

    // The first read tested the handwritten file; this one tests what the save wrote.
    EXPECT_EQ (eng::SafePropertiesFile (options).getValue ("a"), value);
}

// JUCE's own properties file stores a value that parses as XML as a nested element, so each value
// here must come back character for character whichever way it was stored.
TEST (SettingsFile, AStoredValueThatLooksLikeDeepXmlIsSavedAsText)
{
    TempFolder temp;
    const auto options = settingsOptionsIn (temp.getChildFile ("Settings"));
    const auto deep = juce::String::repeatedString ("<a>", 100000) + juce::String::repeatedString ("</a>", 100000);
    // In order: nesting too deep to recurse into, an instruction that never ends, an element with
    // text after it, and plain well-formed XML as the ordinary case.
    const juce::String values[] = { deep, "<a><?x </a>", "<a/>trailing", "<DEVICESETUP deviceType=\"Manual\"/>" };

    {
        eng::SafePropertiesFile settings (options);

        for (int i = 0; i < (int) std::size (values); ++i)
            settings.setValue ("v" + juce::String (i), values[i]);

        ASSERT_TRUE (settings.save().wasOk());
    }

    eng::SafePropertiesFile reopened (options);
    ASSERT_TRUE (reopened.getLoadError().isEmpty()) << reopened.getLoadError();

    for (int i = 0; i < (int) std::size (values); ++i)
        EXPECT_EQ (reopened.getValue ("v" + juce::String (i)), values[i]) << i;
}

} // namespace qm::test
