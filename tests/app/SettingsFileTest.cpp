#include <gtest/gtest.h>

#include "engine/core/SafePropertiesFile.h"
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

    const auto saved = bytesOf (file);
    ASSERT_GT (saved.getSize(), 0u);

    {
        FileSizeLimit disk ((rlim_t) saved.getSize() + 100);   // lifted only after the file has gone
        eng::SafePropertiesFile settings (options);
        EXPECT_TRUE (settings.getBoolValue ("setupSeen"));
        EXPECT_EQ (settings.getValue ("device"), "<DEVICESETUP deviceType=\"Manual\"/>");

        settings.setValue ("recent", longValue);
        EXPECT_TRUE (settings.saveIfNeeded().failed());
        EXPECT_TRUE (settings.needsToBeSaved()) << "still to be saved";

        juce::PropertiesFile& asJuce = settings;
        EXPECT_FALSE (asJuce.saveIfNeeded()) << "the base class never writes";
        EXPECT_EQ (bytesOf (file), saved);
    }   // destroyed while the disk is still full: its last save fails too

    EXPECT_EQ (bytesOf (file), saved);
    EXPECT_EQ (fileNamesIn (file.getParentDirectory()), juce::StringArray (file.getFileName())) << "no temporary left";

    // With room again the change goes through, on the delay after it or when the file goes.
    options.millisecondsBeforeSaving = 20;

    {
        eng::SafePropertiesFile settings (options);
        settings.setValue ("recent", longValue);
        EXPECT_TRUE (pumpUntil ([&] { return ! settings.needsToBeSaved(); }));
    }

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
    ASSERT_TRUE (file.getParentDirectory().createDirectory());

    const auto deep = juce::String::repeatedString ("<a>", 100000) + juce::String::repeatedString ("</a>", 100000);
    const std::string damaged[] = {
        ("<PROPERTIES><VALUE name=\"setupSeen\" val=\"1\"/><VALUE name=\"x\">" + deep + "</VALUE></PROPERTIES>").toStdString(),
        "<PROPERTIES><VALUE name=\"setupSeen\" val=\"1\"><?x </VALUE></PROPERTIES>",   // JUCE's parser never ends here
        "<PROPERTIES><VALUE name=\"setupSeen\" val=\"1\xc3\"/></PROPERTIES>\xf0",       // not UTF-8
        "<PROPERTIES><VALUE name=\"setupSeen\" val=\"1\"/>",
    };

    for (const auto& bytes : damaged)
    {
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));

        {
            eng::SafePropertiesFile settings (options);
            EXPECT_FALSE (settings.getBoolValue ("setupSeen")) << bytes.substr (0, 60);
            EXPECT_TRUE (settings.getLoadError().contains (file.getFullPathName())) << settings.getLoadError();
            settings.setValue ("setupSeen", true);
        }

        eng::SafePropertiesFile reopened (options);
        EXPECT_TRUE (reopened.getLoadError().isEmpty()) << reopened.getLoadError();
        EXPECT_TRUE (reopened.getBoolValue ("setupSeen"));
    }
}

TEST (SettingsFile, AStoredValueThatLooksLikeDeepXmlIsSavedAsText)
{
    TempFolder temp;
    const auto options = settingsOptionsIn (temp.getChildFile ("Settings"));
    const auto deep = juce::String::repeatedString ("<a>", 100000) + juce::String::repeatedString ("</a>", 100000);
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
