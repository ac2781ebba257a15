// Fuzzing only: the lyrics service's answer, as the bytes arrive and as text.
#include "fuzz/FuzzInput.h"

#include "engine/core/JsonReader.h"
#include "prep/LyricsSearch.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    qm::eng::JsonReader::parse (data, size);
    qm::lyrics::parseSearchResults (qm::fuzz::textOf (data, size));
    return 0;
}
