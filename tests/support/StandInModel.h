#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace qm::test
{

/** Writes a small ONNX model (opset 13) with the vocal model's contract: input "mix"
    [1, 2, 343980] is reshaped to [1, 1, 2, 343980] and multiplied by one weight per source, giving
    "stems" [1, 4, 2, 343980]. The protobuf is encoded here by hand; a few hundred bytes.
    inputName renames the input, for a model that loads but cannot run. */
bool writeStandInModel (const juce::File& file, std::array<float, 4> sourceWeights = { 0.1f, 0.2f, 0.3f, 0.8f },
                        const juce::String& inputName = "mix");

} // namespace qm::test
