/*
 * Mixes one-shot drum samples into the caller's buffers, sample-accurately within a block. A kit
 * moves from the pending slot to the current one and then to the retired one, and only the first
 * and last of these are shared under the lock. Within a block, `rendered` marks how far the voices
 * have been mixed: each hit first renders up to its own position and then starts a voice, and
 * endBlock renders the remainder.
 */
#include "drums/DrumKitPlayer.h"

#include <cmath>

namespace qm
{
    DrumKitPlayer::DrumKitPlayer() = default;

    void DrumKitPlayer::publishKit (std::shared_ptr<const KitSamples> kit)
    {
        std::shared_ptr<const KitSamples> oldRetired, oldPending;

        {
            const juce::SpinLock::ScopedLockType lock (kitLock);
            // Emptying this slot is what lets beginBlock park the next kit it stops using. A
            // pending kit that was never taken is simply replaced.
            oldRetired = std::move (retiredKit);
            oldPending = std::move (pendingKit);
            pendingKit = kit;
            publishedKit = std::move (kit);
        }

        // The old kits go here, outside the lock, on this thread.
    }

    std::shared_ptr<const KitSamples> DrumKitPlayer::getPublishedKit() const
    {
        const juce::SpinLock::ScopedLockType lock (kitLock);
        return publishedKit;
    }

    void DrumKitPlayer::previewHit (int lane, int velocity) noexcept
    {
        // The slot is handed to the reader when the scope ends, after the hit has been written. A
        // full queue gives a zero-sized block.
        const auto scope = previewFifo.write (1);

        if (scope.blockSize1 > 0)
            previewHits[(size_t) scope.startIndex1] = { lane, velocity };
    }

    void DrumKitPlayer::requestReset() noexcept
    {
        // Only a flag is set because the voices belong to the audio thread; several requests
        // before a block collapse into one.
        resetRequested.store (true);
    }

    bool DrumKitPlayer::beginBlock (float* leftChannel, float* rightChannel, int numSamples) noexcept
    {
        // Reading and clearing in one step loses no request made meanwhile. It comes before the
        // previews are read, so hits already queued still sound after the reset.
        if (resetRequested.exchange (false))
            for (auto& v : voices)
                v = Voice();

        {
            const juce::SpinLock::ScopedTryLockType lock (kitLock);

            // With the retired slot empty, neither move below can drop the last reference to a kit
            // on this thread. If the lock is taken, the pending kit waits for a later block.
            if (lock.isLocked() && pendingKit != nullptr && retiredKit == nullptr)
            {
                retiredKit = std::move (currentKit);
                currentKit = std::move (pendingKit);
                fadePlayingVoices (-1);
            }
        }

        // Leaves before the queue is read, so previews wait there until a kit arrives.
        if (currentKit == nullptr)
            return false;

        left = leftChannel;
        right = rightChannel;
        blockSamples = numSamples;
        rendered = 0;

        const auto scope = previewFifo.read (previewFifo.getNumReady());
        scope.forEach ([this] (int index)
        {
            const auto& hit = previewHits[(size_t) index];
            startVoice (hit.lane, velocityGain (hit.velocity));
        });

        return true;
    }

    void DrumKitPlayer::allNotesOff() noexcept
    {
        fadePlayingVoices (-1);
    }

    void DrumKitPlayer::noteOn (int lane, int velocity, int position) noexcept
    {
        // The inner jmax keeps the upper limit at 0 or above for an empty block.
        const auto pos = juce::jlimit (0, juce::jmax (0, blockSamples - 1), position);

        // Mixes the voices already playing up to this hit, so the new one begins exactly there.
        // With hits at 100 and 300 in a block of 512, the runs are 0-99, 100-299 and, from
        // endBlock, 300-511.
        if (pos > rendered)
            renderVoices (pos);

        startVoice (lane, velocityGain (velocity));
    }

    void DrumKitPlayer::endBlock() noexcept
    {
        renderVoices (blockSamples);
        left = right = nullptr;
    }

    std::optional<int> DrumKitPlayer::laneForNote (int note) noexcept
    {
        // Exact lane notes win; the switch sees only the notes that belong to no lane.
        if (auto lane = drums::laneForNote (note))
            return lane;

        switch (note)
        {
            case 35: return drums::lanes::kick;
            case 40: return drums::lanes::snare;
            case 41:
            case 43: return drums::lanes::lowTom;
            case 44: return drums::lanes::closedHat;
            case 48: return drums::lanes::highTom;
            case 57: return drums::lanes::crash;
            case 59: return drums::lanes::ride;
            default: return std::nullopt;
        }
    }

    float DrumKitPlayer::velocityGain (int velocity) noexcept
    {
        // Velocity 127 gives 1, 64 about 0.33 and 0 silence. The velocity must not be negative, as
        // this exponent would then give NaN.
        return std::pow ((float) velocity / 127.0f, 1.6f);
    }

    int DrumKitPlayer::samplePosition (double seconds, double sampleRate, int numSamples) noexcept
    {
        const auto pos = std::nearbyint (seconds * sampleRate);
        // Limits as a double before the cast, so a huge time cannot overflow the int. At 48 kHz,
        // 0.01 s is sample 480, or 255 in a block of 256.
        return (int) juce::jlimit (0.0, (double) juce::jmax (0, numSamples - 1), std::isfinite (pos) ? pos : 0.0);
    }

    void DrumKitPlayer::startVoice (int lane, float gain) noexcept
    {
        if (currentKit == nullptr || ! juce::isPositiveAndBelow (lane, drums::numLanes))
            return;

        // A closed hat chokes a ringing open hat.
        if (lane == drums::lanes::closedHat)
            fadePlayingVoices (drums::lanes::openHat);

        Voice* chosen = nullptr;

        for (auto& v : voices)
        {
            if (v.lane < 0)
            {
                chosen = &v;
                break;
            }
        }

        // Steal the voice that has played longest, without a fade.
        if (chosen == nullptr)
        {
            chosen = &voices[0];

            for (auto& v : voices)
                if (v.position > chosen->position)
                    chosen = &v;
        }

        constexpr float pi = 3.1415927f;
        constexpr float sqrt2 = 1.4142135f;
        // Pan -1..1 becomes an angle of 0 to a quarter turn, for equal power. The sqrt2 below
        // brings a centred lane back to the plain gain on both sides; hard left gives 1.41 and 0.
        const auto angle = (currentKit->pan[(size_t) lane] + 1.0f) * pi * 0.25f;

        chosen->lane = lane;
        chosen->position = 0;
        chosen->fade = -1;
        chosen->gainLeft = std::cos (angle) * gain * sqrt2;
        chosen->gainRight = std::sin (angle) * gain * sqrt2;
    }

    void DrumKitPlayer::fadePlayingVoices (int lane) noexcept
    {
        for (auto& v : voices)
            if (v.lane >= 0 && v.fade < 0 && (lane < 0 || v.lane == lane))
                v.fade = fadeSamples;
    }

    void DrumKitPlayer::renderVoices (int end) noexcept
    {
        const auto start = rendered;
        rendered = end;

        if (end <= start)
            return;

        for (auto& v : voices)
        {
            if (v.lane < 0)
                continue;

            // Voices store a lane and a position but no kit, so after a swap they read the new
            // kit, and the position has to be checked against the new length.
            const auto& sample = currentKit->samples[(size_t) v.lane];
            const auto* data = sample.getNumSamples() > 0 ? sample.getReadPointer (0) : nullptr;
            const auto length = sample.getNumSamples();
            int i = start;

            // Playing without a fade: whole runs at once.
            if (v.fade < 0)
            {
                const auto count = juce::jmin (end - i, length - v.position);

                if (count > 0)
                {
                    juce::FloatVectorOperations::addWithMultiply (left + i, data + v.position, v.gainLeft, count);
                    juce::FloatVectorOperations::addWithMultiply (right + i, data + v.position, v.gainRight, count);
                    v.position += count;
                    i += count;
                }
            }

            for (; i < end; ++i)
            {
                // Tested before the read, so an empty sample, whose data pointer is null, frees
                // its voice here. A voice that ends exactly at `end` is freed by the next render.
                if (v.position >= length || v.fade == 0)
                {
                    v = Voice();
                    break;
                }

                auto x = data[v.position++];

                // Runs from 96/96 down to 1/96; the next pass then finds 0 and frees the voice.
                if (v.fade > 0)
                    x *= (float) v.fade-- / (float) fadeSamples;

                left[i] += x * v.gainLeft;
                right[i] += x * v.gainRight;
            }
        }
    }
}
