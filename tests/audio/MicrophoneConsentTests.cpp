/*
 * Checks how the microphone setting is judged from three registry values, using a reader function
 * that serves them from a map. The values are read in the order of valuePaths(), and the first
 * denial ends the reading. The second test covers the answers on the platform the tests run on,
 * where access is granted without waiting.
 */
#include <gtest/gtest.h>

#include "audio/MicrophoneConsent.h"

#include <map>

using namespace qm;

TEST (MicrophoneConsent, DenyInAnyValueInAnyCaseRefuses)
{
    const auto paths = microphoneConsent::valuePaths();
    ASSERT_EQ (paths.size(), 3);
    EXPECT_EQ (paths[0], "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone\\Value");
    EXPECT_EQ (paths[1], "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone\\Value");
    EXPECT_EQ (paths[2], "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone\\NonPackaged\\Value");

    struct Case { std::map<int, juce::String> values; bool allowed; int readsExpected; };

    // The key in values is the index into paths. Only the whole word "deny" refuses, in any case,
    // so "Denied" still allows. A denial at index 1 is found on the second read, hence 2 reads.
    const Case cases[] {
        { {},                                          true,  3 },   // no consent store at all
        { { { 0, "Allow" }, { 1, "Allow" }, { 2, "Allow" } }, true, 3 },
        { { { 2, "Deny" } },                           false, 3 },   // only desktop programs denied
        { { { 1, "deny" } },                           false, 2 },   // any case; reading stops there
        { { { 0, "DENY" }, { 2, "Allow" } },           false, 1 },
        { { { 0, "Denied" } },                         true,  3 },
    };

    for (auto& c : cases)
    {
        int reads = 0;
        const auto allowed = microphoneConsent::allowedBy ([&] (const juce::String& path)
        {
            ++reads;
            // A path without an entry yields an empty string, which stands for a missing value and
            // does not refuse.
            const auto found = c.values.find (paths.indexOf (path));
            return found != c.values.end() ? found->second : juce::String();
        });

        EXPECT_EQ (allowed, c.allowed);
        EXPECT_EQ (reads, c.readsExpected);
    }
}

TEST (MicrophoneConsent, HereAlwaysAllowedAndAnswersAtOnce)
{
    EXPECT_TRUE (microphoneAllowed());
    EXPECT_TRUE (microphoneConsent::allowedBy (nullptr));

    int answers = 0;
    // One approval adds 1 and a refusal would add 100, so a total of 1 means exactly one call,
    // with true, made before the request returned.
    requestMicrophoneAccess ([&] (bool allowed) { answers += allowed ? 1 : 100; });
    EXPECT_EQ (answers, 1);
    requestMicrophoneAccess (nullptr);

    EXPECT_EQ (microphoneHelpText(),
               "Turn on Microphone access and \"Let desktop apps access your microphone\" in Settings > Privacy & security > Microphone.");
}
