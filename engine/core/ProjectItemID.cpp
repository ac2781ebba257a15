/*
 * Makes IDs from a project number and a random nonzero item number, and converts them to and from
 * text such as "12_34".
 */
#include "engine/core/ProjectItemID.h"

namespace qm::eng
{

ProjectItemID ProjectItemID::createNewID (int projectID)
{
    auto& random = juce::Random::getSystemRandom();
    int item = 0;

    // nextInt can give 0, which is drawn again.
    while (item == 0)
        item = random.nextInt (std::numeric_limits<int>::max());

    return { projectID, item };
}

ProjectItemID ProjectItemID::fromString (const juce::String& text)
{
    auto t = text.trim();

    if (! t.containsChar ('_'))
        return {};

    auto projectText = t.upToFirstOccurrenceOf ("_", false, false);
    auto itemText = t.fromFirstOccurrenceOf ("_", false, false);

    // An empty project part passes and reads as 0, so "_5" gives project 0, item 5; "12_" and
    // "1_2_3" give a default ID.
    if (! projectText.containsOnly ("-0123456789") || ! itemText.containsOnly ("-0123456789") || itemText.isEmpty())
        return {};

    return { projectText.getIntValue(), itemText.getIntValue() };
}

ProjectItemID ProjectItemID::fromProperty (const juce::ValueTree& tree, const juce::Identifier& property)
{
    // A missing property reads as empty text, which has no underscore and so gives a default ID.
    return fromString (tree.getProperty (property).toString());
}

juce::String ProjectItemID::toString() const
{
    return juce::String (project) + "_" + juce::String (item);
}

} // namespace qm::eng
