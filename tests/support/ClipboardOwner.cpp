/*
 * Owns the X11 CLIPBOARD selection as a separate client and serves its bytes to whoever asks. The
 * constructor opens a connection of its own, claims the selection and starts a thread that answers
 * requests until the destructor stops it. X11 keeps no copy of the data, so the content is
 * available only while that thread runs.
 */
#include "tests/support/ClipboardOwner.h"

#include <X11/Xatom.h>
#include <poll.h>

namespace qm::test
{
ClipboardOwner::ClipboardOwner (const juce::String& text)
    : ClipboardOwner (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()))
{
}

ClipboardOwner::ClipboardOwner (const juce::MemoryBlock& bytes)
    : utf8 (bytes)
{
    display = XOpenDisplay (nullptr);

    // Without a display no thread starts, which is why the destructor tests both the thread and
    // the display.
    if (display == nullptr)
        return;

    window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
    const auto clipboard = XInternAtom (display, "CLIPBOARD", False);
    XSetSelectionOwner (display, clipboard, window, CurrentTime);
    // XSetSelectionOwner does not report whether the claim held, so the owner is read back.
    owned = XGetSelectionOwner (display, clipboard) == window;
    XFlush (display);

    // From here on only this thread uses the connection.
    answering = std::thread ([this]
    {
        while (! stopping.load())
        {
            // The 50 ms timeout lets the loop see the stop flag even when no event arrives.
            pollfd ready { ConnectionNumber (display), POLLIN, 0 };
            ::poll (&ready, 1, 50);

            // Xlib may already have read several events into its own queue, where poll cannot see
            // them, so the queue is emptied before the next wait.
            while (XPending (display) > 0)
            {
                XEvent event {};
                XNextEvent (display, &event);

                if (event.type == SelectionRequest)
                    answer (event.xselectionrequest);
            }
        }
    });
}

ClipboardOwner::~ClipboardOwner()
{
    stopping = true;

    // The thread must have ended before the window and connection it uses are destroyed.
    if (answering.joinable())
        answering.join();

    if (display != nullptr)
    {
        XDestroyWindow (display, window);
        XCloseDisplay (display);
    }
}

void ClipboardOwner::answer (const XSelectionRequestEvent& request)
{
    const auto utf8String = XInternAtom (display, "UTF8_STRING", False);
    const auto targets = XInternAtom (display, "TARGETS", False);
    // Older clients may name no property; the convention is then to use the target atom as the
    // property.
    const auto property = request.property != None ? request.property : request.target;

    XEvent reply {};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = property;

    if (request.target == utf8String || request.target == XA_STRING)
    {
        XChangeProperty (display, request.requestor, property, request.target, 8, PropModeReplace,
                         static_cast<const unsigned char*> (utf8.getData()), (int) utf8.getSize());
    }
    else if (request.target == targets)
    {
        const Atom offered[] = { targets, utf8String, XA_STRING };
        // Format 32 makes Xlib read an array of longs, which is what Atom values are, even where a
        // long has 64 bits.
        XChangeProperty (display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (offered), (int) std::size (offered));
    }
    else
    {
        // A property of None tells the requestor that this target is refused, so it need not wait
        // for data.
        reply.xselection.property = None;
    }

    XSendEvent (display, request.requestor, False, NoEventMask, &reply);
    XFlush (display);
}
} // namespace qm::test
