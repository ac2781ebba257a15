#include <gtest/gtest.h>

#include "effects/PartitionedConvolver.h"
#include "tests/effects/ProcessorTestKit.h"

#include <cmath>
#include <vector>

using namespace qm;

namespace
{
    std::vector<float> noise (int size, int seed)
    {
        const auto buffer = test::fx::noise (1, size, 1.0f, seed);
        return { buffer.getReadPointer (0), buffer.getReadPointer (0) + size };
    }

    /** Output sample n of the convolution, summed in double precision. */
    double convolved (const std::vector<float>& input, const std::vector<float>& response, size_t n)
    {
        double sum = 0.0;

        for (size_t m = 0; m < response.size() && m <= n; ++m)
            sum += (double) response[m] * input[n - m];

        return sum;
    }

    /** Every sample of the first thousand, then every eleventh: a partition out of place or
        missing spoils thousands of samples in a row. */
    bool checked (size_t n)   { return n < 1000 || n % 11 == 0; }

    /** Runs the input through in chunks that cycle through `chunks`, as a host's uneven blocks would. */
    std::vector<float> run (effects::PartitionedConvolver& convolver, const std::vector<float>& input, std::vector<int> chunks)
    {
        auto out = input;   // in place, as the reverb runs it

        for (size_t done = 0, c = 0; done < out.size(); c = (c + 1) % chunks.size())
        {
            const auto num = std::min ((size_t) chunks[c], out.size() - done);
            convolver.process (out.data() + done, out.data() + done, (int) num);
            done += num;
        }

        return out;
    }
}

// Lengths around each partition size's start and end, the input in blocks of every kind: every
// output sample on time against the direct sum. Rounding grows with the response, not the error
// of a misplaced or missing partition, which is the size of a sample of the sum itself.
TEST (PartitionedConvolver, EqualsTheDirectSumAtAnyLengthAndBlockSize)
{
    const int lengths[] = { 0, 1, 100, 128, 129, 640, 2560, 2561, 10240, 10241, 20000 };
    const std::vector<int> chunkings[] = { { 1 }, { 128 }, { 256 }, { 37, 500, 3, 4096 } };
    const auto input = noise (26000, 1);

    for (const int length : lengths)
    {
        const auto response = noise (length, length + 2);
        std::vector<double> expected (input.size());

        for (size_t n = 0; n < input.size(); ++n)
            expected[n] = checked (n) ? convolved (input, response, n) : 0.0;

        effects::PartitionedConvolver convolver;
        convolver.setResponse (response.data(), length);

        for (const auto& chunks : chunkings)
        {
            SCOPED_TRACE (testing::Message() << "length " << length << ", first chunk " << chunks.front());
            convolver.reset();
            const auto out = run (convolver, input, chunks);
            const double tolerance = 1.0e-6 * std::sqrt ((double) length + 1.0) * 8.0;

            for (size_t n = 0; n < out.size(); ++n)
                if (checked (n))
                    ASSERT_NEAR (out[n], expected[n], tolerance) << n;
        }
    }
}

TEST (PartitionedConvolver, ResetForgetsTheInputSoFar)
{
    const auto response = noise (20000, 5);
    const auto input = noise (30000, 6);
    effects::PartitionedConvolver convolver;
    convolver.setResponse (response.data(), (int) response.size());

    const auto first = run (convolver, input, { 300 });
    convolver.reset();
    const auto again = run (convolver, input, { 300 });

    EXPECT_EQ (first, again);
}
