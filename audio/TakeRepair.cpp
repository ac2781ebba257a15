#include "audio/TakeRepair.h"

namespace qm
{
namespace
{
struct DataChunk
{
    juce::int64 sizeField = -1;  // where the data size is stored
    juce::int64 start = -1;      // first byte of the audio
    juce::int64 size = 0;        // the size the header claims
    juce::int64 blockAlign = 0;  // bytes per frame, from "fmt "
};

juce::String readTag (juce::InputStream& in)
{
    char tag[4] {};
    return in.read (tag, 4) == 4 ? juce::String (tag, 4) : juce::String();
}

juce::int64 readSize (juce::InputStream& in)
{
    return (juce::int64) (juce::uint32) in.readInt();
}

juce::int64 paddedEnd (juce::int64 start, juce::int64 size)
{
    return start + size + (size & 1);
}

// Walks the chunks from the RIFF header to the data chunk; false when the layout is not usable.
bool findDataChunk (juce::InputStream& in, juce::int64 length, DataChunk& data)
{
    for (juce::int64 position = 12; length >= position + 8;)
    {
        in.setPosition (position);
        const auto tag = readTag (in);
        const auto size = readSize (in);

        if (tag == "data")
        {
            data.sizeField = position + 4;
            data.start = position + 8;
            data.size = size;
            return data.blockAlign > 0;
        }

        if (tag == "fmt " && size >= 14)
        {
            in.setPosition (position + 8 + 12);
            data.blockAlign = (juce::uint16) in.readShort();
        }

        position = paddedEnd (position + 8, size);

        if (length < position + 8)
            return false;
    }

    return false;
}

// The end of the last complete chunk after the audio; a chunk cut off by the crash is not counted.
juce::int64 endOfWholeChunks (juce::InputStream& in, juce::int64 length, const DataChunk& data)
{
    auto end = paddedEnd (data.start, data.size);

    while (end + 8 <= length)
    {
        in.setPosition (end + 4);
        const auto chunkEnd = paddedEnd (end + 8, readSize (in));

        if (chunkEnd > length + 1) // a missing final pad byte is tolerated
            break;

        end = chunkEnd;
    }

    return end;
}

struct NewSizes
{
    juce::int64 riff = 0;
    std::optional<juce::int64> data;      // empty when the data size stays
    std::optional<juce::int64> truncateAt;
};

int writeSizes (const juce::File& file, const DataChunk& data, const NewSizes& sizes)
{
    juce::FileOutputStream out (file, 16384);

    if (out.failedToOpen())
        return takeFileError;

    bool ok = out.setPosition (4) && out.writeInt ((int) (juce::uint32) sizes.riff);

    if (ok && sizes.data.has_value())
        ok = out.setPosition (data.sizeField) && out.writeInt ((int) (juce::uint32) *sizes.data);

    if (ok && sizes.truncateAt.has_value())
        ok = out.setPosition (*sizes.truncateAt) && out.truncate().wasOk();

    out.flush();
    return ok && out.getStatus().wasOk() ? takeRepaired : takeFileError;
}
} // namespace

int repairTakeFile (const juce::File& file)
{
    const auto length = file.getSize();

    if (length < 12)
        return takeNotUsable;

    DataChunk data;
    juce::int64 riffSize = 0;
    NewSizes sizes;

    {
        juce::FileInputStream in (file);

        if (in.failedToOpen())
            return takeFileError;

        if (readTag (in) != "RIFF")
            return takeNotUsable;

        riffSize = readSize (in);

        if (readTag (in) != "WAVE" || ! findDataChunk (in, length, data))
            return takeNotUsable;

        const auto available = length - data.start;

        // A data size that is set and fits is the writer's own word: keep it, so chunks after the
        // audio never turn into noise. An empty data chunk with nothing after it is a valid empty take.
        const bool keepData = (data.size != 0 && data.size <= available) || available == 0;

        if (keepData)
        {
            if (length + 1 >= riffSize + 8)
                return takeWasConsistent;

            sizes.riff = endOfWholeChunks (in, length, data) - 8;
        }
        else
        {
            // Whole frames only, and no more than a 32-bit RIFF size can state.
            const auto limit = (juce::int64) 0xffffffff - (data.start - 8);
            const auto frames = juce::jmin (available, limit) / data.blockAlign;
            const auto dataSize = data.blockAlign * frames;

            sizes.riff = data.start + dataSize - 8;
            sizes.data = dataSize;

            if (available % data.blockAlign != 0 && available <= limit)
                sizes.truncateAt = data.start + dataSize;
        }
    }

    return writeSizes (file, data, sizes);
}
} // namespace qm
