/*
 * Builds a juce::var tree from the parser's events. A stack holds the arrays and objects still
 * open; a finished value goes into the innermost of them or, when none is open, becomes the root.
 * A handler that returns false stops the parser, and parse then gives back a reason and a void
 * value.
 */
#include "engine/core/JsonReader.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace qm::eng
{

namespace
{
    using Json = nlohmann::json;

    class VarBuilder final : public nlohmann::json_sax<Json>
    {
    public:
        explicit VarBuilder (int depth) : maximumDepth (depth) {}

        juce::var root;
        juce::String refusal;

        // JSON null becomes a void var, so a document that is just null has the same value as a
        // refused one; only the error tells them apart.
        bool null() override                                    { return add ({}); }
        bool boolean (bool b) override                          { return add (b); }
        bool number_integer (number_integer_t n) override       { return add ((juce::int64) n); }
        bool number_float (number_float_t n, const string_t&) override  { return add (n); }
        bool binary (binary_t&) override                        { return refuse ("binary values are not JSON"); }
        bool string (string_t& s) override                      { return add (text (s)); }

        // Up to 9223372036854775807 the number stays whole; from 9223372036854775808 on it becomes
        // a double, which may round it, as an int64 can't hold it.
        bool number_unsigned (number_unsigned_t n) override
        {
            return add (n <= (number_unsigned_t) std::numeric_limits<juce::int64>::max() ? juce::var ((juce::int64) n)
                                                                                         : juce::var ((double) n));
        }

        bool start_object (std::size_t) override    { return open (juce::var (new juce::DynamicObject())); }
        bool start_array (std::size_t) override     { return open (juce::var (juce::Array<juce::var>())); }
        bool end_object() override                  { return close(); }
        bool end_array() override                   { return close(); }

        bool key (string_t& k) override
        {
            auto& top = open_.back();

            // Repeated and empty names count too, so the 1025th name in an object is refused
            // whatever it is.
            if (++top.members > JsonReader::maximumMembers)
                return refuse ("an object has more than " + juce::String (JsonReader::maximumMembers) + " members");

            top.key = text (k);
            return true;
        }

        bool parse_error (std::size_t, const std::string&, const nlohmann::detail::exception& e) override
        {
            return refuse (e.what());
        }

    private:
        struct Open
        {
            juce::var value;
            // The name waiting for its value. Each level has its own, so names inside a nested
            // object leave the parent's in place until the child closes.
            juce::String key;
            int members = 0;
        };

        const int maximumDepth;
        std::vector<Open> open_;

        static juce::String text (const string_t& s)    { return juce::String::fromUTF8 (s.data(), (int) s.size()); }

        bool refuse (const juce::String& why)
        {
            if (refusal.isEmpty())
                refusal = why;

            return false;
        }

        bool add (juce::var v)
        {
            if (open_.empty())
            {
                root = std::move (v);
                return true;
            }

            auto& top = open_.back();

            if (auto* array = top.value.getArray())
                array->add (std::move (v));
            else if (top.key.isNotEmpty())   // an empty name can't be an Identifier: such a member is left out
                top.value.getDynamicObject()->setProperty (top.key, std::move (v));

            return true;
        }

        bool open (juce::var v)
        {
            // Checked before the push: with a limit of 1, [1] passes and [[1]] is refused at the
            // inner bracket.
            if ((int) open_.size() >= maximumDepth)
                return refuse ("nested more than " + juce::String (maximumDepth) + " levels deep");

            open_.push_back ({ std::move (v), {}, 0 });
            return true;
        }

        bool close()
        {
            // Popped before it is added, so that add finds the parent on top: in {"a":[1]} the
            // array goes under "a", then the object becomes the root.
            auto done = std::move (open_.back().value);
            open_.pop_back();
            return add (std::move (done));
        }
    };
}

JsonReader::Parsed JsonReader::parse (const void* data, size_t numBytes, int maximumDepth)
{
    VarBuilder builder (juce::jmax (1, maximumDepth));
    auto* bytes = static_cast<const char*> (data);

    try
    {
        // The root may be set before a refusal comes, as with the trailing text in "[1] x", so it
        // is handed out only on success.
        if (Json::sax_parse (bytes, bytes + numBytes, &builder))
            return { builder.root, {} };
    }
    catch (const std::exception& e)
    {
        builder.refusal = e.what();
    }

    // wasOk goes by an empty error, so a refusal must carry some text.
    return { {}, builder.refusal.isNotEmpty() ? builder.refusal : juce::String ("not JSON") };
}

JsonReader::Parsed JsonReader::parse (const juce::String& text, int maximumDepth)
{
    return parse (text.toRawUTF8(), text.getNumBytesAsUTF8(), maximumDepth);
}

} // namespace qm::eng
