#include "song/ActiveSong.h"

#include "song/Session.h"

namespace qm
{
ActiveSong::ActiveSong() = default;

ActiveSong::~ActiveSong()
{
    stopTimer();
}

void ActiveSong::request (Session& song)
{
    pending = &song;
    switchWhenIdle();

    // A song waiting for the device stays silent and cannot use it.
    if (active != &song)
        song.setAudioActive (false);
}

void ActiveSong::switchWhenIdle()
{
    // The check runs only while a request waits: a program at rest has nothing to look at.
    if (pending == nullptr || pending == active)
        return stopTimer();

    if (active != nullptr && (active->isPlaying() || active->isRecording()))
    {
        if (! isTimerRunning())
            startTimer (250);

        return;
    }

    stopTimer();
    makeActive (*pending);
}

bool ActiveSong::claim (Session& song)
{
    if (active == &song)
        return true;

    if (active != nullptr && active->isRecording())
        return false;

    makeActive (song);

    // A request still waiting takes the device back once this song has stopped, as it would have
    // done before the claim.
    if (pending != nullptr && pending != active && ! isTimerRunning())
        startTimer (250);

    return true;
}

void ActiveSong::forget (Session& song)
{
    if (active == &song)
        active = nullptr;

    if (pending == &song)
        pending = nullptr;
}

void ActiveSong::makeActive (Session& song)
{
    if (active != nullptr)
    {
        active->stop();
        active->setAudioActive (false);
    }

    active = &song;
    song.setAudioActive (true);
}
} // namespace qm
