#include <gtest/gtest.h>

#include "app/AppContext.h"
#include "app/CreateEngine.h"
#include "app/QuillmereBehaviour.h"
#include "tests/app/AppTestKit.h"
#include "tests/support/TestSupport.h"

namespace qm::test
{
namespace
{
struct AppContextFixture : public ::testing::Test
{
    TempFolder temp;
    std::unique_ptr<eng::Engine> engine;
    std::unique_ptr<eng::SafePropertiesFile> settings;
    std::unique_ptr<AppContext> context;

    void SetUp() override
    {
        eng::Engine::Options options;
        options.storageFolder = temp.getChildFile ("Engine");
        options.useDefaultDeviceTypes = false;
        engine = createEngine ("QuillmereTest", false, options);

        settings = std::make_unique<eng::SafePropertiesFile> (settingsOptionsIn (temp.getChildFile ("Settings")));
        context = std::make_unique<AppContext> (*engine, *settings);
    }

    void TearDown() override
    {
        context.reset();
        settings.reset();
    }
};

using AppContextTest = AppContextFixture;
} // namespace

// Studio windows and the karaoke view come and go in any order; notices must reach whichever of
// them is still there, not vanish after the later one has gone.
TEST_F (AppContextTest, DeviceNoticesReachTheLatestReceiverStillInstalled)
{
    juce::StringArray studio, karaoke;
    context->notifyAll ("nobody listens");

    auto studioHandle = context->installNoticeReceiver ([&] (const juce::String& t) { studio.add (t); });
    context->notifyAll ("one");

    auto karaokeHandle = context->installNoticeReceiver ([&] (const juce::String& t) { karaoke.add (t); });
    context->notifyAll ("two");

    karaokeHandle.reset();
    context->notifyAll ("three");

    karaokeHandle = context->installNoticeReceiver ([&] (const juce::String& t) { karaoke.add (t); });
    studioHandle.reset();   // the earlier one leaving keeps the later one current
    context->notifyAll ("four");

    karaokeHandle.reset();
    context->notifyAll ("nobody again");

    EXPECT_EQ (studio, juce::StringArray ({ "one", "three" }));
    EXPECT_EQ (karaoke, juce::StringArray ({ "two", "four" }));
}

TEST_F (AppContextTest, AReceiverMayOutliveTheContextAndALateCallbackSeesItGone)
{
    auto handle = context->installNoticeReceiver ([] (const juce::String&) {});
    std::weak_ptr<bool> alive = context->alive;
    EXPECT_TRUE (! alive.expired() && *alive.lock());

    context.reset();
    EXPECT_TRUE (alive.expired());
    handle.reset();   // must not touch the deleted context
}

// The engine asks the catalogue before it loads an external plug-in, only while the context lives.
TEST_F (AppContextTest, TheLoadGateAsksTheCatalogueOnItsOwnFileWhileTheContextLives)
{
    auto& behaviour = dynamic_cast<QuillmereBehaviour&> (engine->getEngineBehaviour());
    const auto marker = context->pluginCatalogue.getLoadingMarker();
    EXPECT_EQ (marker.getParentDirectory(), PluginCatalogue::settingsFileFor (*engine).getParentDirectory());
    context.reset();
    EXPECT_FALSE (behaviour.shouldSkipPlugin || behaviour.beforePluginLoad);

    // The last run died while this plug-in was loading.
    ASSERT_TRUE (marker.replaceWithText ("VST3-Crasher-1"));
    context = std::make_unique<AppContext> (*engine, *settings);
    ASSERT_TRUE (behaviour.shouldSkipPlugin && behaviour.beforePluginLoad);
    EXPECT_TRUE (behaviour.shouldSkipPlugin ("VST3-Crasher-1"));
    EXPECT_FALSE (behaviour.shouldSkipPlugin ("VST3-Healthy-2"));

    behaviour.beforePluginLoad ("VST3-Healthy-2");
    EXPECT_EQ (marker.loadFileAsString().trim(), "VST3-Healthy-2");
    EXPECT_FALSE (context->pluginScanJob.isScanning());

    // An orderly end: the gate is emptied and no plug-in counts as loading.
    context.reset();
    EXPECT_FALSE (behaviour.shouldSkipPlugin || behaviour.beforePluginLoad);
    EXPECT_FALSE (marker.exists());
}
} // namespace qm::test
