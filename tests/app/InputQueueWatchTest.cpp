// Before X11's macros (None, Bool) are defined.
#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

// JUCE's X11 declarations come with its GUI header only when asked for before anything includes it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/InputQueueWatch.h"

namespace qm::test
{
namespace
{
struct KeyCountingWindow : juce::Component
{
    int presses = 0;

    bool keyPressed (const juce::KeyPress&) override
    {
        ++presses;
        return true;
    }
};
} // namespace

// A key that arrives while the program waits for an answer from the X server is read into the X
// library's queue with that answer: the socket has nothing left to read, and JUCE, which dispatches
// when it has, leaves the key there until something else comes. The watch finds it and has it
// dispatched at once; with nothing queued it does nothing.
TEST (InputQueueWatchTest, AKeyReadWithAnAnswerIsDispatched)
{
    KeyCountingWindow window;
    window.setSize (200, 100);
    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window.setVisible (true);
    ASSERT_NE (window.getPeer(), nullptr);

    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    ASSERT_NE (display, nullptr);
    const auto handle = (::Window) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle();

    // What the server sent while the window came up is dispatched first (some of it may wait in
    // the queue already, the way the key below will).
    pumpMessageLoop (200);
    InputQueueWatch watch;
    watch.check();

    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        XEvent key {};
        key.xkey.type = 2;   // X's KeyPress, a name JUCE's header takes back
        key.xkey.display = display;
        key.xkey.window = handle;
        key.xkey.root = DefaultRootWindow (display);
        key.xkey.keycode = XKeysymToKeycode (display, XK_r);
        key.xkey.same_screen = True;
        XSendEvent (display, handle, False, KeyPressMask, &key);
        // A request that waits for its answer, as a paint's completion check or a look at the pointer does.
        XSync (display, False);
        ASSERT_GT (XEventsQueued (display, QueuedAlready), 0) << "the key waits in the library's queue";
    }

    EXPECT_TRUE (watch.check());
    EXPECT_EQ (window.presses, 1) << "handed on at once";
    EXPECT_FALSE (watch.check());
}
} // namespace qm::test
