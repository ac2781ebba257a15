#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm
{

/** The program's application object. */
class QuillmereApplication final : public juce::JUCEApplication
{
public:
    QuillmereApplication() = default;
    ~QuillmereApplication() override;

    const juce::String getApplicationName() override       { return "Quillmere"; }
    const juce::String getApplicationVersion() override    { return "0.1.0"; }
    bool moreThanOneInstanceAllowed() override             { return false; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

private:
    std::unique_ptr<juce::DocumentWindow> window;
};

} // namespace qm
