#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace qm::eng
{

/** Identifies an edit inside a project: "<project>_<item>". */
class ProjectItemID
{
public:
    ProjectItemID() = default;
    ProjectItemID (int projectID, int itemID) noexcept : project (projectID), item (itemID) {}

    /** A new id with a random item number in the given project. */
    static ProjectItemID createNewID (int projectID);
    static ProjectItemID fromString (const juce::String&);
    static ProjectItemID fromProperty (const juce::ValueTree&, const juce::Identifier&);

    bool isValid() const noexcept           { return item != 0; }
    int getProjectID() const noexcept       { return project; }
    int getItemID() const noexcept          { return item; }
    juce::String toString() const;

    bool operator== (const ProjectItemID& o) const noexcept    { return project == o.project && item == o.item; }
    bool operator!= (const ProjectItemID& o) const noexcept    { return ! operator== (o); }

private:
    int project = 0, item = 0;
};

} // namespace qm::eng
