#include "prep/KnownFolders.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <optional>

namespace
{
/** Sets XDG_DATA_HOME for one scope and puts the old value back. */
struct ScopedDataHome
{
    explicit ScopedDataHome (const char* value)
    {
        if (const auto* old = std::getenv ("XDG_DATA_HOME"))
            previous = old;

        if (value != nullptr) setenv ("XDG_DATA_HOME", value, 1);
        else                  unsetenv ("XDG_DATA_HOME");
    }

    ~ScopedDataHome()
    {
        if (previous.has_value()) setenv ("XDG_DATA_HOME", previous->toRawUTF8(), 1);
        else                      unsetenv ("XDG_DATA_HOME");
    }

    std::optional<juce::String> previous;
};
} // namespace

TEST (KnownFolders, DataFolderFollowsXdgDataHomeOnlyWhenAbsolute)
{
    const auto fallback = qm::knownFolders::home().getChildFile (".local/share/Quillmere");

    const struct { const char* value; juce::File expected; } cases[] = {
        { "/tmp/qm-data", juce::File ("/tmp/qm-data/Quillmere") },
        { "relative/data", fallback },
        { "", fallback },
        { nullptr, fallback },
    };

    for (const auto& c : cases)
    {
        const ScopedDataHome scope (c.value);
        EXPECT_EQ (qm::knownFolders::localAppData(), c.expected) << (c.value != nullptr ? c.value : "(unset)");
    }
}
