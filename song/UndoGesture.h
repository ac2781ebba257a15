#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace qm
{
class Session;

/** One undo step held open across a control's drag: begun at the drag's start, ended at its end.
    A control that goes mid-drag ends it, so the song is not left with a gesture that refuses undo.
    Message thread only; the session outlives it. */
class UndoGesture
{
public:
    explicit UndoGesture (Session&);
    /** Ends the step when it is still open. */
    ~UndoGesture();

    /** Begins a step of that name; one still open is ended first. */
    void begin (const juce::String& name);
    /** Ends the step; nothing when none is open. */
    void end();
    /** Takes back what the open step did and closes it; nothing when none is open. */
    void cancel();

    bool isOpen() const noexcept    { return open; }

    /** Writes straight to the song's engine objects (a volume, pan, mute, solo or colour) as an
        unnamed undo step of its own; inside an open gesture the write joins that. Left alone, the
        engine adds such a write to the step begun last, so undoing an earlier edit would take it
        back too. */
    static void directWrite (Session&, const std::function<void()>& write);

private:
    Session& session;
    bool open = false;

    JUCE_DECLARE_NON_COPYABLE (UndoGesture)
};
} // namespace qm
