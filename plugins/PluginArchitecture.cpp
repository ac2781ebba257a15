/*
 * Decides from a file's first bytes which processors its code was built for. canRunOnThisMachine()
 * turns a bundle into its executable, architecturesOf() reads the Mach-O header, and
 * architectureForCpuType() maps each processor number to a known slice or to nothing. Failures
 * along the way end in an empty list, which counts as runnable.
 */
#include "plugins/PluginArchitecture.h"

namespace qm::pluginarch
{

namespace
{
    constexpr juce::uint32 thinMagic32 = 0xfeedface, thinMagic64 = 0xfeedfacf;
    constexpr juce::uint32 fatMagic32 = 0xcafebabe, fatMagic64 = 0xcafebabf;
    // Java class files also begin with 0xcafebabe, but their next four bytes read as 45 or more,
    // so this cap turns them away.
    constexpr juce::uint32 maxFatEntries = 16;

    // Neither reader checks bounds: the block must hold four bytes from the offset on.
    juce::uint32 readLittle (const juce::MemoryBlock& b, size_t offset)
    {
        return juce::ByteOrder::littleEndianInt (static_cast<const char*> (b.getData()) + offset);
    }

    juce::uint32 readBig (const juce::MemoryBlock& b, size_t offset)
    {
        return juce::ByteOrder::bigEndianInt (static_cast<const char*> (b.getData()) + offset);
    }
}

std::optional<CpuArchitecture> architectureForCpuType (juce::uint32 cpuType)
{
    switch (cpuType)
    {
        case 0x01000007: return CpuArchitecture::x86_64;
        case 0x0100000c: return CpuArchitecture::arm64;
        default:         return std::nullopt;
    }
}

std::vector<CpuArchitecture> architecturesOf (const juce::File& codeFile)
{
    std::vector<CpuArchitecture> slices;
    juce::FileInputStream in (codeFile);

    if (! in.openedOk() || in.getTotalLength() < 8)
        return slices;

    const auto fileLength = (juce::uint64) in.getTotalLength();
    juce::MemoryBlock header;

    // Only the headers are read: 8 bytes plus at most 16 entries of 32 bytes.
    in.readIntoMemoryBlock (header, (size_t) juce::jmin (fileLength, (juce::uint64) (8 + maxFatEntries * 32)));

    auto add = [&slices] (juce::uint32 cpuType)
    {
        if (auto arch = architectureForCpuType (cpuType))
            slices.push_back (*arch);
    };

    const auto little = readLittle (header, 0);

    // A thin file has one processor type, stored right after the magic number.
    if (little == thinMagic32 || little == thinMagic64)
    {
        add (readLittle (header, 4));
        return slices;
    }

    // Fat headers are big-endian whatever processor the slices are for, so the same bytes are read
    // again in that order.
    const auto big = readBig (header, 0);

    if (big != fatMagic32 && big != fatMagic64)
        return slices;

    const auto count = readBig (header, 4);
    const juce::uint64 entrySize = big == fatMagic32 ? 20 : 32;

    // The table must fit in the file before it is read: two 20-byte entries need at least 48
    // bytes.
    if (count < 1 || count > maxFatEntries || fileLength < 8 + count * entrySize)
        return slices;

    for (juce::uint32 i = 0; i < count; ++i)
        add (readBig (header, (size_t) (8 + i * entrySize)));

    return slices;
}

juce::File bundleExecutable (const juce::File& bundle)
{
    auto macOS = bundle.getChildFile ("Contents").getChildFile ("MacOS");
    auto named = macOS.getChildFile (bundle.getFileNameWithoutExtension());

    if (named.existsAsFile())
        return named;

    // Directory order is not guaranteed, so sorting makes the fallback choice repeatable.
    auto files = macOS.findChildFiles (juce::File::findFiles, false, "*");
    files.sort();
    return files.isEmpty() ? juce::File() : files.getFirst();
}

bool canRunOnThisMachine (const juce::File& fileOrBundle)
{
    const auto codeFile = fileOrBundle.isDirectory() ? bundleExecutable (fileOrBundle) : fileOrBundle;
    const auto slices = architecturesOf (codeFile);

    // An empty list passes, which also covers a bundle without an executable and a Mach-O file
    // with only unrecognised processors. In a fat file one x86_64 slice is enough.
    return slices.empty()
        || std::find (slices.begin(), slices.end(), CpuArchitecture::x86_64) != slices.end();
}

} // namespace qm::pluginarch
