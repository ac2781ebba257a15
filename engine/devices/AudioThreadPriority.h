// Engine internal: the audio callback's thread, raised by the device manager.
#pragma once

namespace qm::eng
{
/** Raises the calling thread, the audio device's callback thread, above every ordinary thread: a
    real-time round-robin slot when the system allows one, else the highest nice value it allows.
    An audio server that runs without real-time scheduling leaves its clients' callbacks at the
    priority of any busy program, and on a loaded machine the callback then misses its cycles and
    the take loses time. Returns whether the thread was raised. One system call or two, no lock and
    no allocation: safe on the audio thread. */
bool raiseAudioThread() noexcept;
} // namespace qm::eng
