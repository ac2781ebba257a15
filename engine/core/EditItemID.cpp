#include "engine/core/EditItemID.h"
#include "engine/core/IDs.h"
#include "engine/model/Edit.h"

namespace qm::eng
{

EditItemID EditItemID::fromString (const juce::String& text)
{
    auto trimmed = text.trim();

    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789"))
        return {};

    return fromRawID ((juce::uint64) trimmed.getLargeIntValue());
}

EditItemID EditItemID::fromVar (const juce::var& v)
{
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
    return juce::String ((juce::int64) rawID);
}

void EditItemID::writeID (juce::ValueTree& tree, const juce::Identifier& property, juce::UndoManager* um) const
{
    tree.setProperty (property, toVar(), um);
}

void EditItemID::remapIDs (juce::ValueTree& tree, Edit& edit)
{
    if (tree.hasProperty (IDs::id))
        edit.createNewItemID().writeID (tree, IDs::id, nullptr);

    for (auto child : tree)
        remapIDs (child, edit);
}

} // namespace qm::eng
