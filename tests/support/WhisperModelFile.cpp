#include "tests/support/WhisperModelFile.h"

#include <bit>
#include <cstring>
#include <functional>
#include <optional>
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
            tensor (name, std::move (shape), type, [this, fill] (juce::int64) { return next (fill); });
        }

        /** A tensor whose element at each index (first dimension fastest) comes from value. */
        void tensor (const juce::String& name, std::vector<int> shape, juce::int32 type,
                     const std::function<float (juce::int64)>& value)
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
                    for (size_t i = 0; i < data.size(); ++i)
                        data[i] = toHalf (value (done + (juce::int64) i));
                    out.write (data.data(), data.size() * sizeof (juce::uint16));
                }
            }
            else
            {
                std::vector<float> data;
                for (juce::int64 done = 0; done < count; done += chunk)
                {
                    data.resize ((size_t) std::min (chunk, count - done));
                    for (size_t i = 0; i < data.size(); ++i)
                        data[i] = value (done + (juce::int64) i);
                    out.write (data.data(), data.size() * sizeof (float));
                }
            }
        }

        static constexpr float noFill = 1.0e30f;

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

    private:
        juce::FileOutputStream out;
        juce::uint32 state = 0x2545f491u;
    };

    /** What the scripted decoder says: after the prompt's last token (the task) a timestamp,
        the words, a timestamp at 28 s and the end. Each token says which comes next, whatever
        its position, since from the second window on the prompt holds the window before. */
    class DecoderScript
    {
    public:
        explicit DecoderScript (int words)
        {
            // The large models' vocabulary: the task "transcribe", the first timestamp, the end.
            constexpr int transcribe = 50360, firstTimestamp = 50365, endOfText = 50257;
            tokens = { transcribe, firstTimestamp };
            for (int i = 0; i < words; ++i)
                tokens.push_back (1000 + 7 * i);
            tokens.push_back (firstTimestamp + 1400);  // 28 s, at 20 ms a step
            tokens.push_back (endOfText);

            for (auto t : tokens)
                used[(size_t) t] = true;
        }

        bool says (int token) const     { return token < (int) used.size() && used[(size_t) token]; }

        /** How many tokens have one after them: the units of the first block's feed-forward. */
        int links() const               { return (int) tokens.size() - 1; }
        int from (int link) const       { return tokens[(size_t) link]; }
        int to (int link) const         { return tokens[(size_t) link + 1]; }

        /** A scripted token's embedding: a weight of its own per token and element, uniform in
            +-0.1 like the rest. Its dot product with itself over the model's width (about 74 for
            1280 after the norm) stands far above that with any other token (about +-2). */
        static float weight (int token, int element)
        {
            auto h = (juce::uint32) token * 0x9e3779b1u ^ (juce::uint32) element * 0x85ebca77u;
            h ^= h >> 15;
            h *= 0x2c1b3c6du;
            h ^= h >> 12;
            return ((float) (h >> 8) / (float) (1 << 24) - 0.5f) * 0.2f;
        }

    private:
        std::vector<int> tokens;
        std::vector<bool> used = std::vector<bool> (1 << 16);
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

    // A scripted decoder's blocks write nothing into the stream they pass on, but for the first
    // block's feed-forward, which turns each scripted token into the one after it.
    const std::optional<DecoderScript> script = s.scriptedWords > 0 ? std::optional<DecoderScript> (s.scriptedWords)
                                                                     : std::nullopt;

    const auto layerTensors = [&w, &script] (const juce::String& prefix, int state, bool decoder, bool first)
    {
        const auto silent = decoder && script.has_value();
        const auto outFill = silent ? 0.0f : Writer::noFill;

        const auto attention = [&] (const juce::String& name, const juce::String& norm)
        {
            w.tensor (prefix + norm + ".weight", { state }, typeF32, 1.0f);
            w.tensor (prefix + norm + ".bias", { state }, typeF32, 0.0f);
            w.tensor (prefix + name + ".query.weight", { state, state }, typeF16);
            w.tensor (prefix + name + ".query.bias", { state }, typeF32);
            w.tensor (prefix + name + ".key.weight", { state, state }, typeF16);
            w.tensor (prefix + name + ".value.weight", { state, state }, typeF16);
            w.tensor (prefix + name + ".value.bias", { state }, typeF32);
            w.tensor (prefix + name + ".out.weight", { state, state }, typeF16, outFill);
            w.tensor (prefix + name + ".out.bias", { state }, typeF32, outFill);
        };

        attention ("attn", "attn_ln");
        if (decoder)
            attention ("cross_attn", "cross_attn_ln");

        w.tensor (prefix + "mlp_ln.weight", { state }, typeF32, 1.0f);
        w.tensor (prefix + "mlp_ln.bias", { state }, typeF32, 0.0f);

        if (silent && first)
        {
            // Unit k fires (about 37) only on the k-th link's first token and writes the second
            // twenty times over the first, so the logits pick the second.
            constexpr float threshold = 37.0f;
            const auto hidden = 4 * state;
            w.tensor (prefix + "mlp.0.weight", { state, hidden }, typeF16, [&] (juce::int64 i)
            {
                const auto unit = (int) (i / state);
                return unit < script->links() ? DecoderScript::weight (script->from (unit), (int) (i % state))
                                              : w.next (Writer::noFill);
            });
            w.tensor (prefix + "mlp.0.bias", { hidden }, typeF32, [&] (juce::int64 unit)
            {
                return unit < script->links() ? -threshold : w.next (Writer::noFill);
            });
            w.tensor (prefix + "mlp.2.weight", { hidden, state }, typeF16, [&] (juce::int64 i)
            {
                const auto unit = (int) (i % hidden), element = (int) (i / hidden);
                return unit < script->links() ? (20.0f * DecoderScript::weight (script->to (unit), element)
                                                 - DecoderScript::weight (script->from (unit), element)) / threshold
                                              : 0.0f;
            });
            w.tensor (prefix + "mlp.2.bias", { state }, typeF32, 0.0f);
            return;
        }

        w.tensor (prefix + "mlp.0.weight", { state, 4 * state }, typeF16);
        w.tensor (prefix + "mlp.0.bias", { 4 * state }, typeF32);
        w.tensor (prefix + "mlp.2.weight", { 4 * state, state }, typeF16, outFill);
        w.tensor (prefix + "mlp.2.bias", { state }, typeF32, outFill);
    };

    w.tensor ("encoder.positional_embedding", { s.audioState, s.audioContext }, typeF32);
    w.tensor ("encoder.conv1.weight", { 3, s.mels, s.audioState }, typeF16);
    w.tensor ("encoder.conv1.bias", { 1, s.audioState }, typeF32);
    w.tensor ("encoder.conv2.weight", { 3, s.audioState, s.audioState }, typeF16);
    w.tensor ("encoder.conv2.bias", { 1, s.audioState }, typeF32);
    for (int i = 0; i < s.audioLayers; ++i)
        layerTensors ("encoder.blocks." + juce::String (i) + ".", s.audioState, false, i == 0);
    w.tensor ("encoder.ln_post.weight", { s.audioState }, typeF32, 1.0f);
    w.tensor ("encoder.ln_post.bias", { s.audioState }, typeF32, 0.0f);

    if (script)
    {
        // No position: each token alone says what follows it.
        const auto state = s.textState;
        w.tensor ("decoder.positional_embedding", { state, s.textContext }, typeF32, 0.0f);
        w.tensor ("decoder.token_embedding.weight", { state, s.vocab }, typeF16, [&] (juce::int64 i)
        {
            const auto token = (int) (i / state);
            return script->says (token) ? DecoderScript::weight (token, (int) (i % state)) : w.next (Writer::noFill);
        });
    }
    else
    {
        w.tensor ("decoder.positional_embedding", { s.textState, s.textContext }, typeF32);
        w.tensor ("decoder.token_embedding.weight", { s.textState, s.vocab }, typeF16);
    }

    for (int i = 0; i < s.textLayers; ++i)
        layerTensors ("decoder.blocks." + juce::String (i) + ".", s.textState, true, i == 0);

    w.tensor ("decoder.ln.weight", { s.textState }, typeF32, 1.0f);
    w.tensor ("decoder.ln.bias", { s.textState }, typeF32, 0.0f);

    return w.ok();
}

} // namespace qm::test
