#include "tests/support/WhisperModelFile.h"

#include <bit>
#include <cstring>
#include <vector>

namespace qm::test
{
namespace
{
    constexpr juce::int32 typeF32 = 0, typeF16 = 1;

    /** IEEE half precision from a float of modest size; values too small for a normal half are 0. */
    juce::uint16 toHalf (float value)
    {
        juce::uint32 bits;
        std::memcpy (&bits, &value, sizeof (bits));
        const auto sign = (juce::uint16) ((bits >> 16) & 0x8000u);
        const auto exponent = (int) ((bits >> 23) & 0xffu) - 127 + 15;

        if (exponent <= 0)
            return sign;

        if (exponent >= 31)
            return (juce::uint16) (sign | 0x7c00u);

        return (juce::uint16) (sign | (juce::uint32) exponent << 10 | ((bits >> 13) & 0x3ffu));
    }

    class Writer
    {
    public:
        explicit Writer (const juce::File& file) : out (file)
        {
            if (out.openedOk())
            {
                out.setPosition (0);
                out.truncate();
            }
        }

        bool ok()       { out.flush(); return out.openedOk() && out.getStatus().wasOk(); }

        void int32 (juce::int32 v)          { out.writeInt (v); }
        void bytes (const juce::String& s)  { out.write (s.toRawUTF8(), s.getNumBytesAsUTF8()); }

        /** A tensor record: dimensions, name and data. fill gives the value of each element;
            by default small pseudo-random weights. */
        void tensor (const juce::String& name, std::vector<int> shape, juce::int32 type, float fill = noFill)
        {
            int32 ((juce::int32) shape.size());
            int32 ((juce::int32) name.getNumBytesAsUTF8());
            int32 (type);
            juce::int64 count = 1;

            for (auto n : shape)
            {
                int32 (n);
                count *= n;
            }

            bytes (name);
            constexpr juce::int64 chunk = 1 << 16;

            if (type == typeF16)
            {
                std::vector<juce::uint16> data;
                for (juce::int64 done = 0; done < count; done += chunk)
                {
                    data.resize ((size_t) std::min (chunk, count - done));
                    for (auto& h : data)
                        h = toHalf (next (fill));
                    out.write (data.data(), data.size() * sizeof (juce::uint16));
                }
            }
            else
            {
                std::vector<float> data;
                for (juce::int64 done = 0; done < count; done += chunk)
                {
                    data.resize ((size_t) std::min (chunk, count - done));
                    for (auto& f : data)
                        f = next (fill);
                    out.write (data.data(), data.size() * sizeof (float));
                }
            }
        }

        static constexpr float noFill = 1.0e30f;

    private:
        // xorshift32: the same weights on every machine, and fast enough for a 1.6 GB file.
        float next (float fill)
        {
            if (fill != noFill)
                return fill;

            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return ((float) (state >> 8) / (float) (1 << 24) - 0.5f) * 0.2f;
        }

        juce::FileOutputStream out;
        juce::uint32 state = 0x2545f491u;
    };
}

WhisperShape WhisperShape::largeV3Turbo()
{
    return { 51866, 1500, 1280, 20, 32, 448, 1280, 20, 4, 128 };
}

bool writeWhisperModel (const juce::File& file, const WhisperShape& s)
{
    file.getParentDirectory().createDirectory();
    Writer w (file);

    w.int32 (0x67676d6c);   // "ggml", little-endian
    for (auto v : { s.vocab, s.audioContext, s.audioState, s.audioHeads, s.audioLayers,
                    s.textContext, s.textState, s.textHeads, s.textLayers, s.mels, 1 /* mostly f16 */ })
        w.int32 (v);

    // Mel filters: a plain triangle per band over the 201 bins of the 400-point transform.
    constexpr int bins = 201;
    w.int32 (s.mels);
    w.int32 (bins);
    for (int m = 0; m < s.mels; ++m)
    {
        const auto centre = (float) (m + 1) * (float) bins / (float) (s.mels + 1);
        for (int b = 0; b < bins; ++b)
        {
            const auto weight = juce::jmax (0.0f, 1.0f - std::abs ((float) b - centre) / 2.0f);
            w.int32 ((juce::int32) std::bit_cast<juce::uint32> (weight));
        }
    }

    // The text tokens (the special ones follow them and are named by the library): sung syllables.
    constexpr int textTokens = 50257;
    const char* syllables[] { "la", "na", "mi", "do", "re", "so", "ti", "ka" };
    w.int32 (textTokens);
    for (int i = 0; i < textTokens; ++i)
    {
        // 220 is the lone space, as in the real vocabulary; the library looks it up by its text.
        const auto word = i == 220 ? juce::String (s.spaceToken ? " " : " x")
                                   : juce::String (" ") + syllables[i % 8] + syllables[(i / 8) % 8];
        w.int32 ((juce::int32) word.getNumBytesAsUTF8());
        w.bytes (word);
    }

    const auto layerTensors = [&w] (const juce::String& prefix, int state, bool cross)
    {
        const auto attention = [&] (const juce::String& name, const juce::String& norm)
        {
            w.tensor (prefix + norm + ".weight", { state }, typeF32, 1.0f);
            w.tensor (prefix + norm + ".bias", { state }, typeF32, 0.0f);
            w.tensor (prefix + name + ".query.weight", { state, state }, typeF16);
            w.tensor (prefix + name + ".query.bias", { state }, typeF32);
            w.tensor (prefix + name + ".key.weight", { state, state }, typeF16);
            w.tensor (prefix + name + ".value.weight", { state, state }, typeF16);
            w.tensor (prefix + name + ".value.bias", { state }, typeF32);
            w.tensor (prefix + name + ".out.weight", { state, state }, typeF16);
            w.tensor (prefix + name + ".out.bias", { state }, typeF32);
        };

        attention ("attn", "attn_ln");
        if (cross)
            attention ("cross_attn", "cross_attn_ln");

        w.tensor (prefix + "mlp_ln.weight", { state }, typeF32, 1.0f);
        w.tensor (prefix + "mlp_ln.bias", { state }, typeF32, 0.0f);
        w.tensor (prefix + "mlp.0.weight", { state, 4 * state }, typeF16);
        w.tensor (prefix + "mlp.0.bias", { 4 * state }, typeF32);
        w.tensor (prefix + "mlp.2.weight", { 4 * state, state }, typeF16);
        w.tensor (prefix + "mlp.2.bias", { state }, typeF32);
    };

    w.tensor ("encoder.positional_embedding", { s.audioState, s.audioContext }, typeF32);
    w.tensor ("encoder.conv1.weight", { 3, s.mels, s.audioState }, typeF16);
    w.tensor ("encoder.conv1.bias", { 1, s.audioState }, typeF32);
    w.tensor ("encoder.conv2.weight", { 3, s.audioState, s.audioState }, typeF16);
    w.tensor ("encoder.conv2.bias", { 1, s.audioState }, typeF32);
    for (int i = 0; i < s.audioLayers; ++i)
        layerTensors ("encoder.blocks." + juce::String (i) + ".", s.audioState, false);
    w.tensor ("encoder.ln_post.weight", { s.audioState }, typeF32, 1.0f);
    w.tensor ("encoder.ln_post.bias", { s.audioState }, typeF32, 0.0f);

    w.tensor ("decoder.positional_embedding", { s.textState, s.textContext }, typeF32);
    w.tensor ("decoder.token_embedding.weight", { s.textState, s.vocab }, typeF16);
    for (int i = 0; i < s.textLayers; ++i)
        layerTensors ("decoder.blocks." + juce::String (i) + ".", s.textState, true);
    w.tensor ("decoder.ln.weight", { s.textState }, typeF32, 1.0f);
    w.tensor ("decoder.ln.bias", { s.textState }, typeF32, 0.0f);

    return w.ok();
}

} // namespace qm::test
