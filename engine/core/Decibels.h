#pragma once

namespace qm::eng
{

/** Decibel and fader conversions shared by the mixer plug-ins and the program. */
float dbToGain (float db) noexcept;             // -100 dB and below give 0
float gainToDb (float gain) noexcept;           // 0 gives -100 dB

/** Fader position 0..1: 0 for -100 dB and below, else e^((dB - 6) / 20); 1 is +6 dB. */
float decibelsToVolumeFaderPosition (float db) noexcept;
float volumeFaderPositionToDB (float position) noexcept;
float volumeFaderPositionToGain (float position) noexcept;
float gainToVolumeFaderPosition (float gain) noexcept;

} // namespace qm::eng
