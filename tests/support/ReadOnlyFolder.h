#pragma once

#include "engine/core/FileError.h"

#include <juce_core/juce_core.h>

namespace qm::test
{

/** Makes an existing folder one nothing may be written into while this lives, as a user meets it:
    run as root (whom permissions don't stop), the folder is bound over itself read-only, so a write
    fails as on a read-only disk; run as anyone else, it loses its write permission. What it holds
    stays readable. isActive is false when neither could be done (root without the right to mount). */
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder (const juce::File& folder);
    ~ReadOnlyFolder();

    bool isActive() const noexcept                  { return active; }
    /** What a write into the folder fails with: a read-only disk as root, no permission otherwise. */
    eng::FileError expectedError() const            { return eng::FileError::of (mounted ? eng::FileError::Cause::readOnly
                                                                                          : eng::FileError::Cause::notAllowed); }

private:
    const juce::File folder;
    bool active = false, mounted = false;

    ReadOnlyFolder (const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator= (const ReadOnlyFolder&) = delete;
};

} // namespace qm::test
