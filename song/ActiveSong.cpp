#include "song/ActiveSong.h"

#include "song/Session.h"

namespace qm
{
ActiveSong::ActiveSong()
{
    startTimer (250);
}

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
    if (pending == nullptr || pending == active)
        return;

    if (active != nullptr && (active->isPlaying() || active->isRecording()))
        return;

    makeActive (*pending);
}

bool ActiveSong::claim (Session& song)
{
    if (active == &song)
        return true;

    if (active != nullptr && active->isRecording())
        return false;

    makeActive (song);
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
