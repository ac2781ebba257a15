/*
 * Plays the source side of an XDND drag on a private X connection, from a window that is never
 * mapped. dropFiles stores the list, claims the selection and sends enter, position and drop,
 * pausing in waitFor for the target's replies. The target fetches the list through selection
 * requests, which are answered only while waitFor runs, so both waits also serve data from
 * uriList.
 */
#include "tests/support/XdndSource.h"

#include <X11/Xatom.h>

namespace qm::test
{
namespace
{
constexpr long xdndVersion = 3;
}

XdndSource::XdndSource()
{
    display = XOpenDisplay (nullptr);

    if (display != nullptr)
        source = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
}

XdndSource::~XdndSource()
{
    if (display != nullptr)
    {
        XDestroyWindow (display, source);
        XCloseDisplay (display);
    }
}

Atom XdndSource::atom (const char* name) const
{
    return XInternAtom (display, name, False);
}

void XdndSource::sendToTarget (Window target, Atom type, long l1, long l2, long l3, long l4)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) source;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    // With an empty event mask the X server delivers the event to the client that created the
    // target window.
    XSendEvent (display, target, False, NoEventMask, &event);
    XFlush (display);
}

void XdndSource::answerSelectionRequest (const XSelectionRequestEvent& request)
{
    XEvent reply {};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    // None tells the requestor the conversion was refused; it stays so for any target but the URI
    // list.
    reply.xselection.property = None;

    if (request.target == atom ("text/uri-list"))
    {
        // Older requestors may name no property; the ICCCM convention is then to use the target
        // atom as the property.
        const auto property = request.property != None ? request.property : request.target;
        XChangeProperty (display, request.requestor, property, request.target, 8, PropModeReplace,
                         static_cast<const unsigned char*> (uriList.getData()), (int) uriList.getSize());
        reply.xselection.property = property;
    }

    XSendEvent (display, request.requestor, False, NoEventMask, &reply);
    XFlush (display);
}

bool XdndSource::waitFor (Atom messageType, juce::uint32 deadline, XClientMessageEvent& received)
{
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        // XNextEvent blocks on an empty queue, which would overrun the deadline, so it is called
        // only when something is pending.
        if (XPending (display) == 0)
        {
            juce::Thread::sleep (10);
            continue;
        }

        XEvent event {};
        XNextEvent (display, &event);

        if (event.type == SelectionRequest)
            answerSelectionRequest (event.xselectionrequest);
        else if (event.type == ClientMessage && event.xclient.message_type == messageType)
        {
            received = event.xclient;
            return true;
        }
    }

    return false;
}

bool XdndSource::dropFiles (Window target, juce::Point<int> where, const juce::StringArray& files, int timeoutMs)
{
    if (display == nullptr || source == 0)
        return false;

    juce::String list;

    for (const auto& f : files)
        list << juce::URL (juce::File (f)).toString (false) << "\r\n";

    uriList.reset();
    uriList.append (list.toRawUTF8(), list.getNumBytesAsUTF8());

    // One deadline covers both waits: if the status takes 300 of 1000 ms, about 700 remain for the
    // finish.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    XSetSelectionOwner (display, atom ("XdndSelection"), source, CurrentTime);

    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates (display, target, DefaultRootWindow (display), where.x, where.y, &rootX, &rootY, &child);

    sendToTarget (target, atom ("XdndEnter"), xdndVersion << 24, (long) atom ("text/uri-list"), None, None);
    // XDND wants root coordinates packed in one long, x in the high 16 bits: (300, 200) becomes
    // 300 * 65536 + 200 = 19661000.
    sendToTarget (target, atom ("XdndPosition"), 0, (rootX << 16) | (rootY & 0xffff), CurrentTime, (long) atom ("XdndActionCopy"));

    XClientMessageEvent answer {};

    // Bit 0 of the status says whether the target would accept a drop here; a refusal and a
    // timeout both end the drag with a leave.
    if (! waitFor (atom ("XdndStatus"), deadline, answer) || (answer.data.l[1] & 1) == 0)
    {
        sendToTarget (target, atom ("XdndLeave"), 0, 0, 0, 0);
        return false;
    }

    // Protocol version 3 has no answer in the finish: that it came is the answer.
    sendToTarget (target, atom ("XdndDrop"), 0, CurrentTime, 0, 0);
    return waitFor (atom ("XdndFinished"), deadline, answer);
}
} // namespace qm::test
