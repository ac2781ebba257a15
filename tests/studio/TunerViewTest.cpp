/*
 * Runs a tuner view end to end: a sine set on the manual device's input reaches the view when
 * blocks are pumped, and a tick then turns what was heard into the state and picture checked here.
 * Nothing advances by itself, so each expectation about pitch needs a pump followed by a tick.
 */
#include "tests/studio/StudioTestKit.h"

#include "studio/TunerView.h"

namespace qm::test
{

TEST_F (StudioTest, ATunerHearsASineOnTheDeviceInputThroughItsOwnTap)
{
    auto& devices = engine->getDeviceManager().deviceManager;
    auto* device = eng::manualDevice::current (devices);
    ASSERT_NE (device, nullptr);
    // Inputs count from 0, so index 1 is the one labelled "In 2".
    device->setInputSignal (1, eng::testSignals::sine (440.0, 48000.0));

    auto tuner = std::make_unique<TunerView> (devices, 1, "In 2");
    HostWindow host (*tuner, 260, 190);
    EXPECT_EQ (tuner->getBounds().getWidth(), 260);
    tuner->tickForTesting();
    EXPECT_FALSE (tuner->getState().hasPitch()) << "nothing read yet";

    ASSERT_TRUE (eng::manualDevice::pump (devices, 12));
    tuner->tickForTesting();
    ASSERT_TRUE (tuner->getState().hasPitch());
    EXPECT_EQ (tuner->getState().noteText(), "A");
    EXPECT_EQ (tuner->getState().getOctave(), 4);
    EXPECT_EQ (tuner->getState().frequencyText(), "440.0 Hz");
    EXPECT_EQ (tuner->getState().centsText(), "+0 cents");

    const auto image = snapshot (*tuner);
    // Half of the 260 px width is 130, where 0 cents puts the needle; 4 px to either side must
    // already be free of its colour.
    EXPECT_TRUE (pixelIs (image, 130, 101, palette::ok)) << "the needle stands in the middle, green";
    EXPECT_TRUE (pixelIs (image, 130, 124, palette::ok));
    EXPECT_FALSE (pixelIs (image, 126, 101, palette::ok));
    EXPECT_FALSE (pixelIs (image, 134, 101, palette::ok));
    EXPECT_GT (countPixels (image, { 16, 26, 228, 70 }, palette::ok), 100) << "a green note";
    saveScreenshot (*tuner, "tuner.png");

    // The tap goes with the view: the device runs on without it.
    host.setVisible (false);
    tuner.reset();
    EXPECT_TRUE (eng::manualDevice::pump (devices, 12));
}

} // namespace qm::test
