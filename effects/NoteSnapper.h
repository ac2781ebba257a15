#pragma once

namespace qm::effects
{

/** Picks the note a pitch is pulled to: the nearest note of the key and scale, holding the last
    one until a new note is at least 0.15 semitones nearer. */
class NoteSnapper
{
public:
    enum Scale { chromatic, major, minor };

    /** Whether a MIDI note belongs to the key (pitch class of the root, C = 0) and scale; any scale
        number other than major or minor allows all twelve notes. */
    static bool isAllowed (int note, int key, int scale) noexcept;

    /** The note for a fractional MIDI pitch; equal distances give the lower note. Remembers it. */
    int snap (float midi, int key, int scale) noexcept;

    /** Forgets the held note (as for an unvoiced stretch). */
    void release() noexcept   { lastNote = -1; }

    int getHeldNote() const noexcept   { return lastNote; }

private:
    int lastNote = -1;
};

} // namespace qm::effects
