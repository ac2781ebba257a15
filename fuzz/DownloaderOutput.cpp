// Fuzzing only: the downloader's output, line by line.
#include "fuzz/FuzzInput.h"

#include "prep/YtDlp.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    for (const auto& line : juce::StringArray::fromLines (qm::fuzz::textOf (data, size)))
    {
        qm::ytdlp::parseProgressLine (line);
        qm::ytdlp::fileFromLine (line);
    }

    return 0;
}
