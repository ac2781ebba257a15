#pragma once

namespace qm::truePeak
{

/** The highest magnitude of the band-limited signal through one channel's samples (samples outside
    it count as 0, as do samples that are not finite numbers), as a linear value. Read at 16 times
    the sample rate through a 256-tap Kaiser-windowed sinc: within 0.04 dB of an ideal reading up
    to 0.49 of the sample rate, where libebur128's 4x reading falls more than a decibel short. To
    stay cheap it reads only beside the peaks of the samples within 3 dB of the loudest sample. */
float fineReading (const float* samples, int numSamples) noexcept;

/** The same reading over the loud peaks among samples first to last - 1 only, given the loudest
    sample magnitude of the whole channel (which sets the threshold). Reading a channel in parts and
    taking the largest gives exactly the reading of the whole channel. */
float fineReading (const float* samples, int numSamples, int first, int last, float loudest) noexcept;

/** The largest magnitude among samples first to last - 1, samples that are not finite counting as 0. */
float loudestSample (const float* samples, int first, int last) noexcept;

} // namespace qm::truePeak
