// Fuzzing only: the published checksum list a model download is checked against.
#include "fuzz/FuzzInput.h"

#include "prep/SetupInstalls.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    qm::setup::digestFromList (qm::fuzz::textOf (data, size), "model.onnx");
    return 0;
}
