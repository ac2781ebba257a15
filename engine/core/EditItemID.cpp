/*
 * Turns item ids to and from decimal text and tree properties, with unusable text ending as the
 * invalid id, and renumbers copied trees.
 */
#include "engine/core/EditItemID.h"
#include "engine/core/IDs.h"
#include "engine/model/Edit.h"

namespace qm::eng
{

EditItemID EditItemID::fromString (const juce::String& text)
{
    auto trimmed = text.trim();

    // Read unsigned in full: ids of 2^63 and above are as valid as any other.
    if (trimmed.isEmpty() || trimmed.length() > 20 || ! trimmed.containsOnly ("0123456789"))
        return {};

    juce::uint64 value = 0;

    for (auto c : trimmed)
    {
        auto digit = (juce::uint64) (c - '0');

        // Tests before multiplying, as the product could wrap: after 1844674407370955161 a last
        // digit of 5 gives the largest id, while 6 is refused.
        if (value > (std::numeric_limits<juce::uint64>::max() - digit) / 10)
            return {};

        value = value * 10 + digit;
    }

    return fromRawID (value);
}

EditItemID EditItemID::fromVar (const juce::var& v)
{
    // A negative integer keeps its bits, so -1 becomes the largest id.
    if (v.isInt() || v.isInt64())
        return fromRawID ((juce::uint64) (juce::int64) v);

    return fromString (v.toString());
}

EditItemID EditItemID::fromProperty (const juce::ValueTree& tree, const juce::Identifier& property)
{
    return fromVar (tree.getProperty (property));
}

juce::String EditItemID::toString() const
{
    return juce::String (rawID);
}

void EditItemID::writeID (juce::ValueTree& tree, const juce::Identifier& property, juce::UndoManager* um) const
{
    tree.setProperty (property, toVar(), um);
}

// Walks the whole tree and bypasses undo; only the id property changes, so other properties
// holding an old id keep it.
void EditItemID::remapIDs (juce::ValueTree& tree, Edit& edit)
{
    if (tree.hasProperty (IDs::id))
        edit.createNewItemID().writeID (tree, IDs::id, nullptr);

    for (auto child : tree)
        remapIDs (child, edit);
}

} // namespace qm::eng
