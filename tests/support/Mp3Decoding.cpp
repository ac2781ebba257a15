/*
 * Decodes an MP3 file into a stereo buffer by collecting mpg123's interleaved output in chunks and
 * separating the channels at the end. A failure before decoding gives empty audio, length -1 and
 * one error, while a later one keeps the samples decoded so far.
 */
#include "tests/support/Mp3Decoding.h"

#include <mpg123.h>

namespace qm::test
{
Decoded decodeMp3 (const juce::File& file, double rate)
{
    Decoded result;
    int error = MPG123_OK;
    std::unique_ptr<mpg123_handle, decltype (&mpg123_delete)> mh (mpg123_new (nullptr, &error), mpg123_delete);

    if (mh == nullptr)
        return { {}, -1, 1 };

    mpg123_param (mh.get(), MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0);
    // Clearing the accepted formats first leaves the one set next as the only output mpg123 may
    // choose.
    mpg123_format_none (mh.get());
    mpg123_format (mh.get(), (long) rate, MPG123_STEREO, MPG123_ENC_FLOAT_32);

    if (mpg123_open (mh.get(), file.getFullPathName().toRawUTF8()) != MPG123_OK || mpg123_scan (mh.get()) != MPG123_OK)
        return { {}, -1, 1 };

    result.gaplessLength = mpg123_length (mh.get());
    std::vector<float> samples;
    std::vector<unsigned char> chunk (1 << 16);

    for (;;)
    {
        size_t done = 0;
        const auto status = mpg123_read (mh.get(), chunk.data(), chunk.size(), &done);
        const auto* f = reinterpret_cast<const float*> (chunk.data());
        // done counts bytes: 8192 are 2048 floats, or 1024 stereo frames. They are appended before
        // the status is checked, since a final read can still carry data.
        samples.insert (samples.end(), f, f + done / sizeof (float));

        if (status == MPG123_DONE)
            break;

        if (status != MPG123_OK && status != MPG123_NEW_FORMAT)
        {
            ++result.errors;
            break;
        }
    }

    const auto frames = (int) samples.size() / 2;
    result.audio.setSize (2, frames);

    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < 2; ++ch)
            result.audio.setSample (ch, i, samples[(size_t) (2 * i + ch)]);

    return result;
}
} // namespace qm::test
