// Fuzzing only: a scan worker's answer, read as the scanner reads it.
#include "fuzz/FuzzInput.h"

#include "engine/plugins/OutOfProcessScanner.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    if (auto answer = qm::eng::OutOfProcessScanner::parseMessage (juce::MemoryBlock (data, size)))
    {
        for (auto* child : answer->getChildIterator())
        {
            juce::PluginDescription description;
            description.loadFromXml (*child);
        }
    }

    return 0;
}
