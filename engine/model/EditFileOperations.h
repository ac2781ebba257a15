#pragma once

#include <juce_core/juce_core.h>

namespace qm::eng
{

class Edit;

/** Saving an edit. */
class EditFileOperations
{
public:
    explicit EditFileOperations (Edit&);

    /** Writes the edit as XML through a temporary sibling that replaces the file only once complete,
        so an interrupted save never destroys the previous file. The quick binary form is refused. */
    bool writeToFile (const juce::File&, bool writeQuickBinaryVersion);

private:
    Edit& edit;
};

} // namespace qm::eng
