#pragma once

#include <juce_core/juce_core.h>

namespace qm::test
{

/** The hyper-parameters of a recognition model in whisper.cpp's format. The defaults make a tiny
    multilingual model (a few MB) that loads and runs in a moment. */
struct WhisperShape
{
    int vocab = 51866, audioContext = 1500, audioState = 32, audioHeads = 2, audioLayers = 1;
    int textContext = 32, textState = 32, textHeads = 2, textLayers = 1, mels = 128;

    /** Whether the vocabulary holds the lone space the library expects of every model. */
    bool spaceToken = true;

    /** Above 0, the decoder says what a sung window would: a timestamp, this many different
        words, a timestamp at 28 s and the end, so decoding costs what a real song's does (with
        random weights it runs to its length limit and falls back through every temperature). Its
        blocks add nothing but the first one's feed-forward, which maps each token to the next.
        Needs the large models' vocabulary (51866) and a width of several hundred. */
    int scriptedWords = 0;

    /** The dimensions of the real "ggml-large-v3-turbo.bin" (about 1.6 GB). */
    static WhisperShape largeV3Turbo();
};

/** Writes a model in whisper.cpp's file layout (header, hyper-parameters, mel filters, vocabulary,
    tensors; weights in f16 as the published models have them). The weights come from a fixed
    seed, so the same shape always gives the same file. Returns false when it can't be written. */
bool writeWhisperModel (const juce::File& file, const WhisperShape& shape = {});

} // namespace qm::test
