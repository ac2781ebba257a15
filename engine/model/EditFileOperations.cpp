/*
 * Saves an edit by turning its state tree into indented XML in memory, then passing the finished
 * bytes to a SafeFileWriter for the target file. writeToFile drives the save, and writeElement
 * calls itself for each child, so nesting in the file mirrors the tree. The outcome of the commit
 * decides both the returned flag and the stored error.
 */
#include "engine/model/EditFileOperations.h"
#include "engine/model/Edit.h"
#include "engine/core/SafeFileWriter.h"
#include "engine/core/XmlWriter.h"

namespace qm::eng
{

namespace
{
    // Streams the tree as XML straight from the values: building an XmlElement first costs
    // several allocations per attribute, which dominates saving a large song.
    void writeElement (juce::OutputStream& out, const juce::ValueTree& tree, int depth)
    {
        static constexpr const char* newLine = "\r\n";

        // Two spaces per level: the root starts at column 0, its grandchildren after four spaces.
        out.writeRepeatedByte (' ', (size_t) depth * 2);
        out.writeByte ('<');
        out << tree.getType().toString();

        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            auto name = tree.getPropertyName (i);
            out.writeByte (' ');
            out << name.toString();
            out.write ("=\"", 2);
            XmlWriter::writeEscaped (out, tree.getProperty (name).toString());
            out.writeByte ('"');
        }

        // A childless element closes itself, and returning here keeps the separate closing tag
        // from being written too.
        if (tree.getNumChildren() == 0)
        {
            out << "/>" << newLine;
            return;
        }

        out << ">" << newLine;

        for (const auto& child : tree)
            writeElement (out, child, depth + 1);

        out.writeRepeatedByte (' ', (size_t) depth * 2);
        out << "</" << tree.getType().toString() << ">" << newLine;
    }
}

EditFileOperations::EditFileOperations (Edit& e) : edit (e) {}

bool EditFileOperations::writeToFile (const juce::File& file, bool writeQuickBinaryVersion)
{
    if (writeQuickBinaryVersion || file == juce::File())
        return false;

    // Must come before the tree is written out, or the file would lack the id counter this puts
    // into the state.
    edit.flushState();

    if (! edit.state.isValid())
        return false;

    // Starts with room for 1 MiB (1 << 20 bytes) to save regrowing; a larger song still fits, as
    // the stream expands.
    juce::MemoryOutputStream text (1 << 20);
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n";
    writeElement (text, edit.state, 0);

    SafeFileWriter::removeLeftovers (file);
    SafeFileWriter writer (file);

    // Without a stream the write is skipped, and commit below still decides the result.
    if (auto out = writer.createStream())
        out->write (text.getData(), text.getDataSize());

    const auto saved = writer.commit().wasOk();
    error = saved ? FileError() : writer.getError();
    return saved;
}

} // namespace qm::eng
