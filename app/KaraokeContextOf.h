#pragma once

#include "app/AppContext.h"
#include "karaoke/KaraokeContext.h"

namespace qm
{
/** The karaoke view's share of the application's context: its engine, settings, worker helper,
    audio-device arbiter, notice receivers, the studio's hooks and the audio restart. The context outlives the view. */
KaraokeContext karaokeContextOf (AppContext&);
} // namespace qm
