/*
 * Convolves by splitting the work between a direct sum and spectra computed ahead of time. process
 * stores the input in headInput and history, writes the direct result of the first 128 response
 * samples, and adds what earlier partition runs left in ahead. Whenever 128 samples are complete,
 * endHeadBlock runs the partition sizes that are due, and their results go into ahead for outputs
 * still to come. setResponse rebuilds these buffers, so it must not overlap with process.
 */
#include "effects/PartitionedConvolver.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace qm::effects
{

namespace
{
    /** sum += x · h over `bins` complex bins in split form. */
    inline void multiplyAdd (float* __restrict sumRe, float* __restrict sumIm, const float* __restrict xr, const float* __restrict xi,
                             const float* __restrict hr, const float* __restrict hi, int bins) noexcept
    {
        // Adds to the sums rather than replacing them, so the caller clears them first. The
        // restrict promise means that the sums may not overlap the inputs.
        for (int b = 0; b < bins; ++b)
        {
            sumRe[b] += xr[b] * hr[b] - xi[b] * hi[b];
            sumIm[b] += xr[b] * hi[b] + xi[b] * hr[b];
        }
    }

    /** out[i] = Σ reversed[j] · line[i + j] for i < num, j < taps: the direct head, taps outside, so
        the outputs run in vectors. */
    inline void directHead (const float* __restrict reversed, int taps, const float* __restrict line, float* __restrict out, int num) noexcept
    {
        // Since out is cleared before line is read, the two may not overlap. The caller must
        // provide num + taps - 1 readable samples in line.
        std::fill (out, out + num, 0.0f);

        for (int j = 0; j < taps; ++j)
        {
            const float tap = reversed[j];

            for (int i = 0; i < num; ++i)
                out[i] += tap * line[i + j];
        }
    }

    struct Spectra
    {
        const float* re;
        const float* im;
    };

    // Multiplies the stored input spectra with the response partitions and sums the products. The
    // input rows form a ring that is walked backwards from newest: with count 3 and newest 1,
    // partitions 0, 1 and 2 meet slots 1, 0 and 2.
    inline void sumProducts (float* sumRe, float* sumIm, const float* inputRe, const float* inputIm, const float* responseRe,
                             const float* responseIm, int newest, int count, int stride, int bins) noexcept
    {
        std::fill (sumRe, sumRe + bins, 0.0f);
        std::fill (sumIm, sumIm + bins, 0.0f);

        // Partition k meets the input spectrum of k partitions ago.
        for (int k = 0, slot = newest; k < count; ++k, slot = slot > 0 ? slot - 1 : count - 1)
        {
            const auto in = static_cast<size_t> (slot * stride), resp = static_cast<size_t> (k * stride);
            multiplyAdd (sumRe, sumIm, inputRe + in, inputIm + in, responseRe + resp, responseIm + resp, bins);
        }
    }

   #if JUCE_INTEL && ! defined (__AVX2__)
    // flatten pulls the called loops into this function, so that they are built for AVX2 and FMA
    // as well. It may be called only where the avx2 flag is true, since other processors would
    // stop on the instructions.
    __attribute__ ((target ("avx2,fma"), flatten))
    void sumProductsAvx2 (float* sumRe, float* sumIm, const float* inputRe, const float* inputIm, const float* responseRe,
                          const float* responseIm, int newest, int count, int stride, int bins) noexcept
    {
        sumProducts (sumRe, sumIm, inputRe, inputIm, responseRe, responseIm, newest, count, stride, bins);
    }

    __attribute__ ((target ("avx2,fma"), flatten))
    void directHeadAvx2 (const float* reversed, int taps, const float* line, float* out, int num) noexcept
    {
        directHead (reversed, taps, line, out, num);
    }

    bool hasAvx2AndFma() noexcept
    {
        // The query runs during static initialisation, so the processor data is set up explicitly
        // first.
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    }

    // Worked out when the program loads, so the audio thread never waits on a first-use guard.
    const bool avx2 = hasAvx2AndFma();
   #endif

    // A power of two lets positions wrap with a mask of size - 1, which also works for the
    // negative positions at the start of a stream.
    int ringSizeFor (int atLeast)
    {
        return juce::nextPowerOfTwo (std::max (1, atLeast));
    }
}

/** One size of partition: `count` partitions of `size` samples, the first `size` samples into the
    response (an offset of one partition is what lets its block's result arrive in time). */
struct PartitionedConvolver::Partitions
{
    // A transform of 2 · size real samples has size + 1 bins, and the row length is rounded up to
    // a multiple of 8. Size 128 gives 129 bins, rows of 136 floats and a transform order of 8.
    Partitions (int sizeIn, int countIn, const float* response, int length)
        : size (sizeIn), count (countIn), bins (size + 1), stride ((bins + 7) & ~7),
          fft (juce::roundToInt (std::log2 (2 * size)))
    {
        const auto cells = static_cast<size_t> (count * stride);

        for (auto* v : { &responseRe, &responseIm, &inputRe, &inputIm })
            v->assign (cells, 0.0f);

        sumRe.assign (static_cast<size_t> (stride), 0.0f);
        sumIm.assign (static_cast<size_t> (stride), 0.0f);
        frame.assign (static_cast<size_t> (2 * size), 0.0f);

        // Scaled here by the inverse transform's 1 / (2 · size), once.
        const float scale = 1.0f / static_cast<float> (2 * size);

        // Partition k covers the response from (k + 1) · size on. The last one may be shorter than
        // size, and the rest of its frame stays zero. The second half of the frame is zero for all
        // of them, which overlap-save needs to make the last size outputs free of wrap-around.
        for (int k = 0; k < count; ++k)
        {
            const int from = size + k * size;
            const int num = std::min (size, length - from);
            std::fill (frame.begin(), frame.end(), 0.0f);

            for (int i = 0; i < num; ++i)
                frame[static_cast<size_t> (i)] = response[from + i] * scale;

            const auto row = static_cast<size_t> (k * stride);
            fft.forward (frame.data(), responseRe.data() + row, responseIm.data() + row);
        }

        reset();
    }

    // Clears the input spectra but keeps those of the response, so the convolver can go on without
    // a new setResponse.
    void reset() noexcept
    {
        std::fill (inputRe.begin(), inputRe.end(), 0.0f);
        std::fill (inputIm.begin(), inputIm.end(), 0.0f);
        newest = 0;
    }

    /** The input up to `end` is in `history`; adds this size's share of the outputs from `end` on. */
    void run (const std::vector<float>& history, int historyMask, std::vector<float>& ahead, int aheadMask, long long end) noexcept
    {
        // The frame is the last 2 · size input samples, so successive frames overlap by half. At
        // the first run its start is negative and masks to ring cells that are still zero, which
        // stand for the silence before the stream.
        const int frameSize = 2 * size;
        const auto start = static_cast<int> ((end - frameSize) & historyMask);
        // The frame may cross the end of the ring, so it is copied in two pieces; the second is
        // empty when it doesn't.
        const int first = std::min (frameSize, historyMask + 1 - start);
        std::copy_n (history.data() + start, first, frame.data());
        std::copy_n (history.data(), frameSize - first, frame.data() + first);

        // Stepping on before writing makes the new spectrum replace the oldest, the one no
        // partition needs any more.
        newest = newest + 1 < count ? newest + 1 : 0;
        const auto row = static_cast<size_t> (newest * stride);
        fft.forward (frame.data(), inputRe.data() + row, inputIm.data() + row);

       #if JUCE_INTEL && ! defined (__AVX2__)
        if (avx2)
            sumProductsAvx2 (sumRe.data(), sumIm.data(), inputRe.data(), inputIm.data(), responseRe.data(), responseIm.data(),
                             newest, count, stride, bins);
        else
       #endif
            sumProducts (sumRe.data(), sumIm.data(), inputRe.data(), inputIm.data(), responseRe.data(), responseIm.data(),
                         newest, count, stride, bins);

        fft.inverse (sumRe.data(), sumIm.data(), frame.data());

        // The second half is the valid one; it belongs `size` samples after the first output of
        // the block just taken, which is `end - size`: so it starts right at `end`.
        const auto to = static_cast<int> (end & aheadMask);

        for (int i = 0; i < size; ++i)
            ahead[static_cast<size_t> ((to + i) & aheadMask)] += frame[static_cast<size_t> (size + i)];
    }

    // The order of declaration matters: bins, stride and fft are initialised from the members
    // before them.
    const int size, count, bins, stride;
    RealFft fft;
    std::vector<float> responseRe, responseIm, inputRe, inputIm, sumRe, sumIm, frame;
    int newest = 0;
};

PartitionedConvolver::PartitionedConvolver()
{
    // An empty response still sizes the rings and sets the masks, so process can run at once and
    // gives silence.
    setResponse (nullptr, 0);
}

// Defined here because destroying the unique_ptrs needs the complete Partitions type.
PartitionedConvolver::~PartitionedConvolver() = default;

void PartitionedConvolver::setResponse (const float* response, int length)
{
    length = response != nullptr ? std::max (0, length) : 0;

    // The head keeps its full length, with zeros for a short response. It is stored backwards, so
    // response[0] sits at index 127 and meets the newest input sample.
    head.assign (static_cast<size_t> (headSize), 0.0f);

    for (int j = 0; j < std::min (length, headSize); ++j)
        head[static_cast<size_t> (headSize - 1 - j)] = response[j];

    sizes.clear();

    // A response of 128 samples or fewer gets no partitions. For 10000 samples the loop makes
    // three each of 128, 512 and 2048, which reach up to sample 8192, then one of 8192 for the
    // remaining 1808. The largest size takes all that is left, rounded up to whole partitions.
    for (int size = headSize; size < length; size *= 4)
    {
        const bool largest = size * 4 > largestPartition;
        const int end = largest ? length : std::min (length, 4 * size);
        sizes.push_back (std::make_unique<Partitions> (size, (end - size + size - 1) / size, response, length));

        if (largest)
            break;
    }

    // Sizes are added in rising order, so the last is the largest. Its frame is twice its size,
    // which sets the least length the history ring can have.
    const int largestUsed = sizes.empty() ? headSize : sizes.back()->size;
    headInput.assign (static_cast<size_t> (2 * headSize), 0.0f);
    history.assign (static_cast<size_t> (ringSizeFor (2 * largestUsed)), 0.0f);
    ahead.assign (static_cast<size_t> (ringSizeFor (2 * largestUsed)), 0.0f);
    historyMask = static_cast<int> (history.size()) - 1;
    aheadMask = static_cast<int> (ahead.size()) - 1;
    reset();
}

void PartitionedConvolver::reset() noexcept
{
    std::fill (headInput.begin(), headInput.end(), 0.0f);
    std::fill (history.begin(), history.end(), 0.0f);
    std::fill (ahead.begin(), ahead.end(), 0.0f);

    for (auto& partitions : sizes)
        partitions->reset();

    filled = 0;
    blockStart = 0;
}

void PartitionedConvolver::process (const float* input, float* output, int numSamples) noexcept
{
    for (int done = 0; done < numSamples;)
    {
        // A piece never crosses the end of a head block, so the partitions run exactly on the
        // boundary. With 100 samples already taken, a call with 300 is split into 28, 128, 128 and
        // 16.
        const int num = std::min (numSamples - done, headSize - filled);
        const long long position = blockStart + filled;

        // The piece of input is saved here before any of its output is written, which is what
        // allows output and input to be the same buffer.
        std::copy_n (input + done, num, headInput.data() + headSize + filled);

        for (int i = 0; i < num; ++i)
            history[static_cast<size_t> ((position + i) & historyMask)] = input[done + i];

        // Output sample n takes input samples n - headSize + 1 ... n from the line.
        const float* line = headInput.data() + filled + 1;
        float* out = output + done;

       #if JUCE_INTEL && ! defined (__AVX2__)
        if (avx2)
            directHeadAvx2 (head.data(), headSize, line, out, num);
        else
       #endif
            directHead (head.data(), headSize, line, out, num);

        for (int i = 0; i < num; ++i)
        {
            // The slot is zeroed once it is used, because the partitions add to it again on the
            // next lap of the ring.
            auto& later = ahead[static_cast<size_t> ((position + i) & aheadMask)];
            out[i] += later;
            later = 0.0f;
        }

        done += num;
        filled += num;

        if (filled == headSize)
            endHeadBlock();
    }
}

void PartitionedConvolver::endHeadBlock() noexcept
{
    blockStart += headSize;
    filled = 0;
    // The finished block becomes the previous one, so the direct head can reach back across the
    // boundary.
    std::copy_n (headInput.data() + headSize, headSize, headInput.data());

    // A size runs when a whole block of its own length is complete. At position 512 both 128 and
    // 512 run, at 2048 the size 2048 joins them, so the work per call is uneven and peaks where
    // the sizes coincide. blockStart must be advanced first, as it marks the end of the input just
    // taken.
    for (auto& partitions : sizes)
        if (blockStart % partitions->size == 0)
            partitions->run (history, historyMask, ahead, aheadMask, blockStart);
}

} // namespace qm::effects
