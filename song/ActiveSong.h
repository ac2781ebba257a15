#pragma once

#include <juce_events/juce_events.h>

namespace qm
{
class Session;

/** Which open song owns the audio device. A request switches at once, or as soon as the current
    owner has stopped playing and recording (checked every 250 ms while a request waits); a claim, made before play or
    record, switches at once unless the owner records. Holds no song: each song's owner calls
    forget before the song goes. Message thread only. */
class ActiveSong final : private juce::Timer
{
public:
    ActiveSong();
    ~ActiveSong() override;

    void request (Session&);
    /** False when another song records; then nothing changes. */
    bool claim (Session&);
    void forget (Session&);
    void switchWhenIdle();

    Session* getActive() const noexcept     { return active; }
    Session* getPending() const noexcept    { return pending; }

    /** The period of the check in ms; 0 while no request waits. */
    int getCheckIntervalForTesting() const noexcept { return getTimerInterval(); }

private:
    void timerCallback() override           { switchWhenIdle(); }
    void makeActive (Session&);

    Session* active = nullptr;
    Session* pending = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ActiveSong)
};
} // namespace qm
