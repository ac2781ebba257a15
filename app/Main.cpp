#include "app/KaraokeWindow.h"
#include "app/QuillmereApplication.h"
#include "app/SongWindows.h"

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    qm::ModeWindows windows;
    windows.makeStudio = [] (qm::AppContext& context) { return std::make_unique<qm::SongWindows> (context); };
    windows.makeKaraoke = [] (qm::AppContext& context) { return std::make_unique<qm::KaraokeWindow> (context); };
    return new qm::QuillmereApplication (std::move (windows));
}

JUCE_MAIN_FUNCTION_DEFINITION
