#pragma once

#include "drums/KitSamples.h"

#include <atomic>
#include <memory>
#include <optional>

namespace qm
{
    /** The real-time half of the drum kit: 32 one-shot voices over a shared, immutable kit, with the
        hand-over of new kits from the message thread and a lock-free queue of audition hits.
        The audio thread never waits, allocates or frees a kit here: it only try-enters kitLock once per
        block and parks the kit it stops using until the message thread publishes the next one. */
    class DrumKitPlayer
    {
    public:
        static constexpr int numVoices = 32;
        static constexpr int fadeSamples = 96;

        struct Voice
        {
            int lane = -1;          /**< -1 when free */
            int position = 0;       /**< next sample to play; also the voice's age */
            int fade = -1;          /**< -1 no fade, > 0 fade samples left, 0 finished */
            float gainLeft = 0.0f;
            float gainRight = 0.0f;
        };

        DrumKitPlayer();

        //==============================================================================
        /** Message thread */

        /** Hands a new kit to the audio thread; the kit the audio thread retired is freed here. */
        void publishKit (std::shared_ptr<const KitSamples> kit);

        /** The newest kit published, or null before the first. */
        std::shared_ptr<const KitSamples> getPublishedKit() const;

        /** Queues a hit for the start of the next block; dropped when 31 are already waiting. */
        void previewHit (int lane, int velocity) noexcept;

        /** Drops every voice, abruptly, at the start of the next block. */
        void requestReset() noexcept;

        //==============================================================================
        /** Audio thread: beginBlock, then any allNotesOff and noteOn calls in time order, then endBlock. */

        /** Takes a pending kit if the lock is free and starts the queued previews. Returns false, with
            nothing touched, while there is no kit; then the rest of the block must be skipped.
            `right` may equal `left` for a mono buffer. Output is added to what the buffers hold. */
        bool beginBlock (float* left, float* right, int numSamples) noexcept;

        /** Fades every playing voice over 96 samples. */
        void allNotesOff() noexcept;

        /** Starts a hit at `position` (0..numSamples - 1); rendering never goes back, so an earlier
            position than a previous hit's plays at that previous position. */
        void noteOn (int lane, int velocity, int position) noexcept;

        void endBlock() noexcept;

        //==============================================================================
        /** The lane a MIDI note plays: the eleven lane notes plus eight General MIDI notes folded onto lanes. */
        static std::optional<int> laneForNote (int note) noexcept;

        /** (velocity / 127) ^ 1.6 */
        static float velocityGain (int velocity) noexcept;

        /** A timestamp in seconds from the block start as a sample index, rounded (ties to even) into the block. */
        static int samplePosition (double seconds, double sampleRate, int numSamples) noexcept;

        const Voice& getVoice (int index) const noexcept    { return voices[(size_t) index]; }

        /** The lock that guards the kit slots, for a test to hold the way a publishing thread does. */
        juce::SpinLock& getKitLockForTesting() noexcept     { return kitLock; }

    private:
        juce::SpinLock kitLock;

        void startVoice (int lane, float gain) noexcept;
        void fadePlayingVoices (int lane) noexcept;
        void renderVoices (int end) noexcept;

        std::shared_ptr<const KitSamples> pendingKit, retiredKit, publishedKit;
        std::shared_ptr<const KitSamples> currentKit;       /**< audio thread only */

        std::array<Voice, numVoices> voices;
        std::atomic<bool> resetRequested { false };

        struct PreviewHit { int lane = 0, velocity = 0; };
        juce::AbstractFifo previewFifo { 32 };
        std::array<PreviewHit, 32> previewHits;

        /** The block being rendered. */
        float* left = nullptr;
        float* right = nullptr;
        int blockSamples = 0, rendered = 0;

        JUCE_DECLARE_NON_COPYABLE (DrumKitPlayer)
    };
}
