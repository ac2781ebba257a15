/*
 * Builds an ONNX model in memory, from the innermost protobuf messages outwards, and writes it to
 * a file in one go. Message appends encoded fields to a byte block; the free functions use it to
 * make tensors, nodes and value descriptions, which writeStandInModel nests into a graph and then
 * a model. Nothing checks the result against a schema, so field numbers and data sizes have to be
 * right here.
 */
#include "tests/support/StandInModel.h"

namespace qm::test
{
namespace
{
// Protocol buffer wire format: a key is (field << 3) | wire type; 0 = varint, 2 = length-delimited.
class Message
{
public:
    Message& varint (int field, juce::uint64 value)
    {
        key (field, 0);
        writeVarint (value);
        return *this;
    }

    // The length goes out before the data, so a nested message has to be complete before it is
    // added; later changes to it don't reach the outer one.
    Message& bytes (int field, const void* data, size_t size)
    {
        key (field, 2);
        writeVarint (size);
        out.append (data, size);
        return *this;
    }

    Message& text (int field, const juce::String& value)
    {
        return bytes (field, value.toRawUTF8(), value.getNumBytesAsUTF8());
    }

    Message& message (int field, const Message& inner)
    {
        return bytes (field, inner.out.getData(), inner.out.getSize());
    }

    const juce::MemoryBlock& data() const noexcept     { return out; }

private:
    juce::MemoryBlock out;

    void key (int field, int wireType)    { writeVarint ((juce::uint64) ((field << 3) | wireType)); }

    // Seven bits go out at a time, lowest first, with the top bit set on each byte but the last.
    // 343980 becomes ac ff 14; zero still takes one byte, which is why the test comes after the
    // body.
    void writeVarint (juce::uint64 value)
    {
        do
        {
            auto byte = (juce::uint8) (value & 0x7f);
            value >>= 7;
            const auto encoded = (juce::uint8) (value != 0 ? (byte | 0x80) : byte);
            out.append (&encoded, 1);
        }
        while (value != 0);
    }
};

constexpr int floatType = 1, int64Type = 7;

// ValueInfoProto of a float tensor with fixed dimensions.
Message floatTensorInfo (const juce::String& name, std::initializer_list<juce::int64> dims)
{
    Message shape;

    for (auto d : dims)
        shape.message (1, Message().varint (1, (juce::uint64) d));            // Dimension.dim_value

    Message tensorType;
    tensorType.varint (1, floatType).message (2, shape);                       // elem_type, shape

    Message info;
    info.text (1, name).message (2, Message().message (1, tensorType));
    return info;
}

// TensorProto with little-endian raw data.
Message initializer (const juce::String& name, int dataType, std::initializer_list<juce::int64> dims, const void* raw, size_t size)
{
    Message tensor;

    for (auto d : dims)
        tensor.varint (1, (juce::uint64) d);

    tensor.varint (2, (juce::uint64) dataType).text (8, name).bytes (9, raw, size);
    return tensor;
}

// Field 1 repeats, and its order is the operand order: Reshape takes the data first and the target
// shape second.
Message node (const juce::String& op, const juce::String& a, const juce::String& b, const juce::String& output)
{
    Message proto;
    proto.text (1, a).text (1, b).text (2, output).text (3, op.toLowerCase()).text (4, op);
    return proto;
}
} // namespace

bool writeStandInModel (const juce::File& file, std::array<float, 4> sourceWeights, const juce::String& inputName)
{
    static_assert (juce::ByteOrder::isBigEndian() == false, "raw tensor data is little-endian");
    constexpr juce::int64 samples = 343980;
    const juce::int64 shape[] = { 1, 1, 2, samples };

    Message graph;
    // Mul stretches dimensions of size 1 to match, so [1, 1, 2, 343980] times [1, 4, 1, 1] gives
    // four weighted copies of the input's two channels.
    graph.message (1, node ("Reshape", inputName, "shape", "split"))
         .message (1, node ("Mul", "split", "weights", "stems"))
         .text (2, "stand-in")
         .message (5, initializer ("shape", int64Type, { 4 }, shape, sizeof (shape)))
         .message (5, initializer ("weights", floatType, { 1, 4, 1, 1 }, sourceWeights.data(), sizeof (float) * 4))
         .message (11, floatTensorInfo (inputName, { 1, 2, samples }))
         .message (12, floatTensorInfo ("stems", { 1, 4, 2, samples }));

    Message model;
    model.varint (1, 7)                                     // ir_version
         .text (2, "quillmere-tests")                      // producer_name
         .message (7, graph)
         .message (8, Message().text (1, "").varint (2, 13)); // opset_import: default domain, 13

    return file.replaceWithData (model.data().getData(), model.data().getSize());
}

} // namespace qm::test
