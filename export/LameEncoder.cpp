/*
 * Wraps one LAME encoder that turns float samples into MP3 bytes on a stream. The calls go in
 * order: open, encode as often as needed, flush, then the info tag, which describes only what was
 * encoded before it was asked for. The scratch block and the output bytes are allocated by open
 * and reused by the later calls, so nothing else may run before open has succeeded.
 */
#include "export/LameEncoder.h"

#include "export/Loudness.h"

#include <lame/lame.h>

namespace qm
{

void LameEncoder::Closer::operator() (lame_global_struct* flags) const noexcept
{
    lame_close (flags);
}

LameEncoder::LameEncoder() = default;
LameEncoder::~LameEncoder() = default;

bool LameEncoder::open (double sampleRate, int kbps, juce::String& message)
{
    lame.reset (lame_init());

    if (lame == nullptr)
    {
        message = "The MP3 encoder couldn't start.";
        return false;
    }

    // The fraction is dropped, so 44100.5 opens at 44100, and the check below compares against
    // that whole rate.
    const auto rate = (int) sampleRate;
    lame_set_in_samplerate (lame.get(), rate);
    lame_set_out_samplerate (lame.get(), rate);
    lame_set_num_channels (lame.get(), 2);
    lame_set_mode (lame.get(), JOINT_STEREO);
    lame_set_VBR (lame.get(), vbr_off);
    lame_set_brate (lame.get(), kbps);
    lame_set_quality (lame.get(), 2);
    lame_set_bWriteVbrTag (lame.get(), 1);

    // The encoder quietly resamples to its nearest MP3 rate, or picks the nearest bit rate, when
    // it can't do what was asked; a file at another rate than requested counts as a refusal.
    if (lame_init_params (lame.get()) < 0
         || lame_get_out_samplerate (lame.get()) != rate
         || lame_get_brate (lame.get()) != kbps)
    {
        message = "The MP3 encoder doesn't support these settings.";
        // Closes the refused encoder, so no half-configured one is left behind.
        lame.reset();
        return false;
    }

    // 4096 * 5 / 4 + 7200 gives 12320 bytes, which also covers the flush and the tag frame.
    out.resize ((size_t) outputSize);
    block.setSize (2, blockSize);
    return true;
}

bool LameEncoder::encode (const juce::AudioBuffer<float>& buffer, int start, int end, juce::OutputStream& stream,
                          juce::String& message)
{
    const auto numChannels = buffer.getNumChannels();
    const auto* left = numChannels > 0 ? buffer.getReadPointer (0) : nullptr;
    const auto* right = numChannels > 1 ? buffer.getReadPointer (1) : left;

    // Samples 0 to 10000 go in as 4096, 4096 and 1808. A buffer without channels encodes nothing
    // and still succeeds.
    for (int pos = start; left != nullptr && pos < end; pos += blockSize)
    {
        const auto n = juce::jmin (blockSize, end - pos);
        block.copyFrom (0, 0, left + pos, n);
        block.copyFrom (1, 0, right + pos, n);
        // A view of the first n samples of the scratch block: cleaning it leaves the caller's
        // buffer unchanged and skips what an earlier, longer block left behind.
        juce::AudioBuffer<float> used (block.getArrayOfWritePointers(), 2, n);
        zeroNonFinite (used);

        const auto bytes = lame_encode_buffer_ieee_float (lame.get(), block.getReadPointer (0), block.getReadPointer (1),
                                                          n, out.data(), outputSize);

        // Only a negative count is an error. Zero is normal, as LAME holds samples back until it
        // can complete a frame.
        if (bytes < 0)
        {
            message = "The MP3 encoder failed.";
            return false;
        }

        if (! stream.write (out.data(), (size_t) bytes))
            return false;
    }

    return true;
}

bool LameEncoder::flush (juce::OutputStream& stream)
{
    const auto flushed = lame_encode_flush (lame.get(), out.data(), outputSize);
    return flushed <= 0 || stream.write (out.data(), (size_t) flushed);
}

std::vector<unsigned char> LameEncoder::infoTag()
{
    const auto size = lame_get_lametag_frame (lame.get(), out.data(), out.size());

    // LAME returns the size it needs when the buffer is too small and writes nothing, so a larger
    // size counts as no tag.
    if (size == 0 || size > out.size())
        return {};

    return { out.begin(), out.begin() + (std::ptrdiff_t) size };
}

bool LameEncoder::isMpeg1() const      { return lame_get_version (lame.get()) == 1 && lame_get_framesize (lame.get()) == 1152; }
int LameEncoder::encoderDelay() const  { return lame_get_encoder_delay (lame.get()); }

} // namespace qm
