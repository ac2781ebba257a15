/*
 * Checks that applyOnce brings an open device's buffer down towards 128 samples a single time and
 * records that in the settings. Each case opens a manual device offering a fixed list of sizes, so
 * the result doesn't depend on the machine's audio hardware.
 */
#include <gtest/gtest.h>

#include "app/LowLatencyBuffer.h"
#include "engine/testing/ManualDevicePump.h"
#include "tests/support/TestSupport.h"

namespace qm::test
{
TEST (LowLatencyBufferTest, LowersTheBufferOnceAndStoresTheFlagOnlyWithADeviceOpen)
{
    TempFolder temp;
    juce::PropertiesFile::Options options;
    options.applicationName = "Quillmere";
    options.filenameSuffix = "settings";

    {
        options.folderName = temp.getChildFile ("NoDevice").getFullPathName();
        eng::SafePropertiesFile settings (options);
        // A new manager has no device open, so the flag must stay unset for a later call to do the
        // work.
        juce::AudioDeviceManager manager;
        lowLatencyBuffer::applyOnce (manager, settings);
        EXPECT_FALSE (settings.containsKey ("lowLatencyBufferApplied"));
    }

    struct Case { juce::Array<int> sizes; int current, expected; };
    // The expected size is the largest offered one up to 128: of 96 and 192, that is 96.
    const Case cases[] = {
        { { 64, 128, 256, 512 }, 512, 128 },
        { { 64, 128, 256, 512 }, 64, 64 },      // never raised
        { { 96, 192 }, 192, 96 },
        { { 256, 512 }, 512, 256 },             // all above 128: the smallest, only when below the current
        { { 256, 512 }, 256, 256 },
        { { 144, 288 }, 288, 144 },
    };

    int n = 0;
    for (const auto& c : cases)
    {
        // A folder for each case, as a flag stored by an earlier one would stop applyOnce.
        options.folderName = temp.getChildFile ("Case" + juce::String (n++)).getFullPathName();
        eng::SafePropertiesFile settings (options);
        juce::AudioDeviceManager manager;
        eng::ManualDeviceLayout layout;
        layout.bufferSizes = c.sizes;
        layout.defaultBufferSize = c.current;
        ASSERT_EQ (eng::manualDevice::open (manager, layout, 48000.0, c.current), juce::String());

        lowLatencyBuffer::applyOnce (manager, settings);
        EXPECT_EQ (manager.getCurrentAudioDevice()->getCurrentBufferSizeSamples(), c.expected) << c.current;
        EXPECT_TRUE (settings.getBoolValue ("lowLatencyBufferApplied"));
        // Checked while the settings object lives: the file mustn't wait for its destructor.
        EXPECT_TRUE (settings.getFile().existsAsFile());

        // Once applied it never runs again, even when the user has raised the buffer since.
        auto setup = manager.getAudioDeviceSetup();
        // In the first case this goes from 128 back to 512, so a second lowering would show.
        setup.bufferSize = c.sizes.getLast();
        manager.setAudioDeviceSetup (setup, true);
        lowLatencyBuffer::applyOnce (manager, settings);
        EXPECT_EQ (manager.getCurrentAudioDevice()->getCurrentBufferSizeSamples(), c.sizes.getLast());
    }
}
} // namespace qm::test
