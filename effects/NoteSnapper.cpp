/*
 * Compares the allowed notes around a pitch, then lets the previously returned note win unless it
 * is clearly farther away.
 */
#include "effects/NoteSnapper.h"

#include <cmath>

namespace qm::effects
{

namespace
{
    constexpr bool majorSteps[12] = { 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1 };
    constexpr bool minorSteps[12] = { 1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0 };
    constexpr float hysteresis = 0.15f;
}

bool NoteSnapper::isAllowed (int note, int key, int scale) noexcept
{
    // The second modulo handles notes below the key, where % gives a negative remainder.
    const int step = ((note - key) % 12 + 12) % 12;

    switch (scale)
    {
        case major: return majorSteps[step];
        case minor: return minorSteps[step];
        default:    return true;
    }
}

int NoteSnapper::snap (float midi, int key, int scale) noexcept
{
    const auto nearest = static_cast<int> (std::lround (midi));
    int best = -1;

    for (int note = nearest - 3; note <= nearest + 3; ++note)
        if (isAllowed (note, key, scale) && (best == -1 || std::abs (static_cast<float> (best) - midi) > std::abs (static_cast<float> (note) - midi)))
            best = note;

    // With 60 held, 60.55 stays at 60 (0.45 + 0.15 > 0.55), while 60.6 moves to 61. A held note
    // outside a newly chosen scale is dropped.
    if (lastNote >= 0 && isAllowed (lastNote, key, scale)
         && std::abs (static_cast<float> (best) - midi) + hysteresis > std::abs (static_cast<float> (lastNote) - midi))
        best = lastNote;

    lastNote = best;
    return best;
}

} // namespace qm::effects
