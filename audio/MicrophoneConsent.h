#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace qm
{

/** Whether the system lets this program use the microphone. Windows can deny desktop programs the
    microphone, and recording then delivers silence without any error; elsewhere there is no such store
    and the answer is always yes. */
bool microphoneAllowed();

/** Calls the function at once, on the calling thread, with microphoneAllowed(); an empty function does nothing. */
void requestMicrophoneAccess (std::function<void (bool)> onAnswer);

/** What to switch on when access is denied. */
juce::String microphoneHelpText();

/** Opens the system's microphone privacy settings where there are any (nothing here). */
void openMicrophoneSettings();

namespace microphoneConsent
{
    /** Reads one consent value by its full path (root, key and value name); empty when missing. */
    using ValueReader = std::function<juce::String (const juce::String& fullPath)>;

    /** The three consent values, in the order they are read: machine, user, user's desktop programs. */
    juce::StringArray valuePaths();

    /** False as soon as one value, read in order, is "Deny" in any letter case; true otherwise. */
    bool allowedBy (const ValueReader&);
}

} // namespace qm
