#include "app/QuillmereApplication.h"
#include "audio/PassiveWorkers.h"
#include "karaoke/KaraokeWindow.h"
#include "studio/SongWindows.h"

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    qm::ModeWindows windows;
    windows.makeStudio = [] (qm::StudioContext& context) { return std::make_unique<qm::SongWindows> (context); };
    windows.makeKaraoke = [] (const qm::KaraokeContext& context) { return std::make_unique<qm::KaraokeWindow> (context); };
    return new qm::QuillmereApplication (std::move (windows));
}

// JUCE's own main, after the one step that must come before any library starts its threads.
int main (int argc, char* argv[])
{
    qm::ensurePassiveOpenMpWorkers (argv);
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
