// Fuzzing only: the song file, read as opening a song reads it, and the document built on it.
#include "fuzz/FuzzInput.h"

#include "engine/core/Engine.h"
#include "engine/core/EngineBehaviour.h"
#include "engine/core/IDs.h"
#include "engine/core/XmlReader.h"
#include "engine/model/Edit.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    // Never destroyed: JUCE tears its own statics down before those of a harness.
    static const auto& gui = *new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (gui);
    static auto& engine = *[] {
        qm::eng::Engine::Options options;
        options.storageFolder = qm::fuzz::scratchFolder().getChildFile ("Engine");
        options.useDefaultDeviceTypes = false;
        return new qm::eng::Engine ("QuillmereFuzz", nullptr, std::make_unique<qm::eng::EngineBehaviour>(), options);
    }();

    auto xml = qm::eng::XmlReader::parse (data, size);

    if (! xml.wasOk() || xml.element->getTagName() != qm::eng::IDs::EDIT.toString())
        return 0;

    auto state = juce::ValueTree::fromXml (*xml.element);
    const auto file = qm::fuzz::scratchFolder().getChildFile ("Song/Song.quillmereedit");

    qm::eng::Edit::Options options { engine, state, qm::eng::ProjectItemID::fromProperty (state, qm::eng::IDs::projectID) };
    options.editFileRetriever = [file] { return file; };
    options.filePathResolver = [file] (const juce::String& path) { return file.getSiblingFile (juce::File::createLegalFileName (path)); };
    options.numAudioTracks = 0;
    qm::eng::Edit edit (options);
    return 0;
}
