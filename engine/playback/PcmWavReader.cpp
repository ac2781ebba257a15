/*
 * Decodes 16-, 24- and 32-bit PCM and 32-bit float WAV files to floats, with vector code where the
 * processor has it. create parses the header itself and gives a reader only when format and length
 * agree with a JUCE reader's; otherwise it returns null. Reads are served from one buffer that
 * fillBuffer loads from the stream. A vector decoder first takes whole groups of frames and
 * reports how many it did, then the channel decoder finishes each channel. Buffer and stream
 * position change during a read, so calls on one reader must not overlap.
 */
#include "engine/playback/PcmWavReader.h"

#include "engine/core/BoundedReader.h"
#include "engine/core/RegularFileInputStream.h"
#include "engine/core/WavChunks.h"

#include <cstring>
#include <optional>

#if (defined (__GNUC__) || defined (__clang__)) && defined (__x86_64__)
 #include <immintrin.h>
 // The vector code relies on GCC and Clang extensions for per-function targets and processor
 // tests. SSE2 belongs to every x86-64 processor, so only SSSE3 and AVX2 need a test at run time.
 #define QM_PCM_X86 1
#else
 #define QM_PCM_X86 0
#endif

namespace qm::eng
{

namespace
{
    // Small enough that what the system copies in is still in the cache when it is decoded (measured
    // on the 16-track render: 32 KB beat 16, 64, 128 and 256 KB), large enough to keep system calls few.
    constexpr int bufferBytes = 1 << 15;

    // JUCE's WAV reader puts each sample at the top of an int32 and scales by this (exactly 2^-31).
    constexpr float scale = 1.0f / (float) 0x7fffffff;

    // The cast to int32 turns the top bit into the sign: 0x40000000 gives 0.5 and 0x80000000 gives
    // -1.0.
    float fromTopBits (juce::uint32 bits) noexcept      { return (float) (juce::int32) bits * scale; }

    template <int bytes, bool isFloat>
    float sampleAt (const unsigned char* p) noexcept
    {
        if constexpr (isFloat)
        {
            const auto bits = juce::ByteOrder::littleEndianInt (p);
            float f;
            // Copying the bits avoids the aliasing and alignment trouble of reading the bytes
            // through a float pointer. Float samples are not scaled.
            std::memcpy (&f, &bits, sizeof (f));
            return f;
        }
        else if constexpr (bytes == 2)
        {
            // Bytes 00 40 become 0x40000000, which is 0.5. The low 16 bits stay zero, so the
            // file's full scale maps to the same range at each bit depth.
            return fromTopBits ((juce::uint32) p[0] << 16 | (juce::uint32) p[1] << 24);
        }
        else if constexpr (bytes == 3)
        {
            return fromTopBits ((juce::uint32) p[0] << 8 | (juce::uint32) p[1] << 16 | (juce::uint32) p[2] << 24);
        }
        else
        {
            return fromTopBits (juce::ByteOrder::littleEndianInt (p));
        }
    }

    // The source points at the channel's first sample and the stride is the size of a whole frame,
    // so the same loop serves any number of channels: 16-bit stereo steps by 4 bytes.
    template <int bytes, bool isFloat>
    void decodeChannel (const unsigned char* source, int stride, float* dest, int numFrames)
    {
        for (int i = 0; i < numFrames; ++i)
            dest[i] = sampleAt<bytes, isFloat> (source + (size_t) i * (size_t) stride);
    }

    // Reporting no frames done leaves the whole span to the channel decoder, so readSamples needs
    // no test for a missing vector decoder.
    int decodeNone (const unsigned char*, float*, float*, int)  { return 0; }

   #if QM_PCM_X86
    int stereoInt16Sse2 (const unsigned char* source, float* left, float* right, int numFrames)
    {
        const auto high = _mm_set1_epi32 ((int) 0xffff0000);
        const auto k = _mm_set1_ps (scale);
        int i = 0;

        for (; i + 4 <= numFrames; i += 4)
        {
            const auto v = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (source + i * 4));
            // Each lane is one frame with the left sample in its low half. A lane of 0xC0004000
            // shifts to 0x40000000, left 0.5, and masks to 0xC0000000, right -0.5.
            _mm_storeu_ps (left + i, _mm_mul_ps (_mm_cvtepi32_ps (_mm_slli_epi32 (v, 16)), k));
            _mm_storeu_ps (right + i, _mm_mul_ps (_mm_cvtepi32_ps (_mm_and_si128 (v, high)), k));
        }

        // The count is a multiple of 4; of 7 frames, 3 are left to the channel decoder.
        return i;
    }

    template <bool isFloat>
    int stereo32Sse2 (const unsigned char* source, float* left, float* right, int numFrames)
    {
        const auto k = _mm_set1_ps (scale);
        int i = 0;

        for (; i + 4 <= numFrames; i += 4)
        {
            const auto a = _mm_loadu_ps (reinterpret_cast<const float*> (source + i * 8));
            const auto b = _mm_loadu_ps (reinterpret_cast<const float*> (source + i * 8 + 16));
            // Here a holds L0 R0 L1 R1 and b holds L2 R2 L3 R3; lanes 0 and 2 of each make the
            // left channel, 1 and 3 the right.
            auto l = _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0));
            auto r = _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));

            // Loads and shuffles move bits unchanged, so integers can travel as floats up to this
            // point. They are then reinterpreted, converted and scaled, while real floats are
            // stored as they are.
            if constexpr (! isFloat)
            {
                l = _mm_mul_ps (_mm_cvtepi32_ps (_mm_castps_si128 (l)), k);
                r = _mm_mul_ps (_mm_cvtepi32_ps (_mm_castps_si128 (r)), k);
            }

            _mm_storeu_ps (left + i, l);
            _mm_storeu_ps (right + i, r);
        }

        return i;
    }

    // Four frames (24 bytes) are two overlapping 16-byte loads; each sample's three bytes go to the
    // top of a lane, as JUCE's shift puts them.
    constexpr char z = -128;

    // Only this function is compiled for SSSE3, so it may be called only after hasSsse3 has said
    // yes.
    __attribute__ ((target ("ssse3")))
    int stereoInt24Ssse3 (const unsigned char* source, float* left, float* right, int numFrames)
    {
        // An index with its top bit set writes a zero byte, which is what z does, so the lowest
        // byte of each lane is zero. Frames 0 and 1 come from a. Frame 2 starts at byte 12, which
        // is index 4 in b because b begins at byte 8.
        const auto leftA  = _mm_setr_epi8 (z, 0, 1, 2,  z, 6, 7, 8,   z, z, z, z,     z, z, z, z);
        const auto leftB  = _mm_setr_epi8 (z, z, z, z,  z, z, z, z,   z, 4, 5, 6,     z, 10, 11, 12);
        const auto rightA = _mm_setr_epi8 (z, 3, 4, 5,  z, 9, 10, 11, z, z, z, z,     z, z, z, z);
        const auto rightB = _mm_setr_epi8 (z, z, z, z,  z, z, z, z,   z, 7, 8, 9,     z, 13, 14, 15);
        const auto k = _mm_set1_ps (scale);
        int i = 0;

        // The second load ends at byte 8 + 16 = 24, exactly where the four frames end, so no spare
        // frames are needed after a group.
        for (; i + 4 <= numFrames; i += 4)
        {
            const auto* p = source + i * 6;
            const auto a = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p));
            const auto b = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p + 8));
            const auto l = _mm_or_si128 (_mm_shuffle_epi8 (a, leftA), _mm_shuffle_epi8 (b, leftB));
            const auto r = _mm_or_si128 (_mm_shuffle_epi8 (a, rightA), _mm_shuffle_epi8 (b, rightB));
            _mm_storeu_ps (left + i, _mm_mul_ps (_mm_cvtepi32_ps (l), k));
            _mm_storeu_ps (right + i, _mm_mul_ps (_mm_cvtepi32_ps (r), k));
        }

        return i;
    }

    /** Two 16-byte loads as the low and high halves of one vector. */
    __attribute__ ((target ("avx2")))
    __m256i loadHalves (const unsigned char* low, const unsigned char* high) noexcept
    {
        return _mm256_inserti128_si256 (_mm256_castsi128_si256 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (low))),
                                        _mm_loadu_si128 (reinterpret_cast<const __m128i*> (high)), 1);
    }

    __attribute__ ((target ("avx2")))
    int stereoInt24Avx2 (const unsigned char* source, float* left, float* right, int numFrames)
    {
        // The AVX2 byte shuffle cannot cross the middle of the vector, so each half repeats the
        // four-frame pattern and loadHalves puts the right bytes into each half.
        const auto leftA  = _mm256_setr_epi8 (z, 0, 1, 2,  z, 6, 7, 8,   z, z, z, z,     z, z, z, z,
                                              z, 0, 1, 2,  z, 6, 7, 8,   z, z, z, z,     z, z, z, z);
        const auto leftB  = _mm256_setr_epi8 (z, z, z, z,  z, z, z, z,   z, 4, 5, 6,     z, 10, 11, 12,
                                              z, z, z, z,  z, z, z, z,   z, 4, 5, 6,     z, 10, 11, 12);
        const auto rightA = _mm256_setr_epi8 (z, 3, 4, 5,  z, 9, 10, 11, z, z, z, z,     z, z, z, z,
                                              z, 3, 4, 5,  z, 9, 10, 11, z, z, z, z,     z, z, z, z);
        const auto rightB = _mm256_setr_epi8 (z, z, z, z,  z, z, z, z,   z, 7, 8, 9,     z, 13, 14, 15,
                                              z, z, z, z,  z, z, z, z,   z, 7, 8, 9,     z, 13, 14, 15);
        const auto k = _mm256_set1_ps (scale);
        int i = 0;

        for (; i + 8 <= numFrames; i += 8)
        {
            const auto* p = source + i * 6;
            // The low halves hold frames 0 to 3 and the high halves frames 4 to 7, 24 bytes
            // further on. The last load ends at byte 32 + 16 = 48, the end of the eighth frame.
            const auto a = loadHalves (p, p + 24);
            const auto b = loadHalves (p + 8, p + 32);
            const auto l = _mm256_or_si256 (_mm256_shuffle_epi8 (a, leftA), _mm256_shuffle_epi8 (b, leftB));
            const auto r = _mm256_or_si256 (_mm256_shuffle_epi8 (a, rightA), _mm256_shuffle_epi8 (b, rightB));
            _mm256_storeu_ps (left + i, _mm256_mul_ps (_mm256_cvtepi32_ps (l), k));
            _mm256_storeu_ps (right + i, _mm256_mul_ps (_mm256_cvtepi32_ps (r), k));
        }

        return i;
    }

    int monoInt16Sse2 (const unsigned char* source, float* dest, float*, int numFrames)
    {
        const auto k = _mm_set1_ps (scale);
        const auto zero = _mm_setzero_si128();
        int i = 0;

        for (; i + 8 <= numFrames; i += 8)
        {
            const auto v = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (source + i * 2));
            // Interleaving with zeros puts each sample in the upper half of a 32-bit lane, so
            // 0x4000 becomes 0x40000000 without a shift. The low unpack gives samples 0 to 3, the
            // high one 4 to 7.
            _mm_storeu_ps (dest + i, _mm_mul_ps (_mm_cvtepi32_ps (_mm_unpacklo_epi16 (zero, v)), k));
            _mm_storeu_ps (dest + i + 4, _mm_mul_ps (_mm_cvtepi32_ps (_mm_unpackhi_epi16 (zero, v)), k));
        }

        return i;
    }

    int monoInt32Sse2 (const unsigned char* source, float* dest, float*, int numFrames)
    {
        const auto k = _mm_set1_ps (scale);
        int i = 0;

        for (; i + 4 <= numFrames; i += 4)
        {
            const auto v = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (source + i * 4));
            // The samples already fill their lanes, so only conversion and scaling are left.
            _mm_storeu_ps (dest + i, _mm_mul_ps (_mm_cvtepi32_ps (v), k));
        }

        return i;
    }

    // Four samples are 12 bytes of a 16-byte load, so a group needs 4 bytes after it.
    __attribute__ ((target ("ssse3")))
    int monoInt24Ssse3 (const unsigned char* source, float* dest, float*, int numFrames)
    {
        const auto spread = _mm_setr_epi8 (z, 0, 1, 2,  z, 3, 4, 5,  z, 6, 7, 8,  z, 9, 10, 11);
        const auto k = _mm_set1_ps (scale);
        int i = 0;

        // Each step takes 4 samples but asks for 6: these are 18 bytes and cover the 16-byte load,
        // where 5 would be only 15. Up to 5 samples therefore remain for the channel decoder.
        for (; i + 6 <= numFrames; i += 4)
        {
            const auto v = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (source + i * 3));
            _mm_storeu_ps (dest + i, _mm_mul_ps (_mm_cvtepi32_ps (_mm_shuffle_epi8 (v, spread)), k));
        }

        return i;
    }

    __attribute__ ((target ("avx2")))
    int monoInt24Avx2 (const unsigned char* source, float* dest, float*, int numFrames)
    {
        const auto spread = _mm256_setr_epi8 (z, 0, 1, 2,  z, 3, 4, 5,  z, 6, 7, 8,  z, 9, 10, 11,
                                              z, 0, 1, 2,  z, 3, 4, 5,  z, 6, 7, 8,  z, 9, 10, 11);
        const auto k = _mm256_set1_ps (scale);
        int i = 0;

        // The second load starts at byte 12 and ends at byte 28. Nine samples are 27 bytes, one
        // too few, so 10 must be left although each step takes 8.
        for (; i + 10 <= numFrames; i += 8)
        {
            const auto* p = source + i * 3;
            _mm256_storeu_ps (dest + i, _mm256_mul_ps (_mm256_cvtepi32_ps (_mm256_shuffle_epi8 (loadHalves (p, p + 12), spread)), k));
        }

        return i;
    }

    bool hasAvx2() noexcept
    {
        // Repeated calls do no harm, and this one makes the test below valid even before static
        // constructors have run.
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2");
    }

    bool hasSsse3() noexcept
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("ssse3");
    }
   #endif

    // maxVectorBits caps the choice: below 128 none of the vector decoders is used, and 128
    // selects the SSSE3 version for 24-bit files even on a processor with AVX2.
    PcmWavReader::VectorDecoder chooseVectorDecoder (int numChannels, int bytes, bool isFloat, int maxVectorBits)
    {
       #if QM_PCM_X86
        const auto wide = maxVectorBits >= 256 && hasAvx2();

        if (maxVectorBits >= 128 && numChannels == 2)
        {
            if (bytes == 2)
                return stereoInt16Sse2;

            if (bytes == 4)
                return isFloat ? stereo32Sse2<true> : stereo32Sse2<false>;

            // 24-bit is the only size that gets this far, because create passes 2, 3 or 4 bytes.
            // The wider version is tried first.
            if (wide)
                return stereoInt24Avx2;

            if (hasSsse3())
                return stereoInt24Ssse3;
        }

        // Mono float files are left out: their samples need neither separating nor scaling, and
        // the channel decoder just copies them.
        if (maxVectorBits >= 128 && numChannels == 1 && ! isFloat)
        {
            if (bytes == 2)
                return monoInt16Sse2;

            if (bytes == 4)
                return monoInt32Sse2;

            if (wide)
                return monoInt24Avx2;

            if (hasSsse3())
                return monoInt24Ssse3;
        }
       #else
        juce::ignoreUnused (numChannels, bytes, isFloat, maxVectorBits);
       #endif

        // Reached with more than two channels, mono float, a cap below 128 bits, 24-bit samples
        // without SSSE3, or a build without the vector code.
        return decodeNone;
    }
}

std::unique_ptr<PcmWavReader> PcmWavReader::create (const juce::File& file, const juce::AudioFormatReader& juceReader,
                                                    int maxVectorBits)
{
    std::unique_ptr<juce::InputStream> stream (RegularFileInputStream::open (file));

    if (stream == nullptr)
        return {};

    // Through a buffer, as JUCE's reader reads it: unbuffered, a header of many small chunks costs
    // system calls for each (a crafted one of 40 MB took 35 s here, against JUCE's 1.5 s).
    const auto header = [&stream]
    {
        // The false leaves ownership with stream, which is still needed for the length check and
        // the reader. Wherever the parsing leaves the position does not matter, since fillBuffer
        // seeks before it reads.
        juce::BufferedInputStream buffered (stream.get(), bufferBytes, false);
        return wavChunks::read (buffered);
    }();

    if (! header.has_value() || header->isRF64 || header->dataStart < 0 || header->numChannels < 1
         || ! (header->isPcm || header->isFloat))
        return {};

    const auto bits = header->bitsPerSample;
    // Stays null for a format without a decoder here, such as 8-bit PCM or 64-bit float, and
    // create then returns null.
    ChannelDecoder channelDecoder = nullptr;

    if (header->isFloat && bits == 32)  channelDecoder = decodeChannel<4, true>;
    if (header->isPcm && bits == 16)    channelDecoder = decodeChannel<2, false>;
    if (header->isPcm && bits == 24)    channelDecoder = decodeChannel<3, false>;
    if (header->isPcm && bits == 32)    channelDecoder = decodeChannel<4, false>;

    // 24-bit stereo gives 2 * 24 / 8 = 6. The test for a null decoder must stay first below: once
    // it passes, bits is at least 16 and this divisor cannot be zero.
    const auto bytesPerFrame = header->numChannels * bits / 8;

    // Only where JUCE's reader read the header the same way do both give the same samples, and
    // the file holds as many of them.
    if (channelDecoder == nullptr
         || juceReader.sampleRate != (double) header->sampleRate
         || juceReader.numChannels != (unsigned int) header->numChannels
         || juceReader.bitsPerSample != (unsigned int) bits
         || juceReader.usesFloatingPointData != header->isFloat
         || juceReader.lengthInSamples != juce::jmin ((juce::int64) (header->dataLength / (juce::uint32) bytesPerFrame),
                                                      wavChunks::framesInFile (*header, stream->getTotalLength(), bytesPerFrame)))
        return {};

    auto vectorDecoder = chooseVectorDecoder (header->numChannels, bits / 8, header->isFloat, maxVectorBits);
    std::unique_ptr<PcmWavReader> reader (new PcmWavReader (std::move (stream), header->dataStart, channelDecoder, vectorDecoder,
                                                                bytesPerFrame, bits / 8, header->isFloat));
    // The format is taken over from the JUCE reader, bit depth included, so callers see the same
    // description; only usesFloatingPointData, set in the constructor, may differ.
    reader->sampleRate = juceReader.sampleRate;
    reader->bitsPerSample = juceReader.bitsPerSample;
    reader->lengthInSamples = juceReader.lengthInSamples;
    reader->numChannels = juceReader.numChannels;
    reader->metadataValues = juceReader.metadataValues;
    return reader;
}

// The base class takes ownership of the released stream. The buffer holds whole frames: at 6 bytes
// each, 32768 / 6 = 5461 frames, or 32766 bytes. A frame larger than bufferBytes still gets room
// for one.
PcmWavReader::PcmWavReader (std::unique_ptr<juce::InputStream> stream, juce::int64 start, ChannelDecoder channels,
                            VectorDecoder vectors, int frameBytes, int sampleBytes, bool holdsFloats)
    : AudioFormatReader (stream.release(), "WAV file"),
      dataStart (start), bytesPerFrame (frameBytes), bytesPerSample (sampleBytes),
      bufferCapacityFrames (juce::jmax (1, bufferBytes / frameBytes)), fileHoldsFloats (holdsFloats),
      channelDecoder (channels), vectorDecoder (vectors),
      buffer ((size_t) bufferCapacityFrames * (size_t) frameBytes)
{
    // Callers get floats whatever the file stores, so the int pointers passed to readSamples
    // really point to floats.
    usesFloatingPointData = true;
}

bool PcmWavReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                juce::int64 startSampleInFile, int numSamples)
{
    if (! BoundedReader::clipToLength (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                       numSamples, lengthInSamples))
        return true;

    // The vectors decode a mono file's channel or a stereo file's pair.
    const auto vectors = (numChannels == 1 && destSamples[0] != nullptr)
                      || (numChannels == 2 && numDestChannels == 2 && destSamples[0] != nullptr && destSamples[1] != nullptr);

    while (numSamples > 0)
    {
        // Successive short reads share one fill, and a jump back within the buffered frames needs
        // no file access.
        if (startSampleInFile < bufferStart || startSampleInFile >= bufferStart + bufferFrames)
            fillBuffer (startSampleInFile);

        const auto offset = (int) (startSampleInFile - bufferStart);
        // A span that crosses the buffer's end takes another round: with 5461 frames buffered from
        // 0, 512 frames from 5000 come as 461 and then 51.
        const auto num = juce::jmin (numSamples, bufferFrames - offset);
        const auto* source = buffer.get() + (size_t) offset * (size_t) bytesPerFrame;
        auto done = 0;

        if (vectors)
            done = vectorDecoder (source, reinterpret_cast<float*> (destSamples[0]) + startOffsetInDestBuffer,
                                  numChannels == 2 ? reinterpret_cast<float*> (destSamples[1]) + startOffsetInDestBuffer : nullptr,
                                  num);

        for (int ch = 0; ch < numDestChannels; ++ch)
        {
            if (destSamples[ch] == nullptr)
                continue;

            auto* dest = reinterpret_cast<float*> (destSamples[ch]) + startOffsetInDestBuffer;

            // Decoding resumes after the frames the vectors did, at this channel's place in the
            // frame: with 510 frames and 508 done, 2 are left. Channels the file lacks are cleared
            // over all num frames, since the vectors never wrote them.
            if (ch < (int) numChannels)
                channelDecoder (source + (size_t) done * (size_t) bytesPerFrame + (size_t) (ch * bytesPerSample),
                                bytesPerFrame, dest + done, num - done);
            else
                juce::zeromem (dest, (size_t) num * sizeof (float));
        }

        startSampleInFile += num;
        startOffsetInDestBuffer += num;
        numSamples -= num;
    }

    return true;
}

void PcmWavReader::fillBuffer (juce::int64 firstFrame)
{
    // Bytes the file does not have (it ends before its header says) read as zeros, as in JUCE's reader.
    const auto frames = (int) juce::jmin ((juce::int64) bufferCapacityFrames, lengthInSamples - firstFrame);
    const auto bytes = frames * bytesPerFrame;
    auto got = 0;

    if (input->setPosition (dataStart + firstFrame * bytesPerFrame))
    {
        // A stream may give fewer bytes than asked for, so reading goes on until the span is full
        // or nothing more comes.
        while (got < bytes)
        {
            const auto n = input->read (buffer.get() + got, bytes - got);

            if (n <= 0)
                break;

            got += n;
        }
    }

    // This also wipes what the previous fill left behind; if the seek failed, got is 0 and the
    // whole span becomes silence.
    juce::zeromem (buffer.get() + got, (size_t) (bytes - got));
    // The zeros count as loaded frames, so the loop in readSamples moves on past a gap and does
    // not read the same place again.
    bufferStart = firstFrame;
    bufferFrames = frames;
}

} // namespace qm::eng
