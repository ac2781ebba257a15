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
