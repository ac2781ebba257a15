#pragma once

namespace qm
{
/** Lowers the calling thread's priority below normal, so long background jobs leave the message
    thread and the audio responsive. Never raises it. */
void lowerThreadPriority();
} // namespace qm
