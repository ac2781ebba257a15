#pragma once

#include "export/ExportSettings.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace qm
{

namespace eng
{
class SafeFileWriter;
}

/** Writes the buffer as the settings' format into target, through target + ".part", which
    replaces an existing target only once it is complete and verified on disk (a full disk is a
    failure, never a short file). On failure returns false with one sentence for the user in
    message; the old target is then untouched. */
bool writeAudioFile (const juce::AudioBuffer<float>& buffer, double sampleRate, const ExportSettings& settings,
                     const juce::File& target, juce::String& message);

/** The first half of writeAudioFile: writes target + ".part" and returns its writer, whose commit
    puts it in place; null with one sentence in message. Dropping the writer deletes the part. */
std::unique_ptr<eng::SafeFileWriter> writeAudioPart (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                                     const ExportSettings& settings, const juce::File& target,
                                                     juce::String& message);

/** writeAudioPart for audio read a piece at a time (a rendered stem), so it is never held whole:
    the source's first numSamples (silence past its end), in the same bytes as writeAudioPart of the
    same samples gives, but an MP3 always comes from one encoder. Samples that are not finite
    numbers are written as 0 and counted into replaced. */
std::unique_ptr<eng::SafeFileWriter> writeAudioPart (juce::AudioFormatReader& source, juce::int64 numSamples,
                                                     double sampleRate, const ExportSettings& settings,
                                                     const juce::File& target, juce::String& message, int& replaced);

/** The second half: the complete part replaces its target in one rename. When only that rename
    fails, the complete part stays beside the target. */
bool replaceWithPart (eng::SafeFileWriter& part, juce::String& message);

/** Encodes the buffer as constant-bit-rate joint-stereo MP3 with an info tag, replacing file safely. */
bool writeMp3 (const juce::AudioBuffer<float>& buffer, double sampleRate, int kbps,
               const juce::File& file, juce::String& message);

} // namespace qm
