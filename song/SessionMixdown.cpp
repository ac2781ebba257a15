/*
 * Renders the song offline through the engine, either into a given file or into a memory buffer.
 * The buffer route goes through a temporary 32-bit WAV that is read back and deleted along with
 * its owner, while the direct route writes 24 bits over the whole song plus a tail. Failure comes
 * back as a null pointer or false, so a caller has to test the result before touching the audio.
 */
#include "song/Session.h"

#include "engine/render/Renderer.h"

#include <limits>

namespace qm
{

std::unique_ptr<juce::TemporaryFile> Session::renderToTemporaryFile (eng::TimeRange range, double sampleRate,
                                                                    const juce::Array<eng::Track*>* tracksToRender,
                                                                    bool includeMasterPlugins)
{
    // The negated comparisons also turn away NaN, which a plain "<= 0" would let through. An empty
    // list is refused because it would leave tracksToDo empty, exactly as passing null does.
    if (! (range.getLength() > 0.0) || ! (sampleRate > 0.0) || (tracksToRender != nullptr && tracksToRender->isEmpty()))
        return {};

    // Deleted with the object, on every path.
    auto temporary = std::make_unique<juce::TemporaryFile> (".wav");

    eng::Renderer::Parameters params (*edit);
    params.destFile = temporary->getFile();
    params.bitDepth = 32;
    params.sampleRateForAudio = sampleRate;
    params.time = range;
    params.usePlugins = true;
    params.useMasterPlugins = includeMasterPlugins;

    if (tracksToRender != nullptr)
        for (auto* t : *tracksToRender)
            if (t != nullptr)
                params.tracksToDo.add (t->itemID);

    if (eng::Renderer::renderToFile ("Export", params) == juce::File())
        return {};

    return temporary;
}

bool Session::renderToBuffer (eng::TimeRange range, double sampleRate, juce::AudioBuffer<float>& destination,
                              const juce::Array<eng::Track*>* tracksToRender, bool includeMasterPlugins)
{
    const auto frames = std::llround (range.getLength() * sampleRate);

    // The count stays 64-bit until it is known to fit the int that AudioBuffer takes.
    if (frames > std::numeric_limits<int>::max())
        return false;

    const auto temporary = renderToTemporaryFile (range, sampleRate, tracksToRender, includeMasterPlugins);

    if (temporary == nullptr)
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (temporary->getFile().createInputStream().release(), true));

    if (reader == nullptr)
        return false;

    if (destination.getNumChannels() != 2 || destination.getNumSamples() != (int) frames)
        destination.setSize (2, (int) frames);

    // A file shorter than the range leaves silence at the end: 88000 frames read for 88200 asked
    // leave the last 200 at zero.
    destination.clear();
    const auto toRead = (int) juce::jmin ((juce::int64) frames, reader->lengthInSamples);

    // A one-channel file fills both channels.
    return reader->read (&destination, 0, toRead, 0, true, true);
}

bool Session::renderToFile (const juce::File& file, double sampleRate, double tailSeconds)
{
    const auto songLength = length();

    if (! (songLength > 0.0) || ! std::isfinite (tailSeconds))
        return false;

    // The renderer writes a temporary sibling and renames it over the file only once the render is
    // complete, so a failed render leaves an older file as it was.
    eng::Renderer::Parameters params (*edit);
    params.destFile = file;
    params.bitDepth = 24;
    params.sampleRateForAudio = sampleRate;
    // A negative tail counts as none: a 180 s song renders 182.5 s with a tail of 2.5, and 180 s
    // with -1.
    params.time = { 0.0, songLength + juce::jmax (0.0, tailSeconds) };
    params.usePlugins = true;
    params.useMasterPlugins = true;

    return eng::Renderer::renderToFile ("Render", params) != juce::File();
}

} // namespace qm
