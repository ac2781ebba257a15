#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include "audio/PassiveWorkers.h"
#include "tests/support/XErrors.h"

#include <cstdlib>

int main (int argc, char** argv)
{
    // The recogniser's workers wait as they do in the program: asleep. libgomp's default spin made
    // a minute of singing take twice as long on a busy machine, its decoder six times.
    qm::ensurePassiveOpenMpWorkers (argv);

    // Benchmarks never touch the user's own settings either.
    auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("qm-bench-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    juce::ScopedJuceInitialiser_GUI juce;
    qm::test::ignoreXServerErrors();
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
