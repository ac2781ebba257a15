// Before X11's macros (None, Bool) are defined.
#include <gtest/gtest.h>

#include "app/KeyRepeats.h"
#include "tests/app/RunningProgram.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace qm::test
{
namespace
{
struct KeyEvents
{
    int presses = 0, releases = 0;
};

/** Holds R for 1.5 s in a window of a connection of its own, the server repeating it as a keyboard
    does, and counts the key's events the window got. */
KeyEvents holdR (bool withoutKeyUps)
{
    KeyEvents events;
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return events;

    if (withoutKeyUps)
        EXPECT_TRUE (keyRepeats::sendWithoutKeyUps (display));

    const auto window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 200, 100, 0, 0, 0);
    XSelectInput (display, window, KeyPressMask | KeyReleaseMask);
    XMapWindow (display, window);
    XSync (display, False);
    XSetInputFocus (display, window, RevertToParent, CurrentTime);
    XSync (display, False);

    runXdotool ({ "keydown", "r", "sleep", "1.5", "keyup", "r" });
    XSync (display, False);
    const auto r = XKeysymToKeycode (display, XK_r);

    while (XPending (display) > 0)
    {
        XEvent event {};
        XNextEvent (display, &event);

        if (event.xkey.keycode == r)
        {
            events.presses += event.type == KeyPress ? 1 : 0;
            events.releases += event.type == KeyRelease ? 1 : 0;
        }
    }

    XDestroyWindow (display, window);
    XCloseDisplay (display);
    return events;
}
} // namespace

// A held key's repeats come as presses alone, and its one key-up when it is let go: a key-up between
// repeats is what let a held R pass as several presses when the program read its events late. The
// server's own habit, a key-up before every repeat, is shown beside it.
TEST (KeyRepeatsTest, AHeldKeyGoesUpOnceWhenLetGo)
{
    const auto asked = holdR (true);
    EXPECT_GT (asked.presses, 3) << "the server repeats a held key";
    EXPECT_EQ (asked.releases, 1);

    const auto unasked = holdR (false);
    EXPECT_GT (unasked.presses, 3);
    EXPECT_EQ (unasked.releases, unasked.presses);
}
} // namespace qm::test
