#include "song/Autosaver.h"

#include "song/Session.h"

namespace qm
{
Autosaver::Autosaver (Session& s, int intervalMilliseconds)
    : session (s)
{
    startTimer (intervalMilliseconds);
}

Autosaver::~Autosaver()
{
    stopTimer();
}

bool Autosaver::saveNow()
{
    return session.saveIfChanged();
}

void Autosaver::timerCallback()
{
    // A failed save is tried again at the next tick.
    if (! session.isRecording() && session.hasUnsavedChanges())
        session.save();
}
} // namespace qm
