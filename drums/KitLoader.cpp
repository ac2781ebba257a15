/*
 * Turns a kit id into a set of drum samples, one per lane. A built-in id goes straight to the
 * synthesiser; a "folder:" id starts from the classic kit, whose lanes are then replaced one by
 * one by files found in the folder, so a folder that can't be used still leaves the classic
 * sounds. A file's name picks its lane first, and a file for a free lane is then opened, checked,
 * mixed to mono and resampled. Trouble with a file comes back as an empty buffer, which leaves the
 * lane free for a later file.
 */
#include "drums/KitLoader.h"
#include "drums/DrumSynth.h"

#include "engine/core/AudioFileManager.h"
#include "engine/core/FFmpegAudioFormat.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <new>

namespace qm::drums
{
    namespace
    {
        // Scratch space for one chunk of a many-channel file stays around a megabyte.
        constexpr int scratchFloats = 1 << 18;

        // Averages the channels with equal weight, so channels at full scale can't add up past it;
        // a sound present in one of two channels comes out at half its level.
        juce::AudioBuffer<float> readMono (juce::AudioFormatReader& reader, int numSamples)
        {
            const auto channels = juce::jmax (1, (int) reader.numChannels);
            // Frames per read: a mono file is held to 65536, while 8 channels give 262144 / 8 =
            // 32768 frames.
            const auto chunk = juce::jlimit (1, 65536, scratchFloats / channels);
            const auto weight = 1.0f / (float) channels;

            juce::AudioBuffer<float> mono (1, numSamples);
            // A new AudioBuffer holds undefined samples, and the loop below adds to what is there.
            mono.clear();
            juce::AudioBuffer<float> scratch (channels, chunk);

            for (int start = 0; start < numSamples; start += chunk)
            {
                const auto count = juce::jmin (chunk, numSamples - start);

                // One failed read discards the chunks already mixed, so a damaged file gives
                // nothing rather than a sound cut short.
                if (! reader.read (scratch.getArrayOfWritePointers(), channels, start, count))
                    return {};

                for (int c = 0; c < channels; ++c)
                    mono.addFrom (0, start, scratch, c, 0, count, weight);
            }

            return mono;
        }

        // The ratio is input samples per output sample: 44100 Hz to 48000 Hz is 0.91875, which
        // turns 44100 samples into 48000.
        juce::AudioBuffer<float> resample (const juce::AudioBuffer<float>& input, double ratio)
        {
            const auto n = input.getNumSamples();
            const auto outLength = (int) std::lround ((double) n / ratio);

            // A very short input can round to nothing: one sample at ratio 8 gives 0.125, hence
            // length 0.
            if (outLength < 1)
                return {};

            juce::AudioBuffer<float> output (1, outLength);
            juce::LagrangeInterpolator interpolator;
            // Passing the input length with a wrap-around of 0 makes the interpolator continue
            // with silence once the input runs out, instead of reading beyond it.
            interpolator.process (ratio, input.getReadPointer (0), output.getWritePointer (0), outLength, n, 0);
            return output;
        }

        // Opening a named pipe or a device blocks until something writes to it; only plain files are read.
        bool isRegularFile (const juce::File& file)
        {
            // With an error code the check returns false for a missing or unreadable path instead
            // of throwing. Symbolic links are followed, so a link to a plain file passes.
            std::error_code error;
            return std::filesystem::is_regular_file (std::filesystem::path (file.getFullPathName().toStdString()), error);
        }
    }

    juce::AudioBuffer<float> readSample (juce::AudioFormatManager& formats, const juce::File& file, double sampleRate)
    {
        if (! isRegularFile (file))
            return {};

        // Running out of memory in the reader or the buffers ends like a bad file, so loadKit can
        // go on to the next one.
        try
        {
            // The engine's opener, which refuses the WAV headers JUCE's reader can't take safely
            // (a channel count past its channel types), then any format that knows the content.
            const auto reader = eng::AudioFileManager::createReaderFor (formats, file, 0, true);

            if (reader == nullptr || reader->lengthInSamples < 1)
                return {};

            // JUCE's WAV and AIFF readers make no progress, for ever, on frames wider than their scratch
            // space (a header claiming 1,441 channels): wide frames are refused before any read.
            if (reader->numChannels < 1 || (int) reader->numChannels > maxFileChannels
                 || reader->bitsPerSample < 1 || reader->bitsPerSample > 64)
                return {};

            const auto fileRate = reader->sampleRate;

            // The negated comparisons also turn away NaN, which would pass a plain "<= 0" test.
            if (! (fileRate > 0.0) || fileRate > maxFileSampleRate || ! (sampleRate > 0.0))
                return {};

            // A crafted header can claim any length: never more than 8 seconds of the file's own rate.
            const auto limit = (juce::int64) (8.0 * fileRate);
            // The smaller length is chosen in 64 bits before the cast; at the highest allowed rate
            // it is 8 x 384000 = 3072000, well within an int.
            const auto n = (int) juce::jmin (reader->lengthInSamples, limit);

            // A rate below 0.125 Hz makes the limit itself 0.
            if (n < 1)
                return {};

            auto mono = readMono (*reader, n);

            // Rates less than half a hertz apart count as equal and skip the resampling; the empty
            // result of a failed read leaves here too.
            if (mono.getNumSamples() == 0 || std::abs (fileRate - sampleRate) < 0.5)
                return mono;

            return resample (mono, fileRate / sampleRate);
        }
        catch (const std::bad_alloc&)
        {
            return {};
        }
    }

    // The first match wins, so the order of the tests is part of the rules. Long words match
    // anywhere in the name, short abbreviations only as whole tokens: "oh" as a plain substring
    // would make "john_snare" an open hat.
    std::optional<int> classifySample (const juce::String& name)
    {
        const auto lower = name.toLowerCase();
        // Other characters are dropped before splitting, so "HH (Open)" gives "hh" and "open".
        const auto tokens = juce::StringArray::fromTokens (lower.retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789 _-."),
                                                           " _-.", {});

        auto has = [&lower] (const char* text) { return lower.contains (text); };
        auto tok = [&tokens] (const char* text) { return tokens.contains (text); };

        // Open hats come before closed ones, because the plain "hat" test below would also accept
        // "Open Hat".
        if ((has ("hat") || tok ("hh")) && has ("open"))                        return lanes::openHat;
        if (tok ("ohh") || tok ("oh"))                                          return lanes::openHat;
        if (has ("hat") || tok ("hh") || tok ("chh"))                           return lanes::closedHat;
        if (has ("kick") || tok ("bd"))                                         return lanes::kick;
        // Tested before the snare so that "Snare Rim" lands on the rim lane.
        if (has ("rim") || has ("stick"))                                       return lanes::rim;
        if (has ("snare") || tok ("sd"))                                        return lanes::snare;
        if (has ("clap"))                                                       return lanes::clap;
        if (has ("ride"))                                                       return lanes::ride;
        if (has ("crash") || has ("cymbal"))                                    return lanes::crash;
        // "lo" and "hi" must be whole tokens, otherwise "Tom Long" would be a low tom. A tom
        // without a height, such as "Tom 2", falls through to the middle lane.
        if (has ("tom") && (has ("floor") || has ("low") || tok ("lo")))        return lanes::lowTom;
        if (has ("tom") && (has ("high") || tok ("hi") || has ("rack")))        return lanes::highTom;
        if (has ("tom"))                                                        return lanes::midTom;

        return std::nullopt;
    }

    std::shared_ptr<KitSamples> loadKit (const juce::String& kitId, double sampleRate)
    {
        static const juce::String prefix ("folder:");

        if (! kitId.startsWith (prefix))
            return buildSynthKit (kitId, sampleRate);

        auto kit = buildSynthKit ("classic", sampleRate);
        // Replaces the name "classic" before the early returns, so the kit carries the requested
        // id even when its folder can't be used.
        kit->name = kitId;

        const auto path = kitId.substring (prefix.length());

        if (! juce::File::isAbsolutePath (path))
            return kit;

        const juce::File folder (path);

        if (! folder.isDirectory())
            return kit;

        juce::AudioFormatManager formats;
        eng::registerAudioFormats (formats);

        // Extensions match whatever their case, hidden files included, no subfolders.
        auto files = folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::yes);
        files.removeIf ([] (const juce::File& f) { return ! f.hasFileExtension ("wav;aif;aiff;flac"); });

        // Names that differ only in case (possible here) are ordered too, so the same folder always gives the same kit.
        std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
        {
            const auto order = a.getFullPathName().compareIgnoreCase (b.getFullPathName());
            return order != 0 ? order < 0 : a.getFullPathName() < b.getFullPathName();
        });

        // The lanes already hold classic sounds, so a filled buffer can't show whether a file has
        // claimed one.
        std::array<bool, numLanes> taken {};

        for (const auto& file : files)
        {
            const auto lane = classifySample (file.getFileNameWithoutExtension());

            // Checked before reading, so further files for a claimed lane aren't decoded.
            if (! lane || taken[(size_t) *lane])
                continue;

            auto buffer = readSample (formats, file, sampleRate);

            // The lane is claimed only after a good read: if "kick a.wav" is broken, "kick b.wav"
            // still gets its turn.
            if (buffer.getNumSamples() > 0)
            {
                kit->samples[(size_t) *lane] = std::move (buffer);
                taken[(size_t) *lane] = true;
            }
        }

        return kit;
    }
}
