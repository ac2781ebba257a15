#pragma once

#include <juce_core/juce_core.h>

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

    bool isOpen() const noexcept    { return open; }

private:
    Session& session;
    bool open = false;

    JUCE_DECLARE_NON_COPYABLE (UndoGesture)
};
} // namespace qm
