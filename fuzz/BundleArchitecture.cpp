// Fuzzing only: the code file of a plug-in bundle, read for the machines it runs on.
#include "fuzz/FuzzInput.h"

#include "plugins/PluginArchitecture.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto file = qm::fuzz::fileWith (data, size, "Plugin.so");
    qm::pluginarch::architecturesOf (file);
    qm::pluginarch::canRunOnThisMachine (file);
    return 0;
}
