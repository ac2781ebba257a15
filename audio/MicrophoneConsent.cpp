/*
 * Decides whether the microphone may be used by reading consent values from the Windows registry.
 * microphoneAllowed passes a registry reader to allowedBy, and on other platforms none, which
 * counts as allowed. Requesting access only reports that answer and prompts nobody.
 */
#include "audio/MicrophoneConsent.h"

namespace qm
{

namespace microphoneConsent
{
    juce::StringArray valuePaths()
    {
        const juce::String key ("\\Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone\\");
        return { "HKEY_LOCAL_MACHINE" + key + "Value",
                 "HKEY_CURRENT_USER" + key + "Value",
                 "HKEY_CURRENT_USER" + key + "NonPackaged\\Value" };
    }

    bool allowedBy (const ValueReader& read)
    {
        if (! read)
            return true;

        // Only an explicit "Deny" refuses: a missing value reads as empty text and lets the loop
        // go on to the next path.
        for (auto& path : valuePaths())
            if (read (path).equalsIgnoreCase ("Deny"))
                return false;

        return true;
    }
}

bool microphoneAllowed()
{
   #if JUCE_WINDOWS
    return microphoneConsent::allowedBy ([] (const juce::String& path) { return juce::WindowsRegistry::getValue (path, {}); });
   #else
    return microphoneConsent::allowedBy (nullptr);
   #endif
}

void requestMicrophoneAccess (std::function<void (bool)> onAnswer)
{
    if (onAnswer)
        onAnswer (microphoneAllowed());
}

juce::String microphoneHelpText()
{
    return "Turn on Microphone access and \"Let desktop apps access your microphone\" in Settings > Privacy & security > Microphone.";
}

void openMicrophoneSettings()
{
   #if JUCE_WINDOWS
    juce::Process::openDocument ("ms-settings:privacy-microphone", {});
   #endif
}

} // namespace qm
