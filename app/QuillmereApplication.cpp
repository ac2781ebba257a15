#include "app/QuillmereApplication.h"

namespace qm
{

namespace
{
    struct PlaceholderWindow final : juce::DocumentWindow
    {
        PlaceholderWindow() : juce::DocumentWindow ("Quillmere", juce::Colours::black, allButtons)
        {
            setUsingNativeTitleBar (true);
            centreWithSize (960, 600);
            setVisible (true);
        }

        void closeButtonPressed() override { juce::JUCEApplicationBase::getInstance()->systemRequestedQuit(); }
    };
}

QuillmereApplication::~QuillmereApplication() = default;

void QuillmereApplication::initialise (const juce::String&)
{
    window = std::make_unique<PlaceholderWindow>();
}

void QuillmereApplication::shutdown()
{
    window.reset();
}

void QuillmereApplication::anotherInstanceStarted (const juce::String&) {}

void QuillmereApplication::systemRequestedQuit()
{
    quit();
}

} // namespace qm
