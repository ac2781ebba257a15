// Fuzzing only: the stored list of known plug-ins, read as the plug-in manager reads it.
#include "fuzz/FuzzInput.h"

#include "engine/core/XmlReader.h"

#include <juce_audio_processors/juce_audio_processors.h>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    // Never destroyed: JUCE tears its own statics down before those of a harness.
    static const auto& gui = *new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (gui);

    if (auto xml = qm::eng::XmlReader::parse (qm::fuzz::textOf (data, size)); xml.wasOk())
    {
        juce::KnownPluginList list;
        list.recreateFromXml (*xml.element);
        list.createXml();
    }

    return 0;
}
