/*
 * Passes each gesture on to the session and closes it once, by end or by cancel: the open flag is
 * cleared first, so later calls do nothing.
 */
#include "song/UndoGesture.h"

#include "song/Session.h"

namespace qm
{
UndoGesture::UndoGesture (Session& s) : session (s) {}

UndoGesture::~UndoGesture()
{
    end();
}

void UndoGesture::begin (const juce::String& name)
{
    end();
    session.beginGesture (name);
    open = true;
}

void UndoGesture::directWrite (Session& session, const std::function<void()>& write)
{
    if (session.isGestureOpen())
        return write();

    // Its destructor ends the step after write.
    UndoGesture step (session);
    step.begin ({});
    write();
}

void UndoGesture::cancel()
{
    if (std::exchange (open, false))
        session.cancelGesture();
}

void UndoGesture::end()
{
    if (std::exchange (open, false))
        session.endGesture();
}
} // namespace qm
