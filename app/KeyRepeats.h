#pragma once

namespace qm::keyRepeats
{
/** Asks the X server to send the repeats of a held key as presses alone, without the key-up it
    otherwise puts before each repeat; the one key-up then comes when the key is let go.

    JUCE tells a repeat's key-up from a real one by looking whether the repeat's press already
    waits behind it in the queue. On a busy machine the press can come a moment later; the key-up
    then passes as real, the key counts as let go, and the repeat acts as a new press: holding R
    started a take and ended it again. Without those key-ups a held key stays held.

    For the given connection (an Xlib Display*), or the one JUCE's windows use. True when the
    server does it. Message thread only. */
bool sendWithoutKeyUps (void* xDisplay);
bool sendWithoutKeyUps();
} // namespace qm::keyRepeats
