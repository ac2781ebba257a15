#include <gtest/gtest.h>

#include "look/ModalDialog.h"
#include "look/StartWindow.h"
#include "look/Theme.h"
#include "tests/support/ShownWindows.h"
#include "tests/support/TestSupport.h"

namespace qm
{
namespace
{
    /** Content that keeps the size it was made with unless its window changes it. */
    struct Sized final : public juce::Component
    {
        Sized() { setSize (520, 420); }
    };
} // namespace

// Each window shows once, whole: as one X window at its final size, which stays. Put on the desktop
// before its title bar and resizability were set, a window showed at a passing size, went, and came
// back as another window that then changed size and moved under the pointer.
TEST (ModalDialog, ShowsOnceAtItsContentsSizeAndKeepsIt)
{
    for (const auto resizable : { false, true })
    {
        test::ShownWindows watch;
        auto content = std::make_unique<Sized>();
        auto* made = content.get();
        juce::Component::SafePointer<juce::DialogWindow> dialog (ModalDialog::launch ("Export", juce::Colours::black, std::move (content), true, resizable));

        const auto shown = watch.settled();
        ASSERT_EQ (shown.size(), 1u) << "resizable " << resizable;
        EXPECT_EQ (shown[0].size, juce::Rectangle<int> (520, 420));
        EXPECT_FALSE (shown[0].gone);
        EXPECT_EQ (made->getBounds(), juce::Rectangle<int> (520, 420));
        EXPECT_TRUE (dialog->isCurrentlyModal());
        EXPECT_TRUE (dialog->isUsingNativeTitleBar());
        EXPECT_EQ (dialog->isResizable(), resizable);

        // Its close button hides it, which ends it.
        dialog->closeButtonPressed();
        EXPECT_TRUE (test::pumpUntil ([&dialog] { return dialog == nullptr; }, 5000));
    }
}

TEST (StartWindow, ShowsOnceAtItsFinalSize)
{
    Theme theme;
    juce::LookAndFeel::setDefaultLookAndFeel (&theme);
    {
        test::ShownWindows watch;
        StartWindow window ([] (StartScreen::Mode) {}, [] {});

        const auto shown = watch.settled();
        ASSERT_EQ (shown.size(), 1u);
        EXPECT_EQ (shown[0].size, juce::Rectangle<int> (860, 520));
        EXPECT_FALSE (shown[0].gone);
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
} // namespace qm
