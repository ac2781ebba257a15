#pragma once

#include "look/ExactWindowTitle.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm
{
struct StudioContext;
class MainComponent;

/** One studio window: owns its content and takes its menu bar and key mappings from it. */
class MainWindow : public juce::DocumentWindow
{
public:
    explicit MainWindow (StudioContext&);
    ~MainWindow() override;

    MainComponent& getContent() const noexcept      { return *content; }

    /** Hands the close to the window list, or asks the program to quit without one. */
    void closeButtonPressed() override;
    void activeWindowStatusChanged() override;
    /** Key-ups reach the window itself when nothing in it has the keyboard focus: the content's
        key mappings then take the presses here, and its toggles must see the keys go up. */
    bool keyStateChanged (bool isKeyDown) override;

    /** What a close button asks when no window list is there; the program's quit unless replaced. */
    std::function<void()> requestQuit;

private:
    StudioContext& app;
    MainComponent* content = nullptr;
    ExactWindowTitle exactTitle { *this };   // the song's name, with every mark and joiner

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
} // namespace qm
