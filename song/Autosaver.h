#pragma once

#include <juce_events/juce_events.h>

namespace qm
{
class Session;

/** Saves one song at a fixed interval while it has unsaved changes, never while it records.
    Message thread only; the song outlives it. */
class Autosaver final : private juce::Timer
{
public:
    Autosaver (Session&, int intervalMilliseconds);
    ~Autosaver() override;

    /** Saves now when there are unsaved changes; whether everything is saved. */
    bool saveNow();

private:
    void timerCallback() override;

    Session& session;

    JUCE_DECLARE_NON_COPYABLE (Autosaver)
};
} // namespace qm
