// Fuzzing only: runs a harness over the files it is given (folders: every file inside), once each,
// where libFuzzer is not linked in (the test build's compiler has none). Used for the smoke run.
#include "fuzz/FuzzInput.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size);

int main (int argc, char** argv)
{
    int inputs = 0;

    const auto run = [&inputs] (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        LLVMFuzzerTestOneInput (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
        ++inputs;
    };

    for (int i = 1; i < argc; ++i)
    {
        const juce::File given (juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]));

        if (given.isDirectory())
            for (const auto& entry : juce::RangedDirectoryIterator (given, true, "*", juce::File::findFiles))
                run (entry.getFile());
        else
            run (given);
    }

    qm::fuzz::scratchFolder().deleteRecursively();
    std::printf ("%d inputs ran\n", inputs);
    return inputs > 0 ? 0 : 1;
}
