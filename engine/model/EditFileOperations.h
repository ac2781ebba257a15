#pragma once

#include "engine/core/FileError.h"

#include <juce_core/juce_core.h>

namespace qm::eng
{

class Edit;

/** Saving an edit. */
class EditFileOperations
{
public:
    explicit EditFileOperations (Edit&);

    /** Writes the edit as XML through a SafeFileWriter: the file is replaced only by a complete,
        verified copy, so a full disk or an interrupted save never destroys the previous file, and
        temporaries an earlier interrupted save left behind are removed. The quick binary form is
        refused. */
    bool writeToFile (const juce::File&, bool writeQuickBinaryVersion);

    /** Why the last writeToFile() failed, as the system said; none when it did not reach the disk. */
    FileError getError() const noexcept     { return error; }

private:
    Edit& edit;
    FileError error;
};

} // namespace qm::eng
